// SPDX-License-Identifier: Apache-2.0
// Fuzzes the line readers: every byte of the input comes back exactly once, in order, in lines
// that end at a terminator, the end of the input or a full buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "bytewise_psgets.hpp"
#include "filter/io/line_reader.hpp"

namespace {

using namespace vlfilter;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The input as a read-only stream; aborts when it cannot be opened.
File memoryFile(const uint8_t* data, size_t size) {
    File f(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
    if (f == nullptr) std::abort();
    return f;
}

// The input as a regular file (in memory), which the job's reader reads by offset; aborts when
// it cannot be made.
File regularFile(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("psgets_fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    File f(::fdopen(fd, "rb"));
    if (f == nullptr || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    return f;
}

// Reads one line with fastNext and one with the bytewise rules from slow and aborts unless both
// give the same line (or both the end); returns whether a line was read.
template <typename Next>
bool sameNextLine(Next&& fastNext, FILE* slow, std::vector<char>& a, std::vector<char>& b) {
    size_t la = a.size(), lb = b.size();
    const bool ra = fastNext(a.data(), &la) != nullptr;
    const bool rb = bytewisePsgets(b.data(), &lb, slow) != nullptr;
    if (ra != rb || la != lb || std::memcmp(a.data(), b.data(), la + 1) != 0) std::abort();
    return ra;
}

// Reads the whole input with buffers of size bytes and checks the invariants of every line.
void checkReadAll(const uint8_t* data, size_t size, size_t bufferSize) {
    File f = memoryFile(data, size);
    std::vector<char> buffer(bufferSize);
    size_t offset = 0;
    for (;;) {
        size_t length = bufferSize;
        char* line = psgets(buffer.data(), &length, f.get());
        if (length >= bufferSize || buffer[length] != '\0') std::abort();
        if (line == nullptr) {
            if (length != 0) std::abort();
            break;
        }
        if (length == 0 || offset + length > size) std::abort();
        if (std::memcmp(buffer.data(), data + offset, length) != 0) std::abort();
        offset += length;
        const char last = buffer[length - 1];
        const bool terminated = last == '\n' || last == '\r';
        const bool full = length == bufferSize - 1;
        if (!terminated && !full && offset != size) std::abort();
        // A line feed ends a line, so one can only appear last, or right after a carriage return.
        for (size_t i = 0; i + 1 < length; ++i) {
            if (buffer[i] == '\n') std::abort();
            if (buffer[i] == '\r' && !(i + 2 == length && buffer[i + 1] == '\n')) std::abort();
        }
    }
    if (offset != size) std::abort();
}

// psgets on a stream with a stdio buffer of only a few bytes (so lines straddle refills) gives
// call for call what the bytewise rules give.
void checkAgainstBytewise(const uint8_t* data, size_t size, size_t bufferSize, size_t stdioSize) {
    File fast = memoryFile(data, size);
    File slow = memoryFile(data, size);
    std::vector<char> stdioBuffer(stdioSize);
    if (std::setvbuf(fast.get(), stdioBuffer.data(), _IOFBF, stdioSize) != 0) std::abort();
    std::vector<char> a(bufferSize), b(bufferSize);
    const auto next = [&](char* line, size_t* length) { return psgets(line, length, fast.get()); };
    while (sameNextLine(next, slow.get(), a, b)) {
    }
}

// The job's LineReader, taking pieces of chunkSize bytes from a stream or, by offset, from a
// regular file, gives call for call what the bytewise rules give; where it says where a line
// lies in the file, the file holds that line there.
void checkReaderAgainstBytewise(const uint8_t* data, size_t size, size_t bufferSize, size_t chunkSize, bool regular) {
    File fast = regular ? regularFile(data, size) : memoryFile(data, size);
    File slow = memoryFile(data, size);
    LineReader reader(fast.get(), chunkSize);
    std::vector<char> a(bufferSize), b(bufferSize);
    const auto next = [&](char* line, size_t* length) {
        char* got = reader.next(line, length);
        const LineReader::FileBytes place = reader.lastLineInFile();
        if (place.fd >= 0 && (place.offset < 0 || static_cast<size_t>(place.offset) + place.bytes.size() > size ||
                              place.bytes != std::string_view(line, *length) ||
                              std::memcmp(data + place.offset, place.bytes.data(), place.bytes.size()) != 0))
            std::abort();
        return got;
    };
    while (sameNextLine(next, slow.get(), a, b)) {
    }
    if (reader.failed() || reader.shrank()) std::abort();
}

// The same, taking runs of whole lines up to the next mark byte between lines: the runs hold no
// mark, and the lines read after them are those the bytewise rules give, so the runs ended where
// those rules end a line.
void checkRunsAgainstBytewise(const uint8_t* data, size_t size, size_t bufferSize, size_t chunkSize, char mark) {
    File fast = memoryFile(data, size);
    File slow = memoryFile(data, size);
    LineReader reader(fast.get(), chunkSize);
    std::vector<char> a(bufferSize), b(bufferSize);
    const auto next = [&](char* line, size_t* length) { return reader.next(line, length); };
    do {
        const std::string_view ahead = reader.buffered();
        const size_t run = reader.wholeLinesBefore(std::min(ahead.find(mark), ahead.size()), bufferSize);
        if (run > ahead.size() || ahead.substr(0, run).find(mark) != std::string_view::npos) std::abort();
        reader.skip(run);
        for (size_t done = 0; done < run;) {
            size_t lb = bufferSize;
            if (bytewisePsgets(b.data(), &lb, slow.get()) == nullptr || lb > run - done ||
                std::memcmp(b.data(), ahead.data() + done, lb) != 0)
                std::abort();
            done += lb;
        }
    } while (sameNextLine(next, slow.get(), a, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen needs at least one byte; the empty stream is a unit test
    checkReadAll(data, size, 4096);
    checkReadAll(data, size, 2 + data[0] % 16);
    checkAgainstBytewise(data, size, 2 + data[0] % 16, 1 + (data[0] >> 4) % 4);
    checkAgainstBytewise(data, size, 4096, 1 + data[size - 1] % 5);
    checkReaderAgainstBytewise(data, size, 2 + data[0] % 16, 1 + data[size - 1] % 19, false);
    checkReaderAgainstBytewise(data, size, 4096, LineReader::kDefaultChunkSize, false);
    checkReaderAgainstBytewise(data, size, 2 + data[0] % 16, 1 + data[size - 1] % 19, true);
    checkReaderAgainstBytewise(data, size, 4096, LineReader::kDefaultChunkSize, true);
    checkRunsAgainstBytewise(data, size, 2 + data[0] % 16, 1 + data[size - 1] % 19, static_cast<char>(data[0]));
    checkRunsAgainstBytewise(data, size, 4096, LineReader::kDefaultChunkSize, '%');
    return 0;
}
