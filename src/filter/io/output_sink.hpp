// SPDX-License-Identifier: Apache-2.0
// Where the filter's print data goes: standard output (a stdio stream), a spool file's
// descriptor, or memory. Every writer of the filter writes through one of these; a sink keeps
// its own error state, so a lost write fails the job however deep in a pass it happened.
//
// Bytes that go out as they stand in a file (the job file, a spool file) are handed over as
// "these bytes of this file"; the sink decides how they move: spliced from the page cache into
// a pipe, copied inside the kernel to a regular file or a socket, and read and written where
// the kernel refuses those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vlfilter {

struct SpoolFile;

// Sees every byte a sink hands on, in the order they make the output, as it is handed over:
// whatever reads the output later can learn of it now, while its bytes are at hand.
class ContentTap {
public:
    virtual ~ContentTap() = default;
    // The next size bytes of the output (valid for this call only).
    virtual void take(const char* data, size_t size) noexcept = 0;
};

class OutputSink {
public:
    // Writes to a stdio stream the caller owns (standard output in the filter), gathering writes
    // in a buffer of its own. A stream that is a pipe is asked for a larger pipe buffer.
    static OutputSink toStream(FILE* stream);
    // Writes to a descriptor the caller owns, gathering writes in a buffer of its own. A pipe is
    // asked for a larger pipe buffer.
    static OutputSink toDescriptor(int fd);
    // Writes spool file A of a job, which the caller owns and keeps while the sink lives: long
    // runs of a job file are not copied into it but noted as pieces of its content (see
    // SpoolFile); every read of the file goes through its pieces.
    static OutputSink toSpoolFile(SpoolFile& file);
    // Hands every byte written from now on to tap as well (null: to none). The tap must outlive
    // the sink's writes.
    void tapContent(ContentTap* tap);
    // Keeps everything written in memory (tests, and passes that build a text first).
    static OutputSink toMemory();

    OutputSink(OutputSink&&) noexcept;
    OutputSink& operator=(OutputSink&&) noexcept;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;
    // Flushes what is still buffered; a failure there is kept in the error state only.
    ~OutputSink();

    // Writes size * count bytes as they are. False (and the error state set) when any were lost;
    // a buffered write that is lost later shows in flush() and failed().
    bool write(const void* data, size_t size, size_t count) {
        // The common case, a line that fits the buffer, is a copy; everything else (nothing to
        // write, a full buffer, a failed or memory sink) goes the long way.
        size_t total = 0;
        if (!__builtin_mul_overflow(size, count, &total) && total - 1 < capacity_ - used_) {
            copyBytes(buffer_ + used_, data, total);
            used_ += total;
            return true;
        }
        return writeSlow(data, size, count);
    }
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size(), 1); }
    // Writes a zero-terminated text without formatting it.
    bool print(const char* text) { return write(text, std::strlen(text), 1); }
    // Writes the bytes of the open file fd from offset, as they stand there now; bytes is the
    // caller's view of them, valid for this call only. Large runs are moved from the file
    // without passing through this process; short ones are copied from bytes. The file must not
    // change until the sink is flushed.
    bool writeFileBytes(int fd, int64_t offset, std::string_view bytes);
    // Says that the next writes may repeat bytes of the file fd from offset (bytes is the
    // caller's view of them, valid until the next call of either): a write of them right after
    // the file bytes the sink is still to move joins those instead of being copied.
    void noteFileBytesAhead(int fd, int64_t offset, std::string_view bytes);
    void clearFileBytesAhead();
    // Lets go of the file fd before its owner closes it: file bytes of it that the sink still
    // holds go out now. False when any write failed so far.
    bool releaseFile(int fd);

    // Formats with the program's own format string (never a value as format) and writes it.
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Hands buffered bytes to the stream or descriptor. False when any write failed so far.
    bool flush();
    // The bytes handed to the sink so far, buffered ones included: the offset in a file written
    // from its start at which the next write lands.
    int64_t bytesWritten() const;
    // True once any write to this sink lost bytes.
    bool failed() const;
    // The last byte handed to the sink (0 to 255), or -1 when none was.
    int lastByte() const;
    // What a memory sink holds (empty for the others).
    const std::string& contents() const;

    // Page accounting: the writer that ends a sheet of print data (its "showpage") counts it
    // here, so whoever reports the job's sheets learns how many went out through this sink.
    void countSheet() { ++sheets_; }
    long sheets() const { return sheets_; }

private:
    struct Impl;
    explicit OutputSink(std::unique_ptr<Impl> impl);
    bool writeSlow(const void* data, size_t size, size_t count);
    // The C library's memcpy, out of line: inlined into a caller that bounds the size (a line of
    // at most 4095 bytes), the compiler's own expansion is a slow string instruction.
    static void copyBytes(char* to, const void* from, size_t n);
    // Hands the buffer, then the file bytes still to move, to the stream or descriptor; false
    // when that lost bytes.
    bool drain();
    // Hands the buffered bytes that the tap has not seen to it.
    void tapBuffered();
    // Marks the sink failed: every later write takes the long way and reports it.
    void fail();
    // Sets how much of the buffer the inlined write may fill: none while file bytes wait behind
    // the buffer or may be repeated, so that such writes take the long way.
    void relock();
    // Adds n bytes of fd at offset (held at data) to the file bytes at the end of the output
    // when they follow them there (moving a long run on); false when they do not.
    bool joinFileBytes(int fd, int64_t offset, const char* data, size_t n);

    std::unique_ptr<Impl> impl_;
    // The gathering buffer (none for memory sinks, and none once the sink failed, so that every
    // write after a failure takes the long way and reports it).
    char* buffer_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
    long sheets_ = 0;
};

}  // namespace vlfilter
