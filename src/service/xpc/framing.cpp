// SPDX-License-Identifier: Apache-2.0
#include "service/xpc/framing.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace xpc {

namespace {

// The reads of small messages; larger bodies are read into their frame directly.
constexpr size_t kReadChunk = 16 * 1024;
// How far ahead of what has arrived a body's budget is charged and its frame grown.
constexpr size_t kBodyStep = 64 * 1024;
// How often a frame holding budget looks whether others wait for it while its peer is silent.
constexpr std::chrono::milliseconds kStallCheck{100};

// The body length a 4-byte big-endian header announces.
uint32_t decodeHeader(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Sends the iovec array completely, resuming after partial writes and interruptions.
bool sendAll(int fd, iovec* iov, int count) {
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<size_t>(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

}  // namespace

void FrameDecoder::append(const char* data, size_t size) {
    // Drop what was handed out before growing, so the buffer stays about one frame long.
    if (start_ > 0 && (start_ == buffer_.size() || start_ >= buffer_.size() / 2)) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(data, size);
}

FrameStatus FrameDecoder::next(std::string& frame) {
    size_t avail = pending();
    if (avail < kFrameHeaderSize) return FrameStatus::kNeedMore;
    uint32_t length = decodeHeader(buffer_.data() + start_);
    if (length > kMaxFrameSize) return FrameStatus::kTooLarge;
    if (avail - kFrameHeaderSize < length) return FrameStatus::kNeedMore;
    frame.assign(buffer_, start_ + kFrameHeaderSize, length);
    start_ += kFrameHeaderSize + length;
    return FrameStatus::kFrame;
}

std::optional<RequestParts> splitRequest(std::string_view body) {
    size_t zero = body.find('\0');
    if (zero == std::string_view::npos) return std::nullopt;
    return RequestParts{body.substr(0, zero), body.substr(zero + 1)};
}

void encodeHeader(size_t size, unsigned char header[kFrameHeaderSize]) {
    header[0] = static_cast<unsigned char>(size >> 24);
    header[1] = static_cast<unsigned char>(size >> 16);
    header[2] = static_cast<unsigned char>(size >> 8);
    header[3] = static_cast<unsigned char>(size);
}

std::string encodeRequest(std::string_view selector, std::string_view text) {
    size_t body = selector.size() + 1 + text.size();
    if (body > kMaxFrameSize) return {};
    unsigned char header[kFrameHeaderSize];
    encodeHeader(body, header);
    std::string message;
    message.reserve(kFrameHeaderSize + body);
    message.append(reinterpret_cast<const char*>(header), kFrameHeaderSize);
    message.append(selector);
    message.push_back('\0');
    message.append(text);
    return message;
}

FrameBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      claim_(other.claim_),
      claimed_(other.claimed_),
      whole_(other.whole_) {}

FrameBudget::Reservation& FrameBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        claim_ = other.claim_;
        claimed_ = other.claimed_;
        whole_ = other.whole_;
    }
    return *this;
}

void FrameBudget::Reservation::reset() {
    FrameBudget* budget = std::exchange(budget_, nullptr);
    if (budget == nullptr) return;
    if (!claimed_) {
        budget->giveBack(whole_);
        return;
    }
    size_t held = 0;
    {
        std::lock_guard lock(budget->mutex_);
        held = claim_->held;
        budget->claims_.erase(claim_);
    }
    budget->giveBack(held);
}

bool FrameBudget::Reservation::chargeUpTo(size_t bytes, std::chrono::steady_clock::time_point deadline) {
    if (budget_ == nullptr) return false;
    if (!claimed_) return bytes <= whole_;
    std::unique_lock lock(budget_->mutex_);
    const size_t target = std::min(bytes, claim_->claim);
    if (target <= claim_->held) return true;
    const size_t more = target - claim_->held;
    if (budget_->tryCharge(*claim_, more)) return true;
    // Counted before the check under the lock, so that a give-back that misses the check wakes it.
    budget_->waiters_.fetch_add(1);
    const bool charged = budget_->freed_.wait_until(lock, deadline, [&] { return budget_->tryCharge(*claim_, more); });
    budget_->waiters_.fetch_sub(1);
    return charged;
}

FrameBudget::Reservation FrameBudget::open(size_t claim) {
    std::lock_guard lock(mutex_);
    claims_.push_back({std::min(claim, total_), 0});
    return Reservation(this, std::prev(claims_.end()));
}

std::optional<FrameBudget::Reservation> FrameBudget::takeWhole(size_t bytes) {
    size_t available = available_.load();
    while (available >= bytes) {
        if (available_.compare_exchange_weak(available, available - bytes)) return Reservation(this, bytes);
    }
    return std::nullopt;
}

std::optional<FrameBudget::Reservation> FrameBudget::acquire(size_t bytes,
                                                             std::chrono::steady_clock::time_point deadline) {
    if (bytes > total_) return std::nullopt;
    Reservation share = open(bytes);
    if (!share.chargeUpTo(bytes, deadline)) return std::nullopt;
    return share;
}

size_t FrameBudget::inUse() const {
    return total_ - available_.load();
}

void FrameBudget::giveBack(size_t bytes) {
    available_.fetch_add(bytes);
    if (waiters_.load() == 0) return;
    std::lock_guard lock(mutex_);
    freed_.notify_all();
}

bool FrameBudget::tryCharge(Claim& claim, size_t more) {
    for (size_t available = available_.load(); available >= more;) {
        // A charge that completes its frame keeps every order that was possible before
        // possible: the frame can go first and give back more than it took.
        bool safe = claim.held + more == claim.claim;
        if (!safe) {
            // What each frame still needs to be complete, and what it gives back once it is;
            // the least needy first is the best order, since every finished frame only adds to
            // what is left. Whole frames taken beside the lock need nothing and give back too.
            std::vector<std::pair<size_t, size_t>> frames;
            frames.reserve(claims_.size());
            for (const Claim& c : claims_) {
                const size_t held = &c == &claim ? c.held + more : c.held;
                frames.emplace_back(c.claim - held, held);
            }
            std::sort(frames.begin(), frames.end());
            size_t left = available - more;
            safe = true;
            for (const auto& [need, held] : frames) {
                if (need > left) {
                    safe = false;
                    break;
                }
                left += held;
            }
        }
        if (!safe) return false;
        // Whole frames may have taken or given back bytes since the load: then look again.
        if (available_.compare_exchange_weak(available, available - more)) {
            claim.held += more;
            return true;
        }
    }
    return false;
}

void FrameReader::startFrameClock() {
    if (frameStarted_) return;
    frameStarted_ = true;
    if (limits_.frameTimeout.count() > 0) deadline_ = std::chrono::steady_clock::now() + limits_.frameTimeout;
}

bool FrameReader::stalledUnderContention(std::chrono::steady_clock::time_point waitingSince) const {
    return limits_.stallTimeout.count() > 0 && limits_.budget != nullptr && reservation_.bytes() > 0 &&
           std::chrono::steady_clock::now() - waitingSince >= limits_.stallTimeout && limits_.budget->contended();
}

ReadStatus FrameReader::receive(char* data, size_t size, size_t& got) {
    // Only the wait for the peer counts as a stall: receive is called once the frame's next step
    // has been charged.
    const auto waitingSince = std::chrono::steady_clock::now();
    const bool mayStall = limits_.stallTimeout.count() > 0 && reservation_.bytes() > 0;
    for (;;) {
        // Within a frame every wait is bounded by its deadline; between frames a connection may
        // wait as long as it likes (it is then marked idle, and may be closed to make room).
        if (frameStarted_ && (limits_.frameTimeout.count() > 0 || mayStall)) {
            int64_t waitMs = 60 * 60 * 1000;
            if (limits_.frameTimeout.count() > 0) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
                if (left.count() <= 0) return ReadStatus::kTimedOut;
                waitMs = std::min<int64_t>(waitMs, left.count());
            }
            if (stalledUnderContention(waitingSince)) return ReadStatus::kTimedOut;
            if (mayStall) waitMs = std::min<int64_t>(waitMs, kStallCheck.count());
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(waitMs));
            if (ready < 0 && errno != EINTR) return ReadStatus::kError;
            if (ready <= 0) continue;  // the deadline and the stall are checked again above
        }
        const bool idle = !frameStarted_ && limits_.idleSince != nullptr;
        if (idle) {
            const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
            limits_.idleSince->store(now == 0 ? 1 : now);
        }
        const ssize_t n = ::read(fd_, data, size);
        if (idle) limits_.idleSince->store(0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::kError;
        }
        if (n == 0) return frameStarted_ ? ReadStatus::kTruncated : ReadStatus::kEndOfStream;
        startFrameClock();
        got = static_cast<size_t>(n);
        return ReadStatus::kFrame;
    }
}

