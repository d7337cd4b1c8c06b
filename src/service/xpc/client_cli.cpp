#include "service/xpc/client_cli.hpp"

#include "service/xpc/client.hpp"
#include "service/xpc/listener.hpp"

namespace xpc {

int runClientCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string socketPath;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (positional.empty() && args[i] == "--socket" && i + 1 < args.size()) {
            socketPath = args[++i];
        } else if (positional.empty() && args[i].rfind("--socket=", 0) == 0) {
            socketPath = args[i].substr(9);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        err << "usage: MacQuillXPCClient [--socket PATH] SELECTOR REQUEST\n";
        return kClientUsage;
    }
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
    if (!reply) {
        err << "MacQuillXPCClient: the service closed the connection without a reply\n";
        return kClientNoReply;
    }
    out << *reply << '\n';
    out.flush();
    return kClientOk;
}

}  // namespace xpc
