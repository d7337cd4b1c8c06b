// SPDX-License-Identifier: Apache-2.0
// Message framing of the service socket: every message is a 4-byte big-endian length followed
// by that many bytes. A request message is the selector, one zero byte, then the request text.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace xpc {

// The largest message body accepted; a longer one closes the connection.
inline constexpr size_t kMaxFrameSize = size_t{16} * 1024 * 1024;
inline constexpr size_t kFrameHeaderSize = 4;
// Frames up to this size are not charged to the frame budget: a connection holds at most one
// of them, so they are bounded by the connections, and a request of the usual size never waits
// for large frames of other peers.
inline constexpr size_t kUnchargedFrameSize = size_t{64} * 1024;

enum class FrameStatus { kFrame, kNeedMore, kTooLarge };

// Cuts a byte stream into message bodies. Pure: bytes go in through append, bodies come out of
// next, so it serves sockets and in-memory input alike.
class FrameDecoder {
public:
    void append(const char* data, size_t size);
    // Takes the next complete body into frame (kFrame); kNeedMore when it is not complete yet;
    // kTooLarge as soon as a header announces more than kMaxFrameSize bytes.
    FrameStatus next(std::string& frame);
    // Bytes received but not yet handed out (non-zero at end of stream: a truncated frame).
    size_t pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    size_t start_ = 0;
};

// A request body split into its selector and request text.
struct RequestParts {
    std::string_view selector;
    std::string_view text;
};

// Splits a request body at its first zero byte; nullopt when it has none.
std::optional<RequestParts> splitRequest(std::string_view body);

// The 4-byte big-endian header for a body of size bytes (size <= kMaxFrameSize).
void encodeHeader(size_t size, unsigned char header[kFrameHeaderSize]);

// A whole request message (header, selector, zero byte, text); empty when it would be too large.
std::string encodeRequest(std::string_view selector, std::string_view text);

// A process-wide allowance of bytes for frames in flight larger than kUnchargedFrameSize. A frame is charged for the
// part of its body that has arrived (and one read step ahead of it), from then until the connection is done with it, so
// however many peers send large frames, or only announce them, the frames held never exceed the budget together. Every
// frame's announced length is its claim: a charge is granted only while every frame under way could still be completed
// one after another with what is left (the banker's rule), so frames that each hold a part can never wait for each
// other for ever.
class FrameBudget {
public:
    explicit FrameBudget(size_t bytes) : available_(bytes), total_(bytes) {}
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

private:
    struct Claim {
        size_t claim;  // the most the frame may be charged
        size_t held;   // what it is charged now
    };

public:
    // One frame's share of the budget; what it holds is given back on destruction.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation() { reset(); }
        // Gives back what the share holds and ends its claim.
        void reset();
        size_t bytes() const { return budget_ == nullptr ? 0 : claimed_ ? claim_->held : whole_; }
        // Grows the share to at least bytes (never beyond its claim), waiting until the deadline
        // for the budget to allow it; false when it did not.
        bool chargeUpTo(size_t bytes, std::chrono::steady_clock::time_point deadline);

    private:
        friend class FrameBudget;
        Reservation(FrameBudget* budget, std::list<Claim>::iterator claim)
            : budget_(budget), claim_(claim), claimed_(true) {}
        Reservation(FrameBudget* budget, size_t whole) : budget_(budget), whole_(whole) {}
        FrameBudget* budget_ = nullptr;
        std::list<Claim>::iterator claim_{};
        bool claimed_ = false;  // a claim in the list; else a whole frame's bytes, taken at once
        size_t whole_ = 0;
    };

    // A share for a frame of claim bytes (at most the whole budget), holding nothing yet.
    Reservation open(size_t claim);
    // A share of bytes for a frame that has arrived whole, taken at once without a lock when
    // that many are available (the common case of small requests); nullopt when they are not.
    // Such a frame needs nothing more, so taking it never stands in the way of the others.
    std::optional<Reservation> takeWhole(size_t bytes);
    // A share of bytes charged at once, waiting until the deadline; nullopt then (and for more
    // than the whole budget).
    std::optional<Reservation> acquire(size_t bytes, std::chrono::steady_clock::time_point deadline);
    size_t total() const { return total_; }
    size_t inUse() const;
    // Whether a charge is waiting for the budget to allow it.
    bool contended() const { return waiters_.load() > 0; }

