// SPDX-License-Identifier: Apache-2.0
// Reading a spooled PostScript document line by line at 64-bit offsets, for the page index and
// the document writers. Lines end as psgets ends them (a line feed, a carriage return with the
// line feed after it, or a lone carriage return); a line longer than the index needs is still
// read as one line, so text past its first 4095 bytes never counts as the start of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/io/output_sink.hpp"
#include "filter/io/spool_files.hpp"
#include "platform/cf/unique_fd.hpp"

namespace vlfilter {

// The most bytes of a line that the index and the page label look at, as in a 4096-byte
// line buffer with its terminating zero.
inline constexpr size_t kLineHeadSize = 4095;

// One line as read: where it starts, its whole length with its end-of-line bytes, and its
// first bytes (at most kLineHeadSize).
struct SpoolLine {
    int64_t start = 0;
    int64_t length = 0;
    size_t headLength = 0;
    char head[kLineHeadSize + 1] = {};

    std::string_view text() const { return {head, headLength}; }
    // True when the line's first bytes are prefix.
    bool startsWith(std::string_view prefix) const { return text().substr(0, prefix.size()) == prefix; }
};

// A spool file open for reading: an owned descriptor with a read buffer of its own, read at
// offsets of its own in reads that grow while the reading goes on in order. A spool file made
// of pieces (see SpoolFile) is read through them, as the content they make. Move-only.
class SpoolReader {
public:
    // Opens path for reading; only a regular file is read (no FIFO, device or symlink).
    // Check isOpen().
    static SpoolReader open(const std::string& path);
    // Reads a spool file of the job through a descriptor of its own (the file has no name).
    // Check isOpen().
    static SpoolReader open(const SpoolFile& file);
    explicit SpoolReader(cf::UniqueFd fd);
    SpoolReader(SpoolReader&& other) noexcept;
    SpoolReader& operator=(SpoolReader&& other) noexcept;
    ~SpoolReader();
    SpoolReader(const SpoolReader&) = delete;
    SpoolReader& operator=(const SpoolReader&) = delete;

    bool isOpen() const { return static_cast<bool>(fd_); }
    // True once a read of the descriptor failed.
    bool failed() const { return failed_; }

    // The offset of the next byte to be read.
    int64_t tell() const { return position_; }
    // Makes offset the next byte to be read. False for a negative offset.
    bool seek(int64_t offset);
    // The file's size in bytes (-1 when it cannot be had).
    int64_t size() const;

    // Reads the line at the current position. False at the end of the file or on a read error
    // (see failed()).
    bool readLine(SpoolLine& line);
    // Reads and drops the line at the current position; false as readLine.
    bool skipLine();
    // From the start of a line, goes on to the start of the next line (this one included) whose
    // first byte is first, without reading the lines before it; false at the end of the file or
    // on a read error (see failed()).
    bool skipToLineStartingWith(char first);

    // Copies bytes from the current position up to end, then on to the end of the line that end
    // falls in, so that only whole lines are copied. Succeeds at once when the position is at or
    // past end. *lastByte receives the last byte copied (unchanged when none was). False when
    // the file ends first, a read fails or the output loses bytes.
    bool copyWholeLinesTo(int64_t end, OutputSink& out, int* lastByte);
    // Copies everything from the current position to the end of the file.
    bool copyToEnd(OutputSink& out, int* lastByte);

private:
    // Makes at least one byte available at the read point; false at the end or on an error.
    bool fill();
    size_t available() const { return end_ - next_; }
    void consume(size_t n) {
        next_ += n;
        position_ += static_cast<int64_t>(n);
    }
    // Hands the next n bytes to out as bytes of the file, and goes past them.
    bool emit(size_t n, OutputSink& out);
    // Copies the rest of the line whose bytes up to last were already copied.
    bool finishLine(int last, OutputSink& out, int* lastByte);
    // Where the content byte at offset at lies (the reader's own descriptor for the file's own
    // bytes).
    SpoolPlace placeOf(int64_t at) const;
    // Lets out go of the descriptors this reader's bytes came from.
    bool release(OutputSink& out) const;

    cf::UniqueFd fd_;
    std::vector<char> buffer_;    // the window's bytes; made at the first read
    const char* data_ = nullptr;  // the window: buffer_
    size_t next_ = 0;             // read point in data_
    size_t end_ = 0;              // end of valid bytes in data_
    int64_t position_ = 0;
    int64_t bufferStart_ = 0;  // file offset of data_[0]
    size_t readSize_ = 0;      // bytes the next window takes (the largest after the start)
    bool failed_ = false;
    // The spool file whose content is made of pieces (null for a file that holds it all).
    const SpoolFile* layout_ = nullptr;
    // Where data_[0] lies: its descriptor and the offset there.
    int windowFd_ = -1;
    int64_t windowStart_ = 0;
};

}  // namespace vlfilter
