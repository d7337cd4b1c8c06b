// SPDX-License-Identifier: Apache-2.0
// The page index of a spooled PostScript document, built from its DSC comments in one pass:
// where the header ends, where the setup ends, where every page starts and where the trailer
// begins. The re-imposition passes copy the document's parts by these offsets.
#pragma once

#include <cstdint>

#include "filter/impose/page_offsets.hpp"
#include "filter/impose/spool_reader.hpp"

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
[[nodiscard]] IoStatus vSearchPositions(SpoolReader& input, DocumentIndex& index);

}  // namespace vlfilter
