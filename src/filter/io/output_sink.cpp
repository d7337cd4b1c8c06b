#include "filter/io/output_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace vlfilter {

namespace {

// Descriptor writes are gathered up to this many bytes before one write() call.
constexpr size_t kDescriptorBufferSize = 64 * 1024;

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
    Kind kind;
    FILE* stream = nullptr;
    int fd = -1;
    bool failed = false;
    std::string memory;
    std::vector<char> buffer;
    size_t used = 0;
    int64_t handed = 0;  // bytes handed to write() so far

    // Hands the descriptor buffer to write(); keeps the error state.
    bool drain() {
        if (used == 0) return !failed;
        if (!writeAll(fd, buffer.data(), used)) failed = true;
        used = 0;
        return !failed;
    }
};

OutputSink::OutputSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputSink::OutputSink(OutputSink&&) noexcept = default;

OutputSink& OutputSink::operator=(OutputSink&& other) noexcept {
    if (this != &other) {
        if (impl_) flush();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

OutputSink::~OutputSink() {
    if (impl_) flush();
}

OutputSink OutputSink::toStream(FILE* stream) {
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Stream;
    impl->stream = stream;
    return OutputSink(std::move(impl));
}

OutputSink OutputSink::toDescriptor(int fd) {
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Descriptor;
    impl->fd = fd;
    impl->failed = fd < 0;
    impl->buffer.resize(kDescriptorBufferSize);
    return OutputSink(std::move(impl));
}

OutputSink OutputSink::toMemory() {
    auto impl = std::make_unique<Impl>();
    impl->kind = Impl::Kind::Memory;
    return OutputSink(std::move(impl));
}

// Stream writes skip stdio's per-call lock, since the filter is single-threaded.
bool OutputSink::write(const void* data, size_t size, size_t count) {
    Impl& s = *impl_;
    if (size != 0 && count > SIZE_MAX / size) {
        s.failed = true;
        return false;
    }
    const size_t total = size * count;
    if (total == 0) return true;
    s.handed += static_cast<int64_t>(total);
    const char* bytes = static_cast<const char*>(data);
    switch (s.kind) {
        case Impl::Kind::Stream:
            if (s.stream == nullptr || fwrite_unlocked(bytes, 1, total, s.stream) != total) {
                s.failed = true;
                return false;
            }
            return true;
        case Impl::Kind::Memory:
            s.memory.append(bytes, total);
            return true;
        case Impl::Kind::Descriptor:
            if (s.fd < 0) {
                s.failed = true;
                return false;
            }
            if (s.used + total > s.buffer.size()) {
                const bool ok = s.drain();
                if (total >= s.buffer.size()) {
                    if (!writeAll(s.fd, bytes, total)) s.failed = true;
                    return ok && !s.failed;
                }
                if (!ok) return false;
            }
            std::memcpy(s.buffer.data() + s.used, bytes, total);
            s.used += total;
            return !s.failed;
    }
    return false;
}

bool OutputSink::print(const char* text) {
    return write(text, 1, std::strlen(text));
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
    } else if (static_cast<size_t>(n) < sizeof local) {
        ok = write(local, 1, static_cast<size_t>(n));
    } else {
        std::string heap(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(heap.data(), heap.size(), format, again);
        ok = write(heap.data(), 1, static_cast<size_t>(n));
    }
    va_end(again);
    return ok;
}

bool OutputSink::flush() {
    Impl& s = *impl_;
    switch (s.kind) {
        case Impl::Kind::Descriptor:
            return s.drain();
        case Impl::Kind::Stream:
            if (s.stream != nullptr && std::fflush(s.stream) != 0) s.failed = true;
            return !s.failed;
        case Impl::Kind::Memory:
            return true;
    }
    return !s.failed;
}

int64_t OutputSink::bytesWritten() const {
    return impl_->handed;
}

bool OutputSink::failed() const {
    return impl_->failed;
}

const std::string& OutputSink::contents() const {
    return impl_->memory;
}

}  // namespace vlfilter
