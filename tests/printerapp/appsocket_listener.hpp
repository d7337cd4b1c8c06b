// SPDX-License-Identifier: Apache-2.0
// A stand-in for the printer's AppSocket port: a listener on 127.0.0.1 at a free port that
// takes every connection in turn and keeps the bytes it was sent.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "platform/cf/unique_fd.hpp"

namespace vltest {

// A listening TCP socket on 127.0.0.1 at a free port, in listener; the port, 0 when none can be
// had.
inline int listenOnLoopback(cf::UniqueFd& listener, int backlog = 4) {
    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener.get(), backlog) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

class AppSocketListener {
public:
    AppSocketListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~AppSocketListener() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    AppSocketListener(const AppSocketListener&) = delete;
    AppSocketListener& operator=(const AppSocketListener&) = delete;

    // 0 when no listener could be made.
    int port() const { return port_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    // Everything received so far, from every connection.
    std::string received() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept(fd_, nullptr, nullptr);
            if (connection < 0) return;
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(connection, buffer, sizeof(buffer))) > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buffer, static_cast<size_t>(got));
            }
            ::close(connection);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string received_;
};

}  // namespace vltest
