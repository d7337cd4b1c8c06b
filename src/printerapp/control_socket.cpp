// SPDX-License-Identifier: Apache-2.0
#include "printerapp/control_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "platform/cf/unique_fd.hpp"

namespace vlprinterapp {

namespace {

// Passes connections from a Unix socket to a TCP listener on the loopback interface. listen()
// binds the socket, then start() hands its descriptor to a detached thread running relay(), so the
// object has to outlive that thread. relay() polls all descriptors and keeps a Link for each
// connection, whose two Flows move() advances independently. The set of loopback ports is shared:
// the relay thread changes it through track(), other threads ask it through isPassedThrough(),
// both under the mutex.
constexpr size_t kBufferSize = 64 * 1024;

// One direction of a connection: what was read from one end and not yet written to the other.
struct Flow {
    std::array<char, kBufferSize> buffer{};
    // The bytes from start up to end are still to be written. After a read of 65536 and a send of
    // 40000, start is 40000 and 25536 bytes wait; the buffer is filled again only once start
    // reaches end.
    size_t start = 0;
    size_t end = 0;
    bool ended = false;     // the reading end sent all it will send
    bool shutDown = false;  // and the writing end was told so
    bool pending() const { return start < end; }
};

// A control socket connection and its loopback connection to the IPP listener.
struct Link {
    cf::UniqueFd local;
    cf::UniqueFd loopback;
    int port = 0;
    Flow up;    // local to loopback
    Flow down;  // loopback to local
    bool failed = false;
    // One direction may end long before the other: a client that has sent its request still waits
    // for the answer, so both have to be shut down, unless a write failed.
    bool done() const { return failed || (up.shutDown && down.shutDown); }
};

// A connection to the IPP listener on port, on 127.0.0.1 or else ::1; its local port in
// localPort.
cf::UniqueFd connectLoopback(int port, int& localPort) {
    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    v6.sin6_addr = in6addr_loopback;
    const std::pair<const sockaddr*, socklen_t> targets[] = {{reinterpret_cast<const sockaddr*>(&v4), sizeof(v4)},
                                                             {reinterpret_cast<const sockaddr*>(&v6), sizeof(v6)}};
    for (const auto& [address, length] : targets) {
        // Left blocking, so that connect has succeeded or failed when it returns; relay() makes
        // the descriptor non-blocking afterwards.
        cf::UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd || ::connect(fd.get(), address, length) != 0) continue;
        sockaddr_storage self = {};
        socklen_t selfLength = sizeof(self);
        // The port the system chose for this end is what the IPP listener sees as its client's
        // port, and so what isPassedThrough() looks up.
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&self), &selfLength) != 0) continue;
        localPort = ntohs(self.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&self)->sin_port
                                                    : reinterpret_cast<sockaddr_in6*>(&self)->sin6_port);
        return fd;
    }
    return cf::UniqueFd();
}

// Moves data of one flow: reads from `from` when the buffer is empty, writes to `to` what it
// holds, passes the end on once everything was written.
void move(Flow& flow, int from, int to, short fromEvents, short toEvents, bool& failed) {
    if (!flow.ended && !flow.pending() && (fromEvents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t got = ::read(from, flow.buffer.data(), flow.buffer.size());
        if (got > 0) {
            flow.start = 0;
            flow.end = static_cast<size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A read error counts as the end of this direction only; EAGAIN and EINTR leave the
            // flow as it is for the next round.
            flow.ended = true;
        }
    }
    if (flow.pending() && (toEvents & (POLLOUT | POLLERR | POLLHUP))) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, which drops the link,
        // instead of a SIGPIPE that could end the server.
        const ssize_t put = ::send(to, flow.buffer.data() + flow.start, flow.end - flow.start, MSG_NOSIGNAL);
        if (put > 0)
            flow.start += static_cast<size_t>(put);
        else if (put < 0 && errno != EAGAIN && errno != EINTR)
            failed = true;
    }
    // The end is passed on only after the last buffered byte, or the receiver would lose the tail.
    if (flow.ended && !flow.pending() && !flow.shutDown) {
        ::shutdown(to, SHUT_WR);
        flow.shutDown = true;
    }
}

