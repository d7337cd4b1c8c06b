// Where the filter's print data goes: standard output (a stdio stream), a spool file's
// descriptor, or memory. Every writer of the filter writes through one of these; a sink keeps
// its own error state, so a lost write fails the job however deep in a pass it happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vlfilter {

class OutputSink {
public:
    // Writes to a stdio stream the caller owns (standard output in the filter).
    static OutputSink toStream(FILE* stream);
    // Writes to a descriptor the caller owns, gathering writes in a buffer of its own.
    static OutputSink toDescriptor(int fd);
    // Keeps everything written in memory (tests, and passes that build a text first).
    static OutputSink toMemory();

    OutputSink(OutputSink&&) noexcept;
    OutputSink& operator=(OutputSink&&) noexcept;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;
    // Flushes what is still buffered; a failure there is kept in the error state only.
    ~OutputSink();

    // Writes size * count bytes as they are. False (and the error state set) when any were lost.
    bool write(const void* data, size_t size, size_t count);
    bool write(std::string_view bytes) { return write(bytes.data(), 1, bytes.size()); }
    // Writes a zero-terminated text without formatting it.
    bool print(const char* text);
    // Formats with the program's own format string (never a value as format) and writes it.
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Hands buffered bytes to the stream or descriptor. False when any write failed so far.
    bool flush();
    // The bytes handed to the sink so far, buffered ones included: the offset in a file written
    // from its start at which the next write lands.
    int64_t bytesWritten() const;
    // True once any write to this sink lost bytes.
    bool failed() const;
    // What a memory sink holds (empty for the others).
    const std::string& contents() const;

private:
    struct Impl;
    explicit OutputSink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vlfilter