private:
    // Charges claim with more bytes when they are available and afterwards every frame could
    // still be completed in some order; false, charging nothing, otherwise. Called under the
    // mutex (whole frames take and give back bytes beside it, without the lock).
    bool tryCharge(Claim& claim, size_t more);
    // Gives bytes back and wakes the charges waiting for them.
    void giveBack(size_t bytes);

    // The claims and the waits are kept under the mutex; the available bytes are atomic so that
    // whole frames need no lock.
    std::mutex mutex_;
    std::condition_variable freed_;
    std::list<Claim> claims_;
    std::atomic<int> waiters_{0};  // charges waiting for the budget to allow them
    std::atomic<size_t> available_;
    const size_t total_;
};

enum class ReadStatus { kFrame, kEndOfStream, kTruncated, kTooLarge, kTimedOut, kError };

// What a server-side reader enforces; the defaults (a client's reader) enforce nothing.
struct ReadLimits {
    // Charged with every frame's body as it arrives; null: no budget.
    FrameBudget* budget = nullptr;
    // How long a frame may take from its first byte to its last, waiting for budget included;
    // zero: no limit.
    std::chrono::milliseconds frameTimeout{0};
    // How long a frame that holds a share of the budget may wait for its peer's next bytes while
    // another frame waits for budget; zero: no limit but the frame timeout. A stalled peer thus
    // cannot keep the budget from the others for long.
    std::chrono::milliseconds stallTimeout{0};
    // Set to the steady-clock time (in nanoseconds, never 0) while the reader waits for the first
    // byte of a new frame, and to 0 while a frame is under way or being handled.
    std::atomic<int64_t>* idleSince = nullptr;
};

// Reads messages from a stream socket or pipe. Small messages are read through a buffer of a
// few kilobytes; a larger body is read straight into the frame handed out, so a connection
// holds little more than its frame.
class FrameReader {
public:
    explicit FrameReader(int fd, ReadLimits limits = {}) : fd_(fd), limits_(limits) {}
    // Blocks until a whole body is in frame, the peer closed (cleanly between frames, or in the
    // middle of one: kTruncated), a header announced too much, the frame took longer than the
    // limit (kTimedOut), or reading failed. The budget share of the frame returned before is
    // given back first.
    ReadStatus read(std::string& frame);
    // Gives back the budget share of the frame last returned.
    void releaseFrame() { reservation_.reset(); }

private:
    // Reads once into [data, data + size), waiting at most until the frame's deadline (or, for a
    // frame holding budget that others wait for, the stall timeout).
    ReadStatus receive(char* data, size_t size, size_t& got);
    // Whether the frame under way has waited too long for its peer while others wait for budget.
    bool stalledUnderContention(std::chrono::steady_clock::time_point waitingSince) const;
    // Reads once more into the buffer.
    ReadStatus fill();
    // Grows the frame's budget share to at least bytes, waiting at most until the frame's
    // deadline; false when that much could not be had.
    bool charge(size_t bytes);
    size_t pending() const { return end_ - begin_; }
    void startFrameClock();

    int fd_;
    ReadLimits limits_;
    std::unique_ptr<char[]> buffer_;  // kReadChunk bytes once used; bytes [begin_, end_) pending
    size_t begin_ = 0;
    size_t end_ = 0;
    bool frameStarted_ = false;
    bool uncharged_ = false;  // the frame under way is small enough to need no budget
    std::chrono::steady_clock::time_point deadline_{};
    FrameBudget::Reservation reservation_;
};

// Writes one message (header and body) completely; false when the descriptor failed. Never
// raises SIGPIPE on a socket whose peer went away.
bool writeFrame(int fd, std::string_view body);
// Writes bytes that already hold whole messages.
bool writeAll(int fd, std::string_view bytes);

}  // namespace xpc
