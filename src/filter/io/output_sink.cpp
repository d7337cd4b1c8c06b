// SPDX-License-Identifier: Apache-2.0
#include "filter/io/output_sink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <utility>
#include <vector>

#include "filter/io/pipe_buffer.hpp"
#include "filter/io/spool_files.hpp"

namespace vlfilter {

namespace {

// Writes are gathered up to this many bytes before they go to the stream or descriptor.
constexpr size_t kGatherBufferSize = 64 * 1024;

// File bytes shorter than this are copied with the sink's other writes: one more system call
// and pipe slot of their own cost more than copying them.
constexpr size_t kMinimumMovedRun = 32 * 1024;
// The most bytes one system call moves from a file.
constexpr size_t kMoveStep = 1024 * 1024;
// Runs at least this long stand in a spool file as pieces of the job file; shorter ones are
// copied into it, so that a job's pieces stay few (a few thousand for a gigabyte at most).
constexpr int64_t kShortestPiece = 256 * 1024;

// How file bytes reach the descriptor: spliced into a pipe, copied in the kernel to a regular
// file (copy_file_range) or to anything else that takes it (sendfile), or read and written.
// Into a spool file they are noted as pieces of its content (Record).
enum class MoveWay { Splice, CopyRange, SendFile, ReadWrite, Record };

// The way for what fd is; ReadWrite where it cannot be told.
MoveWay moveWayFor(int fd) {
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return MoveWay::ReadWrite;
    if (S_ISFIFO(st.st_mode)) return MoveWay::Splice;
    if (S_ISREG(st.st_mode)) return MoveWay::CopyRange;
    if (S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) return MoveWay::SendFile;
    return MoveWay::ReadWrite;
}

// Errors by which the kernel refuses a way of moving bytes between these descriptors, rather
// than failing the write: the bytes then go the next way.
bool refusedWay(int error) {
    return error == EINVAL || error == ENOSYS || error == EXDEV || error == EBADF || error == EOPNOTSUPP ||
           error == ESPIPE;
}

// Moves up to n bytes of from at *offset to fd the given way, advancing *offset; the count moved,
// 0 when the file ends first, -1 with errno set.
ssize_t moveStep(MoveWay way, int from, int64_t* offset, int fd, size_t n) {
    loff_t at = *offset;
    ssize_t moved = -1;
    switch (way) {
        case MoveWay::Splice:
            moved = ::splice(from, &at, fd, nullptr, n, SPLICE_F_MORE);
            break;
        case MoveWay::CopyRange:
            moved = ::copy_file_range(from, &at, fd, nullptr, n, 0);
            break;
        case MoveWay::SendFile: {
            off_t sendAt = static_cast<off_t>(*offset);
            moved = ::sendfile(fd, from, &sendAt, n);
            at = sendAt;
            break;
        }
        case MoveWay::ReadWrite:
        case MoveWay::Record:
            errno = EINVAL;
            return -1;
    }
    if (moved > 0) *offset = at;
    return moved;
}

// Whether errno says that a non-blocking descriptor takes no more bytes for now.
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Waits until a non-blocking fd takes bytes again (the reader has read some); false when it
// cannot be waited for. An error or hang-up is left to the next write to report.
bool waitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int r = ::poll(&p, 1, -1);
        if (r > 0) return (p.revents & POLLNVAL) == 0;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Writes all bytes to fd, going on after partial writes and interruptions, and waiting where a
// non-blocking fd is full (print data are never dropped because the reader is slow).
bool writeAll(int fd, const char* data, size_t total) {
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(fd, data + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (wouldBlock() && waitWritable(fd)) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes all bytes to stream: through its descriptor (after what the stream holds, if anything),
// so that a non-blocking one is waited for rather than failing stdio; a stream without a
// descriptor (in memory) takes them itself.
bool writeToStream(FILE* stream, const char* data, size_t total) {
    const int fd = ::fileno(stream);
    if (fd < 0) return fwrite_unlocked(data, 1, total, stream) == total;
    return std::fflush(stream) == 0 && writeAll(fd, data, total);
}

}  // namespace

struct OutputSink::Impl {
    enum class Kind { Stream, Descriptor, Memory };
    Kind kind = Kind::Memory;
    FILE* stream = nullptr;
    int fd = -1;
    bool failed = false;
    std::string memory;
    int64_t handed = 0;   // bytes handed on to the stream, descriptor or memory
    int lastHanded = -1;  // the last of them (-1 before the first)
    std::vector<char> buffer;
    // How file bytes move to fd; ReadWrite once the kernel refused the others.
    MoveWay moveWay = MoveWay::ReadWrite;
    // File bytes still to move, after everything in the buffer.
    int pendingFd = -1;
    int64_t pendingOffset = 0;
    int64_t pendingLength = 0;
    // File bytes copied into the buffer, at buffer[tailStart, tailEnd): still the buffer's last
    // bytes while tailEnd == used_ (any other write ends them).
    int tailFd = -1;
    int64_t tailOffset = 0;
    size_t tailStart = 0;
    size_t tailEnd = 0;
    // The spool file whose content pieces this sink notes (toSpoolFile), the descriptor of the
    // job file they borrow from as the writer knows it, and the content written so far.
    SpoolFile* spool = nullptr;
    int borrowedFrom = -1;
    int64_t content = 0;
    // File bytes that the next writes may repeat (noteFileBytesAhead).
    int aheadFd = -1;
    int64_t aheadOffset = 0;
    std::string_view ahead;
    // Where the output goes as well (tapContent), and how many of the buffered bytes it saw.
    ContentTap* tap = nullptr;
    size_t tapped = 0;

    // Hands bytes that bypass the buffer to the tap.
    void tapBytes(const char* data, size_t n) const {
        if (tap != nullptr && n > 0) tap->take(data, n);
    }

    // The descriptor that the stream or descriptor writes to.
    int targetFd() const { return kind == Kind::Stream ? (stream != nullptr ? ::fileno(stream) : -1) : fd; }

    // Writes bytes straight to the stream or descriptor (the single-threaded filter needs no
    // stdio lock); false when any were lost.
    bool put(const char* data, size_t total) {
        if (total == 0) return true;
        handed += static_cast<int64_t>(total);
        content += static_cast<int64_t>(total);
        lastHanded = static_cast<unsigned char>(data[total - 1]);
        switch (kind) {
            case Kind::Stream:
                return stream != nullptr && writeToStream(stream, data, total);
            case Kind::Descriptor:
                return fd >= 0 && writeAll(fd, data, total);
            case Kind::Memory:
                memory.append(data, total);
                return true;
        }
        return false;
    }

    // Moves n bytes of from at offset to the stream or descriptor (whose own buffer goes first),
    // the sink's way while the kernel takes it, else through the gather buffer.
    bool move(int from, int64_t offset, int64_t n) {
        if (n <= 0) return true;
        if (moveWay == MoveWay::Record && note(from, offset, n)) return true;
        if (kind == Kind::Stream && (stream == nullptr || std::fflush(stream) != 0)) return false;
        const int to = targetFd();
        while (n > 0 && moveWay != MoveWay::ReadWrite && moveWay != MoveWay::Record) {
            const ssize_t moved =
                moveStep(moveWay, from, &offset, to, static_cast<size_t>(std::min<int64_t>(n, kMoveStep)));
            if (moved > 0) {
                n -= moved;
            } else if (moved == 0) {
                return false;  // the file is shorter than when its bytes were handed over
            } else if (errno == EINTR || (wouldBlock() && waitWritable(to))) {
                continue;
            } else if (refusedWay(errno)) {
                moveWay = moveWay == MoveWay::CopyRange ? MoveWay::SendFile : MoveWay::ReadWrite;
            } else {
                return false;
            }
        }
        while (n > 0) {
            const ssize_t got = ::pread(from, buffer.data(),
                                        static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(buffer.size()))),
                                        static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            const bool ok = kind == Kind::Stream ? writeToStream(stream, buffer.data(), static_cast<size_t>(got))
                                                 : writeAll(fd, buffer.data(), static_cast<size_t>(got));
            if (!ok) return false;
            content += got;
            offset += got;
            n -= got;
        }
        return true;
    }

    // Notes n bytes of from at offset as the next piece of the spool file's content (joined to
    // the last piece where they continue it); false where they are to be copied instead: a
    // short run, or one of another file than the pieces borrow from.
    bool note(int from, int64_t offset, int64_t n) {
        std::vector<SpoolPiece>& pieces = spool->pieces;
        SpoolPiece* last = pieces.empty() ? nullptr : &pieces.back();
        const bool continues = last != nullptr && from == borrowedFrom && last->at + last->length == content &&
                               last->from + last->length == offset;
        if (!continues && n < kShortestPiece) return false;
        if (!spool->borrowed) {
            spool->borrowed.reset(::fcntl(from, F_DUPFD_CLOEXEC, 0));
            if (!spool->borrowed) return false;
            borrowedFrom = from;
        }
        if (from != borrowedFrom) return false;
        if (continues) {
            last->length += n;
            last->borrowedThrough += n;
        } else {
            const int64_t before = last != nullptr ? last->borrowedThrough : 0;
            pieces.push_back(SpoolPiece{content, n, offset, before + n});
        }
        content += n;
        return true;
    }
};

OutputSink::OutputSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    if (impl_->kind != Impl::Kind::Memory && !impl_->failed) {
        impl_->moveWay = moveWayFor(impl_->targetFd());
        impl_->buffer.resize(kGatherBufferSize);
        buffer_ = impl_->buffer.data();
        capacity_ = impl_->buffer.size();
    }
}

OutputSink::OutputSink(OutputSink&& other) noexcept
    : impl_(std::move(other.impl_)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      used_(std::exchange(other.used_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      sheets_(std::exchange(other.sheets_, 0)) {}

OutputSink& OutputSink::operator=(OutputSink&& other) noexcept {
    if (this != &other) {
        if (impl_) flush();
        impl_ = std::move(other.impl_);
        buffer_ = std::exchange(other.buffer_, nullptr);
        used_ = std::exchange(other.used_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        sheets_ = std::exchange(other.sheets_, 0);
    }
    return *this;
}

OutputSink::~OutputSink() {
    if (impl_) flush();
}

OutputSink OutputSink::toStream(FILE* stream) {
    if (stream != nullptr) vEnlargePipeBuffer(::fileno(stream));
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Stream;
    impl->stream = stream;
    impl->failed = stream == nullptr;
    return OutputSink(std::move(impl));
}

OutputSink OutputSink::toDescriptor(int fd) {
    vEnlargePipeBuffer(fd);
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Descriptor;
    impl->fd = fd;
    impl->failed = fd < 0;
    return OutputSink(std::move(impl));
}

OutputSink OutputSink::toSpoolFile(SpoolFile& file) {
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Descriptor;
    impl->fd = file.fd.get();
    impl->failed = !file.fd;
    impl->spool = &file;
    OutputSink sink(std::move(impl));
    if (sink.impl_->spool != nullptr && !sink.impl_->failed) sink.impl_->moveWay = MoveWay::Record;
    return sink;
}

OutputSink OutputSink::toMemory() {
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Memory;
    return OutputSink(std::move(impl));
}

void OutputSink::copyBytes(char* to, const void* from, size_t n) {
    std::memcpy(to, from, n);
}

void OutputSink::tapContent(ContentTap* tap) {
    tapBuffered();
    impl_->tap = tap;
}

void OutputSink::tapBuffered() {
    Impl& s = *impl_;
    if (s.tap != nullptr && s.tapped < used_) s.tap->take(buffer_ + s.tapped, used_ - s.tapped);
    s.tapped = used_;
}

void OutputSink::fail() {
    impl_->failed = true;
    impl_->tapped = 0;
    impl_->pendingFd = -1;
    impl_->pendingLength = 0;
    impl_->tailFd = -1;
    buffer_ = nullptr;
    capacity_ = 0;
    used_ = 0;
}

void OutputSink::relock() {
    const Impl& s = *impl_;
    if (s.failed || s.kind == Impl::Kind::Memory) return;
    capacity_ = s.pendingFd >= 0 || s.aheadFd >= 0 ? used_ : s.buffer.size();
}

bool OutputSink::drain() {
    Impl& s = *impl_;
    tapBuffered();
    const size_t n = used_;
    used_ = 0;
    s.tapped = 0;
    s.tailFd = -1;
    // The file bytes waiting go out after the buffer: the last byte handed stays theirs.
    const int lastOfPending = s.pendingLength > 0 ? s.lastHanded : -1;
    if (!s.failed && !s.put(buffer_, n)) s.failed = true;
    if (!s.failed && s.pendingLength > 0 && !s.move(s.pendingFd, s.pendingOffset, s.pendingLength)) s.failed = true;
    if (lastOfPending >= 0) s.lastHanded = lastOfPending;
    s.pendingFd = -1;
    s.pendingLength = 0;
    if (s.failed) fail();
    relock();
    return !s.failed;
}

bool OutputSink::joinFileBytes(int fd, int64_t offset, const char* data, size_t n) {
    Impl& s = *impl_;
    const auto length = static_cast<int64_t>(n);
    if (s.pendingFd >= 0) {
        if (s.pendingFd != fd || s.pendingOffset + s.pendingLength != offset) return false;
        tapBuffered();
        s.tapBytes(data, n);
        s.pendingLength += length;
        s.handed += length;
        s.lastHanded = static_cast<unsigned char>(data[n - 1]);
        if (s.pendingLength >= static_cast<int64_t>(kMoveStep)) {
            // A long run goes out while the reading goes on; the bytes after it join it afresh.
            const int64_t end = s.pendingOffset + s.pendingLength;
            if (!drain()) return true;
            s.pendingFd = fd;
            s.pendingOffset = end;
        }
        return true;
    }
    if (s.tailFd != fd || s.tailEnd != used_ || s.tailOffset + static_cast<int64_t>(used_ - s.tailStart) != offset ||
        n > s.buffer.size() - used_)
        return false;
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    s.tailEnd = used_;
    if (used_ - s.tailStart >= kMinimumMovedRun) {
        // The run has grown long enough to move from the file: it leaves the buffer, seen.
        tapBuffered();
        s.pendingFd = fd;
        s.pendingOffset = s.tailOffset;
        s.pendingLength = static_cast<int64_t>(used_ - s.tailStart);
        s.handed += s.pendingLength;
        s.lastHanded = static_cast<unsigned char>(buffer_[used_ - 1]);
        used_ = s.tailStart;
        s.tapped = used_;
        s.tailFd = -1;
    }
    return true;
}

// Long runs wait to be moved from the file (and join the runs that follow them); short ones
// are copied into the buffer, remembered as file bytes, so that the runs after them can join
// them there until they are long enough to move.
bool OutputSink::writeFileBytes(int fd, int64_t offset, std::string_view bytes) {
    Impl& s = *impl_;
    if (bytes.empty()) return true;
    if (s.failed) return false;
    // Where the kernel took no way of moving file bytes, copying them now costs the least.
    if (s.kind == Impl::Kind::Memory || fd < 0 || offset < 0 || s.moveWay == MoveWay::ReadWrite) return write(bytes);
    const size_t n = bytes.size();
    if (joinFileBytes(fd, offset, bytes.data(), n)) {
        relock();
        return !s.failed;
    }
    if (s.pendingFd >= 0 && !drain()) return false;
    if (n >= kMinimumMovedRun) {
        tapBuffered();
        s.tapBytes(bytes.data(), n);
        s.pendingFd = fd;
        s.pendingOffset = offset;
        s.pendingLength = static_cast<int64_t>(n);
        s.handed += s.pendingLength;
        s.lastHanded = static_cast<unsigned char>(bytes.back());
        relock();
        return true;
    }
    if (n > s.buffer.size() - used_ && !drain()) return false;
    std::memcpy(buffer_ + used_, bytes.data(), n);
    s.tailFd = fd;
    s.tailOffset = offset;
    s.tailStart = used_;
    used_ += n;
    s.tailEnd = used_;
    relock();
    return true;
}

bool OutputSink::releaseFile(int fd) {
    Impl& s = *impl_;
    if (s.aheadFd == fd) clearFileBytesAhead();
    if (s.tailFd == fd) s.tailFd = -1;
    if (s.pendingFd == fd && !drain()) return false;
    return !s.failed;
}

void OutputSink::noteFileBytesAhead(int fd, int64_t offset, std::string_view bytes) {
    impl_->aheadFd = bytes.empty() || offset < 0 ? -1 : fd;
    impl_->aheadOffset = offset;
    impl_->ahead = bytes;
    relock();
}

void OutputSink::clearFileBytesAhead() {
    impl_->aheadFd = -1;
    impl_->ahead = {};
    relock();
}

// Writes that do not fit the buffer, or come while file bytes wait: a repeat of the file bytes
// ahead joins those before it; otherwise the waiting bytes go out first, then a large write
// goes straight through and a small one is gathered.
bool OutputSink::writeSlow(const void* data, size_t size, size_t count) {
    Impl& s = *impl_;
    if (size != 0 && count > SIZE_MAX / size) {
        fail();
        return false;
    }
    const size_t total = size * count;
    if (total == 0) return true;
    if (s.failed) return false;
    if (s.aheadFd >= 0 && total <= s.ahead.size() && std::memcmp(data, s.ahead.data(), total) == 0 &&
        joinFileBytes(s.aheadFd, s.aheadOffset, s.ahead.data(), total)) {
        s.aheadOffset += static_cast<int64_t>(total);
        s.ahead.remove_prefix(total);
        relock();
        return !s.failed;
    }
    if (s.pendingFd >= 0 && !drain()) return false;
    const size_t room = s.buffer.size();
    if (total <= room - used_) {
        std::memcpy(buffer_ + used_, data, total);
        used_ += total;
        relock();
        return true;
    }
    if (used_ > 0 && !drain()) return false;
    if (total < room) {
        std::memcpy(buffer_, data, total);
        used_ = total;
        relock();
        return true;
    }
    s.tapBytes(static_cast<const char*>(data), total);
    if (!s.put(static_cast<const char*>(data), total)) {
        fail();
        return false;
    }
    return true;
}

// Formats into a stack buffer, falling back to the heap for long texts.
bool OutputSink::printf(const char* format, ...) {
    char local[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    bool ok = false;
    if (n < 0) {
        fail();
    } else if (static_cast<size_t>(n) < sizeof local) {
        ok = write(local, static_cast<size_t>(n), 1);
    } else {
        std::string heap(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(heap.data(), heap.size(), format, again);
        ok = write(heap.data(), static_cast<size_t>(n), 1);
    }
    va_end(again);
    return ok;
}

bool OutputSink::flush() {
    Impl& s = *impl_;
    if (used_ > 0 || s.pendingFd >= 0) drain();
    if (s.kind == Impl::Kind::Stream && s.stream != nullptr && std::fflush(s.stream) != 0) s.failed = true;
    return !s.failed;
}

int64_t OutputSink::bytesWritten() const {
    return impl_->handed + static_cast<int64_t>(used_);
}

bool OutputSink::failed() const {
    return impl_->failed;
}

int OutputSink::lastByte() const {
    if (impl_->pendingFd >= 0) return impl_->lastHanded;
    return used_ > 0 ? static_cast<unsigned char>(buffer_[used_ - 1]) : impl_->lastHanded;
}

const std::string& OutputSink::contents() const {
    return impl_->memory;
}

}  // namespace vlfilter
