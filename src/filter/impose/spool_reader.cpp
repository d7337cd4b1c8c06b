// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/spool_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vlfilter {

namespace {

// Large reads: the index and the copies go through the document once, a buffer at a time.
constexpr size_t kReadBufferSize = 256 * 1024;
// The first read after a seek elsewhere: a page read in another order than the file's (a booklet)
// is a few kilobytes, so reads start small and double while the reading goes on in order.
constexpr size_t kFirstReadAfterSeek = 16 * 1024;

// The length of the line part in [data, data + size): up to and including the first line feed
// or carriage return. *terminator receives that byte, or 0 when there is none in the range.
size_t lineSpan(const char* data, size_t size, int* terminator) {
    const void* lf = std::memchr(data, '\n', size);
    const size_t lfAt = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const void* cr = std::memchr(data, '\r', lfAt);
    if (cr != nullptr) {
        *terminator = '\r';
        return static_cast<size_t>(static_cast<const char*>(cr) - data) + 1;
    }
    if (lf != nullptr) {
        *terminator = '\n';
        return lfAt + 1;
    }
    *terminator = 0;
    return size;
}

}  // namespace

SpoolReader SpoolReader::open(const std::string& path) {
    cf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st = {};
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
    return SpoolReader(std::move(fd));
}

SpoolReader SpoolReader::open(const SpoolFile& file) {
    SpoolReader reader(reopenForReading(file));
    if (!file.pieces.empty()) reader.layout_ = &file;
    return reader;
}

SpoolReader::SpoolReader(cf::UniqueFd fd) : fd_(std::move(fd)), readSize_(kReadBufferSize) {}

SpoolReader::SpoolReader(SpoolReader&& other) noexcept
    : fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      data_(std::exchange(other.data_, nullptr)),
      next_(std::exchange(other.next_, 0)),
      end_(std::exchange(other.end_, 0)),
      position_(other.position_),
      bufferStart_(other.bufferStart_),
      readSize_(other.readSize_),
      failed_(other.failed_),
      layout_(other.layout_),
      windowFd_(other.windowFd_),
      windowStart_(other.windowStart_) {}

SpoolReader& SpoolReader::operator=(SpoolReader&& other) noexcept {
    if (this != &other) {
        fd_ = std::move(other.fd_);
        buffer_ = std::move(other.buffer_);
        data_ = std::exchange(other.data_, nullptr);
        next_ = std::exchange(other.next_, 0);
        end_ = std::exchange(other.end_, 0);
        position_ = other.position_;
        bufferStart_ = other.bufferStart_;
        readSize_ = other.readSize_;
        failed_ = other.failed_;
        layout_ = other.layout_;
        windowFd_ = other.windowFd_;
        windowStart_ = other.windowStart_;
    }
    return *this;
}

SpoolReader::~SpoolReader() = default;

int64_t SpoolReader::size() const {
    struct stat st = {};
    if (!fd_ || ::fstat(fd_.get(), &st) != 0) return -1;
    return layout_ != nullptr ? spoolContentSize(*layout_, st.st_size) : static_cast<int64_t>(st.st_size);
}

SpoolPlace SpoolReader::placeOf(int64_t at) const {
    SpoolPlace place = layout_ != nullptr ? placeInSpoolFile(*layout_, at) : SpoolPlace{-1, at, -1, 0};
    if (place.fd < 0) place.fd = fd_.get();
    return place;
}

bool SpoolReader::seek(int64_t offset) {
    if (offset < 0) return false;
    if (offset >= bufferStart_ && offset <= bufferStart_ + static_cast<int64_t>(end_)) {
        next_ = static_cast<size_t>(offset - bufferStart_);
    } else {
        bufferStart_ = offset;
        next_ = end_ = 0;
        readSize_ = kFirstReadAfterSeek;
    }
    position_ = offset;
    return true;
}

// A piece of the job file that no longer holds its bytes fails the read: the job file shrank
// since the first pass went through it.
bool SpoolReader::fill() {
    if (next_ < end_) return true;
    if (!fd_) failed_ = true;
    if (failed_) return false;
    const SpoolPlace place = placeOf(position_);
    const bool piece = place.fd != fd_.get();
    // Reads double while the reading goes on in order; pages read in another order (a
    // booklet's) are a few kilobytes each. A read into the buffer, which stays in the cache,
    // costs less than mapping and unmapping the file's pages.
    if (buffer_.empty()) buffer_.resize(kReadBufferSize);
    data_ = buffer_.data();
    size_t want = readSize_;
    if (place.left >= 0) want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), place.left));
    for (;;) {
        const ssize_t n = ::pread(place.fd, buffer_.data(), want, static_cast<off_t>(place.offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (piece && static_cast<size_t>(n) < want)) {
            failed_ = true;
            return false;
        }
        windowFd_ = place.fd;
        windowStart_ = place.offset;
        bufferStart_ = position_;
        next_ = 0;
        end_ = static_cast<size_t>(n);
        readSize_ = std::min(readSize_ * 2, buffer_.size());
        return n > 0;
    }
}

