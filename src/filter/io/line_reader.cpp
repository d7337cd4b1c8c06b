// SPDX-License-Identifier: Apache-2.0
#include "filter/io/line_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "filter/io/byte_scan.hpp"
#include "filter/io/pipe_buffer.hpp"

namespace vlfilter {

namespace {

#if defined(__GLIBC__)
// Copies the bytes of the current line that already sit in the stream's read buffer, up to and
// including a line feed or carriage return, and at most room bytes. Returns how many were
// copied; *ended says that the last one was a line feed or carriage return. This is what the
// per-byte loop below does, one memchr at a time instead of one getc: glibc keeps the buffered
// bytes between _IO_read_ptr and _IO_read_end and getc itself only advances _IO_read_ptr.
size_t copyBufferedBytes(FILE* stream, char* out, size_t room, bool* ended) {
    *ended = false;
    const char* begin = stream->_IO_read_ptr;
    size_t available = static_cast<size_t>(stream->_IO_read_end - begin);
    size_t n = available < room ? available : room;
    if (n == 0) return 0;
    const void* lf = std::memchr(begin, '\n', n);
    size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - begin) + 1 : n;
    const void* cr = std::memchr(begin, '\r', end);
    if (cr != nullptr) end = static_cast<size_t>(static_cast<const char*>(cr) - begin) + 1;
    *ended = lf != nullptr || cr != nullptr;
    std::memcpy(out, begin, end);
    stream->_IO_read_ptr += end;
    return end;
}
#else
size_t copyBufferedBytes(FILE*, char*, size_t, bool* ended) {
    *ended = false;
    return 0;
}
#endif

}  // namespace

// Reads bytes until a line feed, a carriage return (with the line feed that follows it, room
// permitting), the end of the stream or a full buffer; zero bytes are stored and counted.
char* psgets(char* buffer, size_t* length, FILE* stream) {
    const size_t size = *length;
    *length = 0;
    if (size == 0) return nullptr;
    buffer[0] = '\0';
    if (size == 1) return nullptr;

    size_t stored = 0;
    bool atEnd = false;
    flockfile(stream);
    while (stored < size - 1) {
        bool ended = false;
        stored += copyBufferedBytes(stream, buffer + stored, size - 1 - stored, &ended);
        int c = 0;
        if (ended) {
            c = static_cast<unsigned char>(buffer[stored - 1]);
        } else {
            if (stored == size - 1) break;
            c = getc_unlocked(stream);
            if (c == EOF) {
                atEnd = true;
                break;
            }
            buffer[stored++] = static_cast<char>(c);
        }
        if (c == '\n') break;
        if (c == '\r') {
            // Without room for a following line feed, that byte starts the next line.
            if (stored == size - 1) break;
            int next = getc_unlocked(stream);
            if (next == '\n') {
                buffer[stored++] = '\n';
            } else if (next != EOF) {
                ungetc(next, stream);
            }
            break;
        }
    }
    funlockfile(stream);
    buffer[stored] = '\0';
    *length = stored;
    return (stored == 0 && atEnd) ? nullptr : buffer;
}

// A regular file whose stream has not been read yet is read by offset from where it stands.
LineReader::LineReader(FILE* stream, size_t chunkSize) : stream_(stream), chunkSize_(chunkSize > 0 ? chunkSize : 1) {
    struct stat st = {};
    const int fd = stream_ != nullptr ? ::fileno(stream_) : -1;
    // A job coming through a pipe (from pstops, as a rule) comes in larger pieces.
    vEnlargePipeBuffer(fd);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
#if defined(__GLIBC__)
    // Bytes the stream already holds in its buffer are not in the file where it stands.
    if (stream_->_IO_read_ptr != stream_->_IO_read_end) return;
#else
    return;  // whether the stream holds buffered bytes cannot be told
#endif
    const off_t position = ::ftello(stream_);
    if (position < 0) return;
    positioned_ = true;
    fd_ = fd;
    fileSize_ = st.st_size;
    nextOffset_ = position;
}

