// SPDX-License-Identifier: Apache-2.0
// The filter's PostScript line readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "filter/io/exit_blanking.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Reads one line (ending in LF, CR LF or a lone CR) into buffer. On entry *length is the
// buffer's size; on return the number of bytes stored (zero bytes included), always followed by a
// terminating zero. Returns buffer, or null when nothing was stored at the end of the stream.
char* psgets(char* buffer, size_t* length, FILE* stream);

// Reads lines with psgets's rules from a stream of which it takes large pieces at a time, for
// the job's input: the stream must not be read otherwise while a reader reads it. Stops reading
// at the end of the stream or at a read error (failed() tells them apart).
//
// A regular file is read by offset (pread) from where its stream stands, so that every byte the
// reader holds is known to lie at a place in the file and can be moved from there by the kernel;
// other streams are read with fread. Both go into one buffer of the reader's own, reused piece
// after piece, so that what is scanned stays in the processor's cache.
class LineReader {
public:
    static constexpr size_t kDefaultChunkSize = 256 * 1024;

    explicit LineReader(FILE* stream, size_t chunkSize = kDefaultChunkSize);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, as psgets(buffer, length, stream) would give it.
    char* next(char* buffer, size_t* length);

    // The bytes taken from the stream that next() has not handed out yet; the next line starts
    // at the first of them. They stay readable for kByteScanSlack bytes past their end.
    std::string_view buffered() const { return {data_.data() + begin_, end_ - begin_}; }
    // The length of the whole lines, as next() with a buffer of lineSize bytes cuts them, at the
    // start of buffered() that end before the line holding its byte limit; with limit its size,
    // the lines that are sure to end inside it (a carriage return last may yet take a line feed).
    size_t wholeLinesBefore(size_t limit, size_t lineSize) const;
    // Hands out n buffered bytes without copying them: the length of lines wholeLinesBefore gave.
    void skip(size_t n) { begin_ += std::min(n, end_ - begin_); }

    // Bytes the reader holds as they lie in the job file: its descriptor, the offset of the
    // first of them, and the bytes; fd is -1 where the reader does not know where they lie (a
    // stream that is not a regular file read from a known offset).
    struct FileBytes {
        int fd = -1;
        int64_t offset = -1;
        std::string_view bytes;
    };
    // buffered() as it lies in the file.
    FileBytes bufferedInFile() const;
    // The last line next() handed out as it lies in the file, when it came whole from the piece
    // the reader holds now (fd -1 otherwise); the bytes stay valid until the reader reads on.
    FileBytes lastLineInFile() const { return lastLine_; }

    // What copySectionTo copied: whether all count bytes were there, and how many lines of the
    // data begin with "%%Page:" (pages, should the data not be a section after all).
    struct SectionCopy {
        bool whole = true;
        uint64_t pageLines = 0;
    };
    // Copies the data of a binary section to out as they are, whatever they hold: the next count
    // bytes of the stream (fewer at its end), then the rest of the line that the last of them is
    // in, so that the next line read starts where a line starts. A lost write shows in out.
    // With blanker, the bytes go through it (and it is finished at the end).
    SectionCopy copySectionTo(OutputSink& out, uint64_t count, UniversalExitBlanker* blanker = nullptr);

    // Why reading stopped before the end: a read error, or a regular file that ended before the
    // size it had when reading began (it shrank under the reader).
    bool failed() const { return failed_; }
    bool shrank() const { return shrank_; }

private:
    // Takes the next piece of the stream; false at its end (or a read error).
    bool fill();
    // Reads the next piece of a regular file at its offset; the number of bytes read.
    size_t readPieceAt();

    FILE* stream_;
    size_t chunkSize_;
    std::vector<char> data_;  // the pieces read; made when the first is read
    size_t begin_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool shrank_ = false;
    // A regular file read by offset: its descriptor (the stream's) and its size when reading
    // began.
    bool positioned_ = false;
    int fd_ = -1;
    int64_t fileSize_ = 0;
    // The file offset of data_[0] (-1 where unknown), and of the next piece.
    int64_t pieceOffset_ = -1;
    int64_t nextOffset_ = -1;
    unsigned long fills_ = 0;  // pieces taken, to tell whether a line came from one
    FileBytes lastLine_;
    std::string lineCopy_;  // a last line that came from two pieces
};

}  // namespace vlfilter
