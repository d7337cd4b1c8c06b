// SPDX-License-Identifier: Apache-2.0
// Fuzzes the line readers: every byte of the input comes back exactly once, in order, in lines
// that end at a terminator, the end of the input or a full buffer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "bytewise_psgets.hpp"
#include "filter/io/line_reader.hpp"

namespace {

using namespace vlfilter;

// Reads the whole input with buffers of size bytes and checks the invariants of every line.
void checkReadAll(const uint8_t* data, size_t size, size_t bufferSize) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) std::abort();
    std::vector<char> buffer(bufferSize);
    size_t offset = 0;
    for (;;) {
        size_t length = bufferSize;
        char* line = psgets(buffer.data(), &length, f);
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
    std::fclose(f);
}

// psgets on a stream with a stdio buffer of only a few bytes (so lines straddle refills) gives
// call for call what the bytewise rules give.
void checkAgainstBytewise(const uint8_t* data, size_t size, size_t bufferSize, size_t stdioSize) {
    FILE* fast = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    FILE* slow = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    std::vector<char> stdioBuffer(stdioSize);
    if (fast == nullptr || slow == nullptr || std::setvbuf(fast, stdioBuffer.data(), _IOFBF, stdioSize) != 0)
        std::abort();
    std::vector<char> a(bufferSize), b(bufferSize);
    for (;;) {
        size_t la = bufferSize, lb = bufferSize;
        const bool ra = psgets(a.data(), &la, fast) != nullptr;
        const bool rb = bytewisePsgets(b.data(), &lb, slow) != nullptr;
        if (ra != rb || la != lb || std::memcmp(a.data(), b.data(), la + 1) != 0) std::abort();
        if (!ra) break;
    }
    std::fclose(fast);
    std::fclose(slow);
}

// The job's LineReader, taking pieces of chunkSize bytes, gives call for call what the bytewise
// rules give.
void checkReaderAgainstBytewise(const uint8_t* data, size_t size, size_t bufferSize, size_t chunkSize) {
    FILE* fast = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    FILE* slow = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (fast == nullptr || slow == nullptr) std::abort();
    {
        LineReader reader(fast, chunkSize);
        std::vector<char> a(bufferSize), b(bufferSize);
        for (;;) {
            size_t la = bufferSize, lb = bufferSize;
            const bool ra = reader.next(a.data(), &la) != nullptr;
            const bool rb = bytewisePsgets(b.data(), &lb, slow) != nullptr;
            if (ra != rb || la != lb || std::memcmp(a.data(), b.data(), la + 1) != 0) std::abort();
            if (!ra) break;
        }
    }
    std::fclose(fast);
    std::fclose(slow);
}

// The same, taking runs of whole lines up to the next mark byte between lines: the runs hold no
// mark, and the lines read after them are those the bytewise rules give, so the runs ended where
// those rules end a line.
void checkRunsAgainstBytewise(const uint8_t* data, size_t size, size_t bufferSize, size_t chunkSize, char mark) {
    FILE* fast = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    FILE* slow = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (fast == nullptr || slow == nullptr) std::abort();
    {
        LineReader reader(fast, chunkSize);
        std::vector<char> a(bufferSize), b(bufferSize);
        for (;;) {
            const std::string_view ahead = reader.buffered();
            const size_t run = reader.wholeLinesBefore(std::min(ahead.find(mark), ahead.size()), bufferSize);
            if (run > ahead.size() || ahead.substr(0, run).find(mark) != std::string_view::npos) std::abort();
            reader.skip(run);
            for (size_t done = 0; done < run;) {
                size_t lb = bufferSize;
                if (bytewisePsgets(b.data(), &lb, slow) == nullptr || lb > run - done ||
                    std::memcmp(b.data(), ahead.data() + done, lb) != 0)
                    std::abort();
                done += lb;
            }
            size_t la = bufferSize, lb = bufferSize;
            const bool ra = reader.next(a.data(), &la) != nullptr;
            const bool rb = bytewisePsgets(b.data(), &lb, slow) != nullptr;
            if (ra != rb || la != lb || std::memcmp(a.data(), b.data(), la + 1) != 0) std::abort();
            if (!ra) break;
        }
    }
    std::fclose(fast);
    std::fclose(slow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen needs at least one byte; the empty stream is a unit test
    checkReadAll(data, size, 4096);
    checkReadAll(data, size, 2 + data[0] % 16);
    checkAgainstBytewise(data, size, 2 + data[0] % 16, 1 + (data[0] >> 4) % 4);
    checkAgainstBytewise(data, size, 4096, 1 + data[size - 1] % 5);
    checkReaderAgainstBytewise(data, size, 2 + data[0] % 16, 1 + data[size - 1] % 19);
    checkReaderAgainstBytewise(data, size, 4096, LineReader::kDefaultChunkSize);
    checkRunsAgainstBytewise(data, size, 2 + data[0] % 16, 1 + data[size - 1] % 19, static_cast<char>(data[0]));
    checkRunsAgainstBytewise(data, size, 4096, LineReader::kDefaultChunkSize, '%');
    return 0;
}
