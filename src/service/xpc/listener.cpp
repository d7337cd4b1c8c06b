// SPDX-License-Identifier: Apache-2.0
#include "service/xpc/listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "service/xpc/framing.hpp"

#ifdef VLQUILL_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace xpc {

namespace {

constexpr int kActivationFirstFd = 3;

// The reply of one request: filled once by the reply block, taken by the connection loop.
class ReplySlot {
public:
    void set(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (text_) return;  // only the first reply counts
        text_ = text;
        ready_.notify_all();
    }
    std::string take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return text_.has_value(); });
        return std::move(*text_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<std::string> text_;
};

// "what: " followed by the text of errno.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The socket address of path; false when the path does not fit or holds a zero byte.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Whether a server accepts connections on the socket file at addr (a refused connect means the
// file is left over from a process that is gone).
bool socketIsLive(const sockaddr_un& addr) {
    cf::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return true;
    int r;
    do {
        r = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    return r == 0 || errno != ECONNREFUSED;
}

// Binds with the file-creation mask 0177 so the socket file is created with mode 0600.
int bindPrivate(int fd, const sockaddr_un& addr) {
    mode_t old = ::umask(0177);
    int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int saved = errno;
    ::umask(old);
    errno = saved;
    return r;
}

#ifndef VLQUILL_HAVE_LIBSYSTEMD
// A decimal environment value, or nullopt when unset or not a plain number.
std::optional<long> envNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    long value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}
#endif

// How many sockets socket activation handed to this process (0: none; -1: malformed).
int activationCount() {
#ifdef VLQUILL_HAVE_LIBSYSTEMD
    return ::sd_listen_fds(1);
#else
    auto pid = envNumber("LISTEN_PID");
    auto fds = envNumber("LISTEN_FDS");
    if (!pid || *pid != ::getpid()) return 0;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!fds || *fds < 0 || *fds > 64) return -1;
    for (int fd = kActivationFirstFd; fd < kActivationFirstFd + *fds; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return static_cast<int>(*fds);
#endif
}

// Whether fd is a listening Unix-domain stream socket.
bool isListeningUnixStream(int fd) {
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &len) != 0 || value != AF_UNIX) return false;
    len = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &len) != 0 || value != SOCK_STREAM) return false;
    len = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &len) == 0 && value == 1;
}

}  // namespace

void Connection::serve(const ReadLimits& limits) {
    ReadLimits own = limits;
    own.idleSince = &idleSince_;
    FrameReader reader(fd_.get(), own);
    std::string frame;
    while (reader.read(frame) == ReadStatus::kFrame) {
        auto parts = splitRequest(frame);
        if (!parts || !object_) return;
        // The request text stays in the frame's own memory: the selector is cut off in place.
        const std::string selector(parts->selector);
        frame.erase(0, selector.size() + 1);
        auto slot = std::make_shared<ReplySlot>();
        if (!object_->invoke(selector, frame, [slot](const std::string& text) { slot->set(text); })) return;
        if (!writeFrame(fd_.get(), slot->take())) return;
        // A large frame's memory and budget are not kept while the connection waits.
        if (frame.capacity() > 64 * 1024) std::string().swap(frame);
        reader.releaseFrame();
    }
}

std::string defaultSocketPath() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0') return {};
    return std::string(dir) + "/MacQuillXPCService.sock";
}

Listener::Listener(cf::UniqueFd socket, std::string path) : socket_(std::move(socket)), path_(std::move(path)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopRead_.reset(fds[0]);
        stopWrite_.reset(fds[1]);
    }
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
    }
    struct stat st = {};
    if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0) {
        pathDev_ = st.st_dev;
        pathIno_ = st.st_ino;
    }
    int flags = ::fcntl(socket_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
}

Listener::~Listener() {
    unlinkSocketFile();
}

