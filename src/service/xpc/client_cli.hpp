// SPDX-License-Identifier: Apache-2.0
// The command-line client: MacQuillXPCClient [--socket PATH] SELECTOR REQUEST.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace xpc {

// Exit statuses of the command-line client.
enum : int { kClientOk = 0, kClientCannotConnect = 1, kClientUsage = 2, kClientNoReply = 3 };

// The selectors of the service's six methods, in the order the usage text lists them.
inline constexpr std::array<std::string_view, 6> kServiceSelectors = {
    "isFilePathWritable_XPC:reply:", "writeDictionaryToPlistFile_XPC:reply:",
    "sendMagicPacket_XPC:reply:",    "sendEchoAndRecvReply_XPC:reply:",
    "pdeSnmpGet_XPC:reply:",         "cancelFileWrite_XPC:reply:",
};

// Sends one request (args without the program name) and prints its reply followed by a newline
// on out; messages go to err. "--help" and "--version" print to out and send nothing. A
// selector the service does not have is refused before connecting, with the six listed.
// Returns one of the statuses above.
int runClientCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace xpc
