// SPDX-License-Identifier: Apache-2.0
#include "filter/io/output_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <utility>
#include <vector>

namespace vlfilter {

namespace {

// Writes are gathered up to this many bytes before they go to the stream or descriptor.
constexpr size_t kGatherBufferSize = 64 * 1024;
// What a pipe that the print data go into is asked to hold (the largest an unprivileged process
// may ask for by default): the writer then hands over whole gather buffers and the reader is
// woken far less often than with the 64 KiB a pipe starts with.
constexpr int kPipeBufferSize = 1024 * 1024;

// Asks for a larger buffer when fd is a pipe; a pipe that keeps its size works as well.
void enlargePipeBuffer(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBufferSize) ::fcntl(fd, F_SETPIPE_SZ, kPipeBufferSize);
}

// Writes all bytes to fd, going on after partial writes and interruptions.
bool writeAll(int fd, const char* data, size_t total) {
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(fd, data + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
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

    // Writes bytes straight to the stream or descriptor (the single-threaded filter needs no
    // stdio lock); false when any were lost.
    bool put(const char* data, size_t total) {
        if (total == 0) return true;
        handed += static_cast<int64_t>(total);
        lastHanded = static_cast<unsigned char>(data[total - 1]);
        switch (kind) {
            case Kind::Stream:
                return stream != nullptr && fwrite_unlocked(data, 1, total, stream) == total;
            case Kind::Descriptor:
                return fd >= 0 && writeAll(fd, data, total);
            case Kind::Memory:
                memory.append(data, total);
                return true;
        }
        return false;
    }
};

OutputSink::OutputSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    if (impl_->kind != Impl::Kind::Memory && !impl_->failed) {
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
    if (stream != nullptr) enlargePipeBuffer(::fileno(stream));
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Stream;
    impl->stream = stream;
    impl->failed = stream == nullptr;
    return OutputSink(std::move(impl));
}

OutputSink OutputSink::toDescriptor(int fd) {
    enlargePipeBuffer(fd);
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Descriptor;
    impl->fd = fd;
    impl->failed = fd < 0;
    return OutputSink(std::move(impl));
}

OutputSink OutputSink::toMemory() {
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Memory;
    return OutputSink(std::move(impl));
}

void OutputSink::copyBytes(char* to, const void* from, size_t n) {
    std::memcpy(to, from, n);
}

bool OutputSink::drain() {
    Impl& s = *impl_;
    const size_t n = used_;
    used_ = 0;
    if (!s.failed && !s.put(buffer_, n)) s.failed = true;
    if (s.failed) {
        // From now on every write reports the failure.
        buffer_ = nullptr;
        capacity_ = 0;
    }
    return !s.failed;
}

// Writes that do not fit the buffer: the buffer goes out first, then a large write goes straight
// through and a small one is gathered.
bool OutputSink::writeSlow(const void* data, size_t size, size_t count) {
    Impl& s = *impl_;
    if (size != 0 && count > SIZE_MAX / size) {
        s.failed = true;
        return false;
    }
    const size_t total = size * count;
    if (total == 0) return true;
    if (s.failed) return false;
    if (total <= capacity_ - used_) {
        std::memcpy(buffer_ + used_, data, total);
        used_ += total;
        return true;
    }
    if (used_ > 0 && !drain()) return false;
    if (total < capacity_) {
        std::memcpy(buffer_, data, total);
        used_ = total;
        return true;
    }
    if (!s.put(static_cast<const char*>(data), total)) {
        s.failed = true;
        buffer_ = nullptr;
        capacity_ = 0;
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
        impl_->failed = true;
        buffer_ = nullptr;
        capacity_ = 0;
        used_ = 0;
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
    if (used_ > 0) drain();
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
    return used_ > 0 ? static_cast<unsigned char>(buffer_[used_ - 1]) : impl_->lastHanded;
}

const std::string& OutputSink::contents() const {
    return impl_->memory;
}

}  // namespace vlfilter