// Gathers the line's first bytes into the head and goes on to its end.
bool SpoolReader::readLine(SpoolLine& line) {
    line.start = position_;
    line.length = 0;
    line.headLength = 0;
    for (;;) {
        if (!fill()) break;
        int terminator = 0;
        const char* data = data_ + next_;
        const size_t n = lineSpan(data, available(), &terminator);
        const size_t room = kLineHeadSize - line.headLength;
        const size_t take = std::min(n, room);
        std::memcpy(line.head + line.headLength, data, take);
        line.headLength += take;
        line.length += static_cast<int64_t>(n);
        consume(n);
        if (terminator == '\n') break;
        if (terminator == '\r') {
            if (fill() && data_[next_] == '\n') {
                if (line.headLength < kLineHeadSize) line.head[line.headLength++] = '\n';
                line.length += 1;
                consume(1);
            }
            break;
        }
    }
    line.head[line.headLength] = '\0';
    return line.length > 0;
}

bool SpoolReader::skipLine() {
    for (bool any = false;;) {
        if (!fill()) return any;
        any = true;
        int terminator = 0;
        consume(lineSpan(data_ + next_, available(), &terminator));
        if (terminator == '\n') return true;
        if (terminator == '\r') {
            if (fill() && data_[next_] == '\n') consume(1);
            return true;
        }
    }
}

// A line starts after a line feed or a carriage return (one before a line feed ends the same
// line, so a byte other than a line feed after it starts one): a byte first right after either
// starts a line.
bool SpoolReader::skipToLineStartingWith(char first) {
    int before = '\n';  // the position starts a line
    for (;;) {
        if (!fill()) return false;
        const char* from = data_ + next_;
        const size_t n = available();
        if (from[0] == first && (before == '\n' || before == '\r')) return true;
        for (size_t at = 1; at < n;) {
            const void* hit = std::memchr(from + at, first, n - at);
            if (hit == nullptr) break;
            at = static_cast<size_t>(static_cast<const char*>(hit) - from);
            if (from[at - 1] == '\n' || from[at - 1] == '\r') {
                consume(at);
                return true;
            }
            ++at;
        }
        before = static_cast<unsigned char>(from[n - 1]);
        consume(n);
    }
}

// Copies the rest of a line: nothing after a line feed, a line feed that follows a carriage
// return, otherwise the bytes up to and including the line's end (or the end of the file).
bool SpoolReader::finishLine(int last, OutputSink& out, int* lastByte) {
    if (last == '\n') return true;
    if (last == '\r') {
        if (fill() && data_[next_] == '\n') {
            if (!emit(1, out)) return false;
            *lastByte = '\n';
        }
        return !failed_;
    }
    for (;;) {
        if (!fill()) return !failed_;
        int terminator = 0;
        const size_t n = lineSpan(data_ + next_, available(), &terminator);
        *lastByte = static_cast<unsigned char>(data_[next_ + n - 1]);
        if (!emit(n, out)) return false;
        if (terminator != 0) return finishLine(terminator, out, lastByte);
    }
}

bool SpoolReader::emit(size_t n, OutputSink& out) {
    const bool written = out.writeFileBytes(windowFd_, windowStart_ + static_cast<int64_t>(next_), {data_ + next_, n});
    consume(n);
    return written;
}

// The sink lets go of the file before the copy returns: the reader may close it at any time.
bool SpoolReader::copyWholeLinesTo(int64_t end, OutputSink& out, int* lastByte) {
    if (position_ >= end) return true;
    bool copied = true;
    while (copied && position_ < end) {
        if (!fill()) {
            copied = false;
            break;
        }
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(available()), end - position_));
        *lastByte = static_cast<unsigned char>(data_[next_ + n - 1]);
        copied = emit(n, out);
    }
    copied = copied && finishLine(*lastByte, out, lastByte);
    return release(out) && copied;
}

bool SpoolReader::copyToEnd(OutputSink& out, int* lastByte) {
    bool copied = true;
    while (copied && fill()) {
        *lastByte = static_cast<unsigned char>(data_[end_ - 1]);
        copied = emit(available(), out);
    }
    return release(out) && copied && !failed_;
}

bool SpoolReader::release(OutputSink& out) const {
    const bool own = out.releaseFile(fd_.get());
    return (layout_ == nullptr || out.releaseFile(layout_->borrowed.get())) && own;
}

}  // namespace vlfilter
