// SPDX-License-Identifier: Apache-2.0
#include "service/xpc/client_cli.hpp"

#include <algorithm>

#include "service/xpc/client.hpp"
#include "service/xpc/listener.hpp"
#include "vlquill_version.hpp"

namespace xpc {

namespace {

// Turns a command line into one request to the service and prints the reply. Arguments are split
// into options and exactly two positionals, the selector is checked against the known list and a
// socket path is settled, all before a connection is opened. The exit status then tells a bad
// command line from an unreachable service and from a missing reply.
constexpr std::string_view kUsage = "usage: MacQuillXPCClient [--socket PATH] SELECTOR REQUEST\n";

// The request text each selector takes, in the order of kServiceSelectors.
constexpr std::array<std::string_view, 6> kRequestForms = {
    "PATH",
    "FILE-URL:AddURL:ENDCONTENT",
    "IP:ARGipAddressStr:MAC:ARGmacAddressStr:PASSWORD:ARGpasswordStr:",
    "IPV4-ADDRESS:sIpAddr:ENDTIMEOUT-MS",
    "COUNT:argCount:TYPE:iType:FLAG:cancelFlag:FILE:CancelFileName:US:gSnmpTimeout:N:gSnmpRetries:"
    "FLAG:rtnCharFlag:ARG:arg:...",
    "FILE:CancelFileName:",
};

// Writes the six selectors with the request text each takes.
void listSelectors(std::ostream& out) {
    // One index serves both arrays, so a selector added or moved in one needs the same change in
    // the other.
    for (size_t i = 0; i < kServiceSelectors.size(); ++i)
        out << "  " << kServiceSelectors[i] << "\n      " << kRequestForms[i] << '\n';
}

// The --help text.
void printHelp(std::ostream& out) {
    out << kUsage << "       MacQuillXPCClient --help | --version\n\n"
        << "Sends one request to the VELLORA 540 print dialog support service (MacQuillXPCService)\n"
        << "and prints its reply and a newline.\n\n"
        << "  --socket PATH  the service's socket (default: $XDG_RUNTIME_DIR/MacQuillXPCService.sock)\n\n"
        << "Selectors and their request texts:\n";
    listSelectors(out);
    out << "\nExit status: 0 replied, 1 cannot connect, 2 bad command line or unknown selector,\n"
        << "3 the service closed the connection without a reply.\n";
}

}  // namespace

int runClientCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string socketPath;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        // Options count only before the first positional, so a request text of --help after a
        // selector is sent as it stands.
        if (positional.empty() && args[i] == "--help") {
            printHelp(out);
            return kClientOk;
        } else if (positional.empty() && args[i] == "--version") {
            out << "MacQuillXPCClient (vlquill) " << kVlquillVersion << '\n';
            return kClientOk;
        } else if (positional.empty() && args[i] == "--socket" && i + 1 < args.size()) {
            socketPath = args[++i];
        } else if (positional.empty() && args[i].rfind("--socket=", 0) == 0) {
            // 9 is the length of "--socket=", so --socket=/tmp/s gives /tmp/s.
            socketPath = args[i].substr(9);
        } else {
            // An unknown option, or --socket as the last argument with no value, also lands here
            // and counts towards the two.
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        err << kUsage << "Try 'MacQuillXPCClient --help' for the selectors.\n";
        return kClientUsage;
    }
    if (std::find(kServiceSelectors.begin(), kServiceSelectors.end(), positional[0]) == kServiceSelectors.end()) {
        err << "MacQuillXPCClient: the service has no selector '" << positional[0] << "'; it answers:\n";
        listSelectors(err);
        return kClientUsage;
    }
    // An empty --socket= value falls back to the default just as a missing option does.
    if (socketPath.empty()) socketPath = defaultSocketPath();
    if (socketPath.empty()) {
        err << "MacQuillXPCClient: no socket: XDG_RUNTIME_DIR is not set and --socket was not given\n";
        return kClientUsage;
    }
    std::string error;
    auto client = Client::connect(socketPath, &error);
    if (!client) {
        err << "MacQuillXPCClient: " << error << '\n';
        return kClientCannotConnect;
    }
    auto reply = client->call(positional[0], positional[1]);
    // A request that could not be sent ends here as well, since call returns nullopt for both.
    if (!reply) {
        err << "MacQuillXPCClient: the service closed the connection without a reply\n";
        return kClientNoReply;
    }
    out << *reply << '\n';
    out.flush();
    return kClientOk;
}

}  // namespace xpc
