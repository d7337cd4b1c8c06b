// SPDX-License-Identifier: Apache-2.0
// The client side of the service socket: connect, send a request, read its reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/cf/unique_fd.hpp"
#include "service/xpc/framing.hpp"

namespace xpc {

class Client {
public:
    // Connects to the service socket at path; nullopt (with a message in *error) when it cannot.
    static std::optional<Client> connect(const std::string& path, std::string* error = nullptr);

    Client(Client&& other) noexcept : fd_(std::move(other.fd_)), reader_(fd_.get()) {}
    Client& operator=(Client&&) = delete;

    // Sends one request; false when the connection failed or the message would be too large.
    bool send(std::string_view selector, std::string_view request);
    // Reads the next reply; nullopt when the service closed the connection instead.
    std::optional<std::string> receive();
    // send and receive.
    std::optional<std::string> call(std::string_view selector, std::string_view request);

    int fd() const { return fd_.get(); }

private:
    explicit Client(cf::UniqueFd fd) : fd_(std::move(fd)), reader_(fd_.get()) {}

    cf::UniqueFd fd_;
    FrameReader reader_;
};

}  // namespace xpc
