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
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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
// connection is served on a thread of its own, at most maxConnections at a time.
//
// What peers can hold is bounded, and no peer holds it up for the others for long:
// - The accept loop never waits for a slot: it takes every connection from the socket's backlog
//   at once (so peers connecting in a loop cannot fill the backlog), and keeps up to
//   kMaxWaiting of them waiting for a slot. When more wait, the oldest of the peer process that
//   has the most connections is closed.
// - A free slot goes to the waiting connection whose peer process is served on the fewest slots,
//   the oldest first among equals (SO_PEERCRED names the process).
// - When all slots are taken and connections wait, connections idle (waiting for a request) for
//   at least kMinIdleBeforeClose are closed to make room, those of the peer process with the
//   most slots first, then the longest idle; a connection whose request is under way is not.
// - The frames larger than kUnchargedFrameSize in flight on all connections together never
//   exceed the frame budget; a frame that holds a share and gets no bytes from its peer for
//   kStallTimeout while another waits for budget is given up. A frame must arrive whole (and
//   find its budget) within the frame timeout, and a reply must be taken by the peer within it,
//   else the connection is closed.
class Listener {
public:
    static constexpr size_t kDefaultMaxConnections = 256;
    static constexpr size_t kDefaultFrameBudget = size_t{64} * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultFrameTimeout{10000};
    static constexpr size_t kMaxWaiting = 64;
    static constexpr std::chrono::milliseconds kMinIdleBeforeClose{200};
    static constexpr std::chrono::milliseconds kStallTimeout{1000};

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
    // An accepted connection waiting for a slot.
    struct Waiting {
        cf::UniqueFd fd;
        ucred peer;
    };
    // A connection being served.
    struct Served {
        Connection* connection;
        pid_t pid;
        bool closing;  // shut down to make room, not yet ended
    };

    Listener(cf::UniqueFd socket, std::string path);
    bool peerAllowed(int fd, ucred& peer) const;
    // Takes the connections waiting in the socket's backlog (a bounded batch); false when the
    // process is out of descriptors.
    bool acceptPending();
    // Adds an accepted connection to those waiting, closing one if too many wait.
    void admit(cf::UniqueFd fd, const ucred& peer);
    // Gives free slots to waiting connections and closes idle connections to make room for the
    // others. Called by the accept loop only.
    void dispatch();
    // Closes idle connections, up to one for each waiting connection not yet given room.
    void closeIdleForRoom();
    // Serves a connection on a thread of its own; called with mutex_ held.
    void startConnection(cf::UniqueFd fd, const ucred& peer);
    // The slots the peer process holds; called with mutex_ held.
    size_t slotsOf(pid_t pid) const;
    // Wakes the accept loop (a slot was freed).
    void wakeAcceptLoop();

    cf::UniqueFd socket_;
    cf::UniqueFd stopRead_;
    cf::UniqueFd stopWrite_;
    cf::UniqueFd wakeRead_;
    cf::UniqueFd wakeWrite_;
    std::string path_;
    dev_t pathDev_ = 0;
    ino_t pathIno_ = 0;
    ListenerDelegate* delegate_ = nullptr;
    size_t maxConnections_ = kDefaultMaxConnections;
    std::chrono::milliseconds frameTimeout_ = kDefaultFrameTimeout;
    FrameBudget budget_{kDefaultFrameBudget};
    std::atomic<bool> stopping_{false};

    std::deque<Waiting> waiting_;  // the accept loop's own: no lock

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Served> open_;                      // connections being served, by descriptor
    std::unordered_map<pid_t, size_t> servedByPeer_;  // slots held by each peer process
    size_t closing_ = 0;                              // entries of open_ shut down to make room
};

}  // namespace xpc