// What to wait for on each end of a flow.
short readEvents(const Flow& flow) {
    // Not reading while bytes wait makes a slow receiver hold back its sender, with at most 64 KiB
    // kept per direction. An ended socket stays readable and would wake poll again and again.
    return !flow.ended && !flow.pending() ? POLLIN : 0;
}
short writeEvents(const Flow& flow) {
    return flow.pending() ? POLLOUT : 0;
}

}  // namespace

bool ControlSocket::listen(const std::string& path, std::string& error) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path has to hold the terminating null too, hence >=.
    if (path.size() >= sizeof(address.sun_path)) {
        error = "the control socket's path " + path + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    cf::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe && ::connect(probe.get(), raw, sizeof(address)) == 0) {
        error = "a server already runs on this state folder (its control socket is " + path + ")";
        return false;
    }
    // Non-blocking, so that accept4 cannot stall the relay when a client leaves between poll and
    // accept. The old socket file is removed only after the probe found nobody answering; bind
    // would fail on an existing path.
    cf::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(path.c_str());
    // bind creates the file under this mask, so group and others have no access from its first
    // moment. The mask belongs to the whole process and is put back at once.
    const mode_t mask = ::umask(0077);
    const bool bound = listener && ::bind(listener.get(), raw, sizeof(address)) == 0;
    ::umask(mask);
    if (!bound || ::listen(listener.get(), 64) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    listener_ = listener.release();
    return true;
}

void ControlSocket::start(int port) {
    port_ = port;
    // port_ is set before the thread exists, so the thread reads it without the lock. The
    // descriptor now belongs to relay().
    if (listener_ >= 0) std::thread([this, fd = listener_] { relay(fd); }).detach();
    listener_ = -1;
}

bool ControlSocket::isPassedThrough(const http_addr_t* peer) const {
    if (peer == nullptr) return false;
    // The relay connects from 127.0.0.1 or ::1 exactly, not from anywhere in 127.0.0.0/8.
    int port = 0;
    if (peer->addr.sa_family == AF_INET && peer->ipv4.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
        port = ntohs(peer->ipv4.sin_port);
    else if (peer->addr.sa_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&peer->ipv6.sin6_addr))
        port = ntohs(peer->ipv6.sin6_port);
    else
        return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    return localPorts_.count(port) != 0;
}

void ControlSocket::track(int port, bool live) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (live)
        localPorts_.insert(port);
    else
        localPorts_.erase(port);
}

// The relay thread: accepts connections and moves their bytes both ways until both ends are
// done. Runs as long as the server.
void ControlSocket::relay(int listenFd) {
    const cf::UniqueFd listener(listenFd);
    std::list<Link> links;
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, {listener.get(), POLLIN, 0});
        for (const Link& link : links) {
            fds.push_back({link.local.get(), static_cast<short>(readEvents(link.up) | writeEvents(link.down)), 0});
            fds.push_back({link.loopback.get(), static_cast<short>(readEvents(link.down) | writeEvents(link.up)), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Entry 0 is the listener and link n, from 0, has entries 1 + 2n and 2 + 2n. The index
        // advances by two even when a link is erased, as fds still has the layout from before
        // poll.
        size_t i = 1;
        for (auto it = links.begin(); it != links.end(); i += 2) {
            Link& link = *it;
            const short localEvents = fds[i].revents;
            const short loopbackEvents = fds[i + 1].revents;
            move(link.up, link.local.get(), link.loopback.get(), localEvents, loopbackEvents, link.failed);
            move(link.down, link.loopback.get(), link.local.get(), loopbackEvents, localEvents, link.failed);
            if (link.done()) {
                // The port is forgotten before erasing closes the descriptor, after which another
                // program could be given it.
                track(link.port, false);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
        // New links are added after the loop, since fds has no entries for them yet. One is
        // accepted per round; poll returns at once for others waiting.
        if (fds[0].revents & POLLIN) {
            cf::UniqueFd local(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!local) continue;
            int localPort = 0;
            cf::UniqueFd loopback = connectLoopback(port_, localPort);
            if (!loopback) continue;
            ::fcntl(loopback.get(), F_SETFL, ::fcntl(loopback.get(), F_GETFL) | O_NONBLOCK);
            // Recorded before the first byte is passed on, so a request cannot reach the server
            // while its port is still unknown.
            track(localPort, true);
            Link& link = links.emplace_back();
            link.local = std::move(local);
            link.loopback = std::move(loopback);
            link.port = localPort;
        }
    }
}

}  // namespace vlprinterapp
