// SPDX-License-Identifier: Apache-2.0
#include "service/xpc/client.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace xpc {

// Connects to a Unix stream socket and exchanges length-prefixed messages over it. Requests are
// encoded whole and written to the same descriptor that the frame reader takes replies from.
// Nothing ties a reply to its request but their order.
std::optional<Client> Client::connect(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path so that the zeroed address still ends it with a NUL.
    if (path.empty() || path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos) {
        if (error != nullptr) *error = "unusable socket path: " + path;
        return std::nullopt;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Stays -1 when socket() fails, so that failure is reported below too.
    int r = -1;
    if (fd) {
        do {
            r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } while (r != 0 && errno == EINTR);
    }
    if (r != 0) {
        if (error != nullptr) *error = "cannot connect to " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return Client(std::move(fd));
}

bool Client::send(std::string_view selector, std::string_view request) {
    std::string message = encodeRequest(selector, request);
    // encodeRequest returns an empty string for an oversized message.
    return !message.empty() && writeAll(fd_.get(), message);
}

std::optional<std::string> Client::receive() {
    std::string reply;
    if (reader_.read(reply) != ReadStatus::kFrame) return std::nullopt;
    return reply;
}

std::optional<std::string> Client::call(std::string_view selector, std::string_view request) {
    if (!send(selector, request)) return std::nullopt;
    return receive();
}

}  // namespace xpc
