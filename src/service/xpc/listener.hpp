// SPDX-License-Identifier: Apache-2.0
// The Unix-domain socket stand-in for the XPC service listener: connections, their exported
// objects, the listener delegate, and the listener that accepts and serves connections.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/cf/unique_fd.hpp"
#include "service/xpc/framing.hpp"

namespace xpc {

// Hands a method's reply text back to the caller; must be called exactly once per request.
using ReplyBlock = std::function<void(const std::string&)>;

// The object a connection's requests are delivered to.
class ExportedObject {
public:
    virtual ~ExportedObject() = default;
    // Runs the method named by selector with the request text; false when the object has no
    // such method (the connection is then closed without a reply).
    virtual bool invoke(std::string_view selector, const std::string& request, ReplyBlock reply) = 0;
};

// One accepted connection. Its requests are handled one after another, in order, each reply
// written before the next request is read.
class Connection {
public:
    Connection(cf::UniqueFd fd, const ucred& peer) : fd_(std::move(fd)), peer_(peer) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    uid_t peerUid() const { return peer_.uid; }
    pid_t peerPid() const { return peer_.pid; }
    void setExportedObject(std::unique_ptr<ExportedObject> object) { object_ = std::move(object); }
    // Lets the connection be served once the delegate has accepted it.
    void resume() { resumed_ = true; }
    bool resumed() const { return resumed_; }
    int fd() const { return fd_.get(); }
    // The serial request loop; returns when the peer closes, sends something unusable, takes
    // longer than limits.frameTimeout over a frame, or the reply cannot be sent.
    void serve(const ReadLimits& limits);
    // The steady-clock time (ns) since which the connection has been waiting for a new request;
    // 0 while a request is under way.
    int64_t idleSince() const { return idleSince_.load(); }

private:
    cf::UniqueFd fd_;
    std::atomic<int64_t> idleSince_{0};
    ucred peer_;
    std::unique_ptr<ExportedObject> object_;
    bool resumed_ = false;
};

class Listener;

// Decides about every connection that passed the peer check (listener:shouldAcceptNewConnection:).
class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    virtual bool shouldAcceptNewConnection(Listener& listener, Connection& connection) = 0;
};

// $XDG_RUNTIME_DIR/MacQuillXPCService.sock; empty when XDG_RUNTIME_DIR is unset or empty.
std::string defaultSocketPath();

// Accepts connections on one listening Unix-domain stream socket. Only peers running as the
// service's own user or as root are served; others are closed at once without an answer. Every
// connection is served on a thread of its own, at most maxConnections at a time (further
// connections wait in the socket's backlog until one ends).
//
// What peers can hold is bounded: the frames in flight on all connections together never exceed
// the frame budget; a frame must arrive whole (and find its budget) within the frame timeout,
// and a reply must be taken by the peer within it, else the connection is closed. When all
// slots are taken and a peer waits, a connection idle for at least the frame timeout is closed
// to make room.
class Listener {
public:
    static constexpr size_t kDefaultMaxConnections = 256;
    static constexpr size_t kDefaultFrameBudget = size_t{64} * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultFrameTimeout{10000};

    // The socket handed over by socket activation (LISTEN_PID/LISTEN_FDS); nullptr with error
    // left empty when none was handed over, nullptr with error set when it is unusable.
    static std::unique_ptr<Listener> fromActivation(std::string& error);
    // Creates the socket at path (mode 0600), replacing a stale socket file but never a live
    // socket or a file that is not a socket.
    static std::unique_ptr<Listener> bindPath(const std::string& path, std::string& error);
    // Socket activation when present, else listenPath when not empty, else defaultSocketPath().
    static std::unique_ptr<Listener> serviceListener(const std::string& listenPath, std::string& error);

    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setDelegate(ListenerDelegate* delegate) { delegate_ = delegate; }
    void setMaxConnections(size_t count) { maxConnections_ = count == 0 ? 1 : count; }
    // Set before resume().
    void setFrameTimeout(std::chrono::milliseconds timeout) {
        frameTimeout_ = timeout.count() > 0 ? timeout : kDefaultFrameTimeout;
    }
    FrameBudget& frameBudget() { return budget_; }
    // The socket file this listener created ("" for an inherited socket).
    const std::string& path() const { return path_; }

    // Accepts and serves connections until stop(); then shuts the open connections down and
    // returns once their handlers have finished.
    void resume();
    // Ends resume(); callable from any thread.
    void stop();
    // Removes the socket file this listener created, when it is still that socket.
    void unlinkSocketFile();

private:
    Listener(cf::UniqueFd socket, std::string path);
    bool peerAllowed(int fd, ucred& peer) const;
    void startConnection(cf::UniqueFd fd, const ucred& peer);
    // Waits until a slot is free, closing a connection idle for the frame timeout if need be.
    void makeRoom();

    cf::UniqueFd socket_;
    cf::UniqueFd stopRead_;
    cf::UniqueFd stopWrite_;
    std::string path_;
    dev_t pathDev_ = 0;
    ino_t pathIno_ = 0;
    ListenerDelegate* delegate_ = nullptr;
    size_t maxConnections_ = kDefaultMaxConnections;
    std::chrono::milliseconds frameTimeout_ = kDefaultFrameTimeout;
    FrameBudget budget_{kDefaultFrameBudget};
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Connection*> open_;  // connections being served, by descriptor
};

}  // namespace xpc