std::unique_ptr<Listener> Listener::fromActivation(std::string& error) {
    int count = activationCount();
    if (count == 0) return nullptr;
    if (count != 1) {
        error = "socket activation must hand over exactly one socket";
        return nullptr;
    }
    if (!isListeningUnixStream(kActivationFirstFd)) {
        error = "the socket handed over is not a listening Unix-domain stream socket";
        return nullptr;
    }
    return std::unique_ptr<Listener>(new Listener(cf::UniqueFd(kActivationFirstFd), {}));
}

std::unique_ptr<Listener> Listener::bindPath(const std::string& path, std::string& error) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) {
        error = "unusable socket path: " + path;
        return nullptr;
    }
    cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = errnoText("socket");
        return nullptr;
    }
    if (bindPrivate(fd.get(), addr) != 0) {
        if (errno != EADDRINUSE) {
            error = errnoText(("bind " + path).c_str());
            return nullptr;
        }
        struct stat st = {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return nullptr;
        }
        if (socketIsLive(addr)) {
            error = "the socket " + path + " is in use by another process";
            return nullptr;
        }
        ::unlink(path.c_str());
        if (bindPrivate(fd.get(), addr) != 0) {
            error = errnoText(("bind " + path).c_str());
            return nullptr;
        }
    }
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        error = errnoText("listen");
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<Listener>(new Listener(std::move(fd), path));
}

std::unique_ptr<Listener> Listener::serviceListener(const std::string& listenPath, std::string& error) {
    if (auto activated = fromActivation(error)) return activated;
    if (!error.empty()) return nullptr;
    std::string path = listenPath.empty() ? defaultSocketPath() : listenPath;
    if (path.empty()) {
        error = "no socket path: XDG_RUNTIME_DIR is not set and --listen was not given";
        return nullptr;
    }
    return bindPath(path, error);
}

bool Listener::peerAllowed(int fd, ucred& peer) const {
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

void Listener::admit(cf::UniqueFd fd, const ucred& peer) {
    waiting_.push_back({std::move(fd), peer});
    if (waiting_.size() <= kMaxWaiting) return;
    // Too many wait: the oldest connection of the peer process with the most connections goes.
    std::unordered_map<pid_t, size_t> connections;
    {
        std::lock_guard lock(mutex_);
        connections = servedByPeer_;
    }
    for (const Waiting& w : waiting_) ++connections[w.peer.pid];
    auto drop = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if (connections[it->peer.pid] > connections[drop->peer.pid]) drop = it;
    waiting_.erase(drop);  // closed without an answer
}

bool Listener::acceptPending() {
    // A bounded batch, so that slots are handed out between batches.
    for (int i = 0; i < 64; ++i) {
        cf::UniqueFd fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return errno != EMFILE && errno != ENFILE;
        }
        ucred peer{};
        if (!peerAllowed(fd.get(), peer)) continue;  // closed without an answer
        admit(std::move(fd), peer);
    }
    return true;
}

size_t Listener::slotsOf(pid_t pid) const {
    const auto entry = servedByPeer_.find(pid);
    return entry == servedByPeer_.end() ? 0 : entry->second;
}

void Listener::closeIdleForRoom() {
    // Called with mutex_ held. Enough connections already closing make room for all waiting.
    const auto now = std::chrono::steady_clock::now();
    const int64_t limit =
        (now - std::min<std::chrono::milliseconds>(kMinIdleBeforeClose, frameTimeout_)).time_since_epoch().count();
    while (closing_ < waiting_.size()) {
        Served* victim = nullptr;
        for (auto& [fd, served] : open_) {
            const int64_t since = served.connection->idleSince();
            if (served.closing || since == 0 || since > limit) continue;
            if (victim == nullptr) {
                victim = &served;
                continue;
            }
            const size_t slots = slotsOf(served.pid);
            const size_t victimSlots = slotsOf(victim->pid);
            if (slots > victimSlots || (slots == victimSlots && since < victim->connection->idleSince()))
                victim = &served;
        }
        if (victim == nullptr) return;
        // Its thread sees the end of the stream and frees the slot.
        ::shutdown(victim->connection->fd(), SHUT_RDWR);
        victim->closing = true;
        ++closing_;
    }
}

