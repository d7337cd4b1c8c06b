// SPDX-License-Identifier: Apache-2.0
// The page index of a spooled PostScript document, built from its DSC comments in one pass:
// where the header ends, where the setup ends, where every page starts and where the trailer
// begins. The re-imposition passes copy the document's parts by these offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/impose/page_offsets.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// The outcome of reading or writing a document part; a pass that gets anything but ok fails
// the job.
enum class IoStatus {
    ok,
    readFailed,   // the spool file could not be read (or ended before an indexed offset)
    writeFailed,  // the output lost bytes
    outOfMemory,  // the index could not be held
};

// The text of the job's ERROR: line for a failed status ("" for ok).
const char* ioStatusMessage(IoStatus status);

// A page's own box ("%%PageBoundingBox:"), kept for the pages whose box is wider than tall: those
// that may not fit a portrait cell as they lie.
struct WidePageBox {
    int page = 0;  // 0 up
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

// The document cut into five consecutive parts: header [0, headerEnd), prolog [headerEnd,
// setupEnd), setup tail [setupEnd, pageOffsets[0]), page i [pageOffsets[i], pageOffsets[i+1])
// and trailer [pageOffsets[pageCount], end of file).
struct DocumentIndex {
    int pageCount = 0;
    PageOffsets pageOffsets;  // pageCount + 1 entries once indexed
    int64_t headerEnd = 0;
    int64_t pagesCommentOffset = 0;  // the header's "%%Pages:" line, 0 when there is none
    int64_t setupEnd = 0;
    // What the document defines before its first page: its own "ESPshowpage" (a showpage
    // redirection), and all of the ESPrc, ESPrf, ESPrs and ESPwl helpers.
    bool definesEspShowpage = false;
    bool definesEspProcs = false;
    // The wide boxes of the pages that give one (the first box a page gives), in page order.
    std::vector<WidePageBox> widePageBoxes;
};

// Indexes the document that input holds, reading it once from its start. The page offsets grow
// with the pages found.
//
// DSC comments count only at the start of a line. Pages, the setup end, "%%BeginProlog" and the
// trailer count only outside embedded documents and files. Binary sections are data, as the job
// flow copied them: one with a "%%BeginBinary:" byte count is skipped by its count, with the rest
// of the line its data end in and the "%%EndBinary" line that follows; one without runs up to and
// including the next line that begins with "%%EndBinary". The PJL lines of the job envelope
// belong to the header. A "%%Trailer" or "%%EOF" comment ends the pages only when no page follows
// it; an End comment without its Begin is ignored; the header and the setup never end after the
// first page.
[[nodiscard]] IoStatus searchPagePositions(SpoolReader& input, DocumentIndex& index);

class IndexRules;

// Indexes a spool file while it is written, as the tap of the sink that writes it (see
// OutputSink::tapContent): it sees every byte of the content once, in order, in pieces of any
// size, and makes the index that searchPagePositions makes of the same bytes, so that the pass after
// need not read the file for it.
class PageIndexBuilder final : public ContentTap {
public:
    PageIndexBuilder();
    ~PageIndexBuilder() override;
    PageIndexBuilder(const PageIndexBuilder&) = delete;
    PageIndexBuilder& operator=(const PageIndexBuilder&) = delete;

    void take(const char* data, size_t size) noexcept override;
    // Ends the content and moves its index into index. False (index untouched) when memory ran
    // out on the way: whoever needs the index then reads the file for it.
    [[nodiscard]] bool finish(DocumentIndex& index);

private:
    // Where the bytes taken stand: at the start of a line, inside one (or right after its
    // carriage return, which a line feed may follow), passing over lines that count for nothing,
    // or over a binary section's data and the rest of the line its last byte is in.
    enum class Mode { lineStart, inLine, afterCarriageReturn, plainLines, binaryData, binaryLineRest, binaryLineEnd };

    // Consumes bytes from data[0] on in the current mode; returns how many.
    size_t step(const char* data, size_t size);
    void appendToLine(const char* data, size_t n);
    // The line is whole: its rules are applied.
    void endLine();
    // Binary data and the rest of its line are behind; the line after may be its end comment.
    void endBinary();

    DocumentIndex index_;
    std::unique_ptr<IndexRules> rules_;
    SpoolLine line_;
    Mode mode_ = Mode::lineStart;
    int64_t position_ = 0;          // content offset of the next byte
    int64_t binaryLeft_ = 0;        // data bytes still to pass over
    int previous_ = '\n';           // the byte before the next one (plainLines)
    bool uncountedBinary_ = false;  // inside a section that runs to its "%%EndBinary" line
    bool mayEndBinary_ = false;     // the next line ends a counted section if it is "%%EndBinary"
    bool failed_ = false;
};

}  // namespace vlfilter
