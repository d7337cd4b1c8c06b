// The command-line client: MacQuillXPCClient [--socket PATH] SELECTOR REQUEST.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace xpc {

// Exit statuses of the command-line client.
enum : int { kClientOk = 0, kClientCannotConnect = 1, kClientUsage = 2, kClientNoReply = 3 };

// Sends one request (args without the program name) and prints its reply followed by a newline
// on out; messages go to err. Returns one of the statuses above.
int runClientCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace xpc