void Listener::dispatch() {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty() && open_.size() < maxConnections_) {
        // The connection of the peer process served on the fewest slots, the oldest among equals.
        auto next = waiting_.begin();
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
            if (slotsOf(it->peer.pid) < slotsOf(next->peer.pid)) next = it;
        Waiting chosen = std::move(*next);
        waiting_.erase(next);
        // A peer that has closed its connection while it waited, sending nothing, needs no
        // thread (one that sent a request before it closed is served: the request counts).
        pollfd p{chosen.fd.get(), POLLIN, 0};
        int unread = 0;
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0 && ::ioctl(chosen.fd.get(), FIONREAD, &unread) == 0 &&
            unread == 0)
            continue;
        startConnection(std::move(chosen.fd), chosen.peer);
    }
    if (!waiting_.empty()) closeIdleForRoom();
}

void Listener::startConnection(cf::UniqueFd fd, const ucred& peer) {
    // A peer that does not take its replies cannot hold its connection for ever.
    const timeval sendTimeout{static_cast<time_t>(frameTimeout_.count() / 1000),
                              static_cast<suseconds_t>(frameTimeout_.count() % 1000 * 1000)};
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    auto connection = std::make_unique<Connection>(std::move(fd), peer);
    const int raw = connection->fd();
    open_.emplace(raw, Served{connection.get(), peer.pid, false});
    ++servedByPeer_[peer.pid];
    // Forgets a connection that has ended; called with mutex_ held.
    const auto forget = [this, pid = peer.pid](int ended) {
        const auto entry = open_.find(ended);
        if (entry == open_.end()) return;
        if (entry->second.closing) --closing_;
        open_.erase(entry);
        if (--servedByPeer_[pid] == 0) servedByPeer_.erase(pid);
    };
    const ReadLimits limits{&budget_, frameTimeout_, std::min(kStallTimeout, frameTimeout_), nullptr};
    try {
        std::thread([this, limits, forget, c = std::move(connection)]() mutable {
            try {
                if (delegate_ != nullptr && delegate_->shouldAcceptNewConnection(*this, *c) && c->resumed())
                    c->serve(limits);
            } catch (...) {
                // A handler that fails ends its own connection only.
            }
            {
                // Under the lock: once the set is empty, resume() may return and the listener go.
                std::lock_guard lock(mutex_);
                forget(c->fd());
                wakeAcceptLoop();
                changed_.notify_all();
            }
            c.reset();  // closes the descriptor after it left the set
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the connection went down with the lambda; forget its entry.
        forget(raw);
    }
}

void Listener::wakeAcceptLoop() {
    if (!wakeWrite_) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_.get(), &byte, 1);  // a full pipe wakes it already
}

void Listener::resume() {
    bool outOfDescriptors = false;
    while (!stopping_.load()) {
        // While connections wait for room, idle connections are looked at again now and then.
        const int timeout = outOfDescriptors ? 10 : waiting_.empty() ? -1 : 50;
        pollfd fds[3] = {{socket_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        const int r = ::poll(fds, 3, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stopping_.load() || (fds[1].revents & POLLIN) != 0) break;
        if ((fds[2].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
            }
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) break;
        // Out of descriptors: running connections are given a moment to end.
        outOfDescriptors = (fds[0].revents & POLLIN) != 0 && !acceptPending();
        dispatch();
    }
    stopping_.store(true);
    waiting_.clear();
    std::unique_lock lock(mutex_);
    for (const auto& entry : open_) ::shutdown(entry.first, SHUT_RDWR);
    changed_.wait(lock, [this] { return open_.empty(); });
}

void Listener::stop() {
    stopping_.store(true);
    if (stopWrite_) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(stopWrite_.get(), &byte, 1);
    }
    changed_.notify_all();
}

void Listener::unlinkSocketFile() {
    if (path_.empty()) return;
    struct stat st = {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == pathDev_ && st.st_ino == pathIno_)
        ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace xpc
