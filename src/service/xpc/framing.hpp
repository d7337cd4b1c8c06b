// Message framing of the service socket: every message is a 4-byte big-endian length followed
// by that many bytes. A request message is the selector, one zero byte, then the request text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xpc {

// The largest message body accepted; a longer one closes the connection.
inline constexpr size_t kMaxFrameSize = size_t{16} * 1024 * 1024;
inline constexpr size_t kFrameHeaderSize = 4;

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

enum class ReadStatus { kFrame, kEndOfStream, kTruncated, kTooLarge, kError };

// Reads messages from a stream socket or pipe through a buffer of its own.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    // Blocks until a whole body is in frame, the peer closed (cleanly between frames, or in the
    // middle of one: kTruncated), a header announced too much, or reading failed.
    ReadStatus read(std::string& frame);

private:
    int fd_;
    FrameDecoder decoder_;
};

// Writes one message (header and body) completely; false when the descriptor failed. Never
// raises SIGPIPE on a socket whose peer went away.
bool writeFrame(int fd, std::string_view body);
// Writes bytes that already hold whole messages.
bool writeAll(int fd, std::string_view bytes);

}  // namespace xpc
