#include "service/xpc/framing.hpp"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace xpc {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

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

ReadStatus FrameReader::read(std::string& frame) {
    char chunk[kReadChunk];
    for (;;) {
        switch (decoder_.next(frame)) {
            case FrameStatus::kFrame:
                return ReadStatus::kFrame;
            case FrameStatus::kTooLarge:
                return ReadStatus::kTooLarge;
            case FrameStatus::kNeedMore:
                break;
        }
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::kError;
        }
        if (n == 0) return decoder_.pending() == 0 ? ReadStatus::kEndOfStream : ReadStatus::kTruncated;
        decoder_.append(chunk, static_cast<size_t>(n));
    }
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