ReadStatus FrameReader::fill() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, pending());
        end_ -= begin_;
        begin_ = 0;
    }
    size_t got = 0;
    const ReadStatus status = receive(buffer_.get() + end_, kReadChunk - end_, got);
    end_ += got;
    return status;
}

ReadStatus FrameReader::read(std::string& frame) {
    reservation_.reset();
    frameStarted_ = false;
    if (pending() > 0) startFrameClock();  // the next frame began in the last read
    while (pending() < kFrameHeaderSize) {
        const ReadStatus status = fill();
        if (status != ReadStatus::kFrame) return status;
    }
    const uint32_t length = decodeHeader(buffer_.get() + begin_);
    if (length > kMaxFrameSize) return ReadStatus::kTooLarge;
    begin_ += kFrameHeaderSize;
    uncharged_ = length <= kUnchargedFrameSize;
    if (limits_.budget != nullptr && !uncharged_) {
        auto whole = pending() >= length ? limits_.budget->takeWhole(length) : std::nullopt;
        reservation_ = whole ? std::move(*whole) : limits_.budget->open(length);
    }

    // The part of the body already buffered, then the rest read straight into the frame, which
    // grows (and is charged) one step at a time as the bytes come: a header alone holds nothing.
    const size_t buffered = std::min<size_t>(pending(), length);
    if (!charge(buffered)) {
        reservation_.reset();
        return ReadStatus::kTimedOut;
    }
    // Reserved, not written: the pages of a large frame are only touched as its bytes come.
    if (buffered < length) frame.reserve(length);
    frame.assign(buffer_.get() + begin_, buffered);
    begin_ += buffered;
    if (begin_ == end_) begin_ = end_ = 0;
    for (size_t have = buffered; have < length;) {
        const size_t want = std::min<size_t>(length - have, kBodyStep);
        ReadStatus status = ReadStatus::kTimedOut;
        size_t got = 0;
        if (charge(have + want)) {
            if (frame.size() < have + want) frame.resize(have + want);
            status = receive(frame.data() + have, want, got);
        }
        if (status != ReadStatus::kFrame) {
            reservation_.reset();  // a frame given up holds no budget
            return status == ReadStatus::kEndOfStream ? ReadStatus::kTruncated : status;
        }
        have += got;
    }
    return ReadStatus::kFrame;
}

bool FrameReader::charge(size_t bytes) {
    if (limits_.budget == nullptr || uncharged_) return true;
    const auto deadline = limits_.frameTimeout.count() > 0 ? deadline_ : std::chrono::steady_clock::time_point::max();
    return reservation_.chargeUpTo(bytes, deadline);
}

bool writeFrame(int fd, std::string_view body) {
    if (body.size() > kMaxFrameSize) return false;
    unsigned char header[kFrameHeaderSize];
    encodeHeader(body.size(), header);
    iovec iov[2] = {{header, kFrameHeaderSize}, {const_cast<char*>(body.data()), body.size()}};
    return sendAll(fd, iov, body.empty() ? 1 : 2);
}

bool writeAll(int fd, std::string_view bytes) {
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    return bytes.empty() || sendAll(fd, &iov, 1);
}

}  // namespace xpc