LineReader::~LineReader() {
    // The stream stands where the reader stopped, as if it had been read with fread.
    if (positioned_ && nextOffset_ >= 0) ::fseeko(stream_, static_cast<off_t>(nextOffset_), SEEK_SET);
}

// Reads until the piece is full or the file ends: a short read of a regular file is not its end.
size_t LineReader::readPieceAt() {
    size_t got = 0;
    while (got < chunkSize_) {
        const ssize_t n = ::pread(fd_, data_.data() + got, chunkSize_ - got,
                                  static_cast<off_t>(nextOffset_) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool LineReader::fill() {
    ++fills_;
    if (ended_) return false;
    // The buffer has room for the bytes that the line-end search reads beyond the data.
    if (data_.empty()) data_.resize(chunkSize_ + kByteScanSlack);
    begin_ = 0;
    if (positioned_) {
        end_ = readPieceAt();
        pieceOffset_ = nextOffset_;
        nextOffset_ += static_cast<int64_t>(end_);
        if (end_ < chunkSize_) {
            ended_ = true;
            // A file that shrank under the reader holds no whole job any more.
            if (!failed_ && nextOffset_ < fileSize_) shrank_ = true;
        }
    } else {
        end_ = std::fread(data_.data(), 1, chunkSize_, stream_);
        // A short read means the end of the stream or an error; neither is read past.
        if (end_ < chunkSize_) {
            ended_ = true;
            failed_ = std::ferror(stream_) != 0;
        }
    }
    return end_ > 0;
}

// The same rules as psgets: the line ends after a line feed, after a carriage return (with the
// line feed that follows it when there is room for it), at the end of the stream, or when the
// buffer is full.
char* LineReader::next(char* buffer, size_t* length) {
    const size_t size = *length;
    *length = 0;
    if (size == 0) return nullptr;
    buffer[0] = '\0';
    if (size == 1) return nullptr;

    const size_t room = size - 1;
    size_t stored = 0;
    bool atEnd = false;
    size_t lineStart = 0;
    int64_t lineOffset = -1;
    unsigned long fillsAtStart = 0;
    while (stored < room) {
        if (begin_ == end_ && !fill()) {
            atEnd = true;
            break;
        }
        if (stored == 0) {
            lineStart = begin_;
            lineOffset = pieceOffset_ >= 0 ? pieceOffset_ + static_cast<int64_t>(begin_) : -1;
            fillsAtStart = fills_;
        }
        const char* from = data_.data() + begin_;
        const size_t n = std::min(end_ - begin_, room - stored);
        const size_t end = findFirstOf<'\n', '\r'>(from, n);
        const size_t take = end < n ? end + 1 : n;
        const char terminator = end < n ? from[end] : '\0';
        std::memcpy(buffer + stored, from, take);
        stored += take;
        begin_ += take;
        if (terminator == '\r') {
            // Without room for a following line feed, that byte starts the next line.
            if (stored < room && (begin_ < end_ || fill()) && data_[begin_] == '\n') {
                buffer[stored++] = '\n';
                ++begin_;
            }
            break;
        }
        if (terminator == '\n') break;
    }
    buffer[stored] = '\0';
    *length = stored;
    lastLine_ = FileBytes{};
    if (stored > 0 && lineOffset >= 0 && pieceOffset_ >= 0) {
        // A line that began in the piece before this one is no longer in memory as the file has
        // it: a copy stands in for it (the caller may change its own).
        if (fills_ != fillsAtStart) lineCopy_.assign(buffer, stored);
        const std::string_view bytes =
            fills_ == fillsAtStart ? std::string_view(data_.data() + lineStart, stored) : std::string_view(lineCopy_);
        lastLine_ = FileBytes{fd_, lineOffset, bytes};
    }
    return (stored == 0 && atEnd) ? nullptr : buffer;
}

LineReader::FileBytes LineReader::bufferedInFile() const {
    if (pieceOffset_ < 0) return FileBytes{-1, -1, buffered()};
    return FileBytes{fd_, pieceOffset_ + static_cast<int64_t>(begin_), buffered()};
}

// Every line feed and carriage return ends a line (a line feed that follows a carriage return
// ends the same line or, without room for it, one of its own), so a line starts after the last
// of them before limit; from there on the lines are cut every lineSize - 1 bytes.
size_t LineReader::wholeLinesBefore(size_t limit, size_t lineSize) const {
    if (lineSize < 2) return 0;
    const size_t room = lineSize - 1;
    const size_t available = end_ - begin_;
    const char* from = data_.data() + begin_;
    size_t n = std::min(limit, available);
    // A carriage return last takes the line feed after it into its line: one at the limit, or
    // one still to come after what is buffered.
    if (n > 0 && from[n - 1] == '\r' && (n == available || from[n] == '\n')) --n;
    if (n == 0) return 0;
    size_t lineStart = 0;
    if (const void* lf = ::memrchr(from, '\n', n); lf != nullptr)
        lineStart = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
    if (const void* cr = ::memrchr(from + lineStart, '\r', n - lineStart); cr != nullptr)
        lineStart = static_cast<size_t>(static_cast<const char*>(cr) - from) + 1;
    return lineStart + (n - lineStart) / room * room;
}

// Counts the lines that begin with "%%Page:" in bytes taken piece by piece, the first at the start
// of a line.
class PageLineCounter {
public:
    void take(const char* data, size_t n) {
        static constexpr std::string_view kPage = "%%Page:";
        for (size_t at = 0; at < n;) {
            if (matched_ < 0) {
                // Nothing counts up to the next line end.
                const size_t end = findFirstOf<'\n', '\r'>(data + at, n - at);
                if (end == n - at) return;
                at += end + 1;
                matched_ = 0;
                continue;
            }
            const char c = data[at++];
            if (c == '\n' || c == '\r') {
                matched_ = 0;
            } else if (c != kPage[static_cast<size_t>(matched_)]) {
                matched_ = -1;
            } else if (++matched_ == static_cast<int>(kPage.size())) {
                ++count;
                matched_ = -1;
            }
        }
    }
    uint64_t count = 0;

private:
    int matched_ = 0;  // bytes of "%%Page:" matched at the start of the line; -1 past its start
};

// Takes what the buffer holds first, then whole pieces of the stream; the line end rules are
// those of next().
LineReader::SectionCopy LineReader::copySectionTo(OutputSink& out, uint64_t count, UniversalExitBlanker* blanker) {
    SectionCopy copy;
    auto put = [&out, blanker](char* data, size_t n) {
        if (blanker != nullptr)
            blanker->write(out, data, n);
        else
            out.write(data, 1, n);
    };
    // The data end wherever this returns.
    struct Finish {
        OutputSink& out;
        UniversalExitBlanker* blanker;
        ~Finish() {
            if (blanker != nullptr) blanker->finish(out);
        }
    } finish{out, blanker};
    PageLineCounter pages;
    int last = '\n';  // no byte copied: reading is at the start of a line already
    for (uint64_t copied = 0; copied < count;) {
        if (begin_ == end_ && !fill()) {
            copy.whole = false;
            copy.pageLines = pages.count;
            return copy;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(end_ - begin_, count - copied));
        pages.take(data_.data() + begin_, n);
        put(data_.data() + begin_, n);
        last = data_[begin_ + n - 1];
        begin_ += n;
        copied += n;
    }
    copy.pageLines = pages.count;
    while (last != '\n' && last != '\r') {
        if (begin_ == end_ && !fill()) return copy;
        char* from = data_.data() + begin_;
        const size_t n = end_ - begin_;
        const size_t end = findFirstOf<'\n', '\r'>(from, n);
        const size_t take = end < n ? end + 1 : n;
        put(from, take);
        last = from[take - 1];
        begin_ += take;
    }
    if (last == '\r' && (begin_ < end_ || fill()) && data_[begin_] == '\n') {
        put(data_.data() + begin_, 1);
        ++begin_;
    }
    return copy;
}

}  // namespace vlfilter
