// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/document_writers.hpp"

#include <climits>
#include <cstdio>

#include "filter/io/debug_message.hpp"

namespace vlfilter {

namespace {

constexpr const char* kHeaderError = "[Filter] - <FATAL> I/O error in header\n";
constexpr const char* kPrologError = "[Filter] - <FATAL> I/O error in prolog\n";
// The setup part reports as "prologue" and the prolog part as "prolog", so the two messages differ
// by two letters only.
constexpr const char* kSetupError = "[Filter] - <FATAL> I/O error in prologue\n";
constexpr const char* kSeekPageError = "[Filter] - <FATAL> I/O error seeking page \n";
constexpr const char* kPageBodyError = "[Filter] - <FATAL> I/O error writing page \n";

// The label that stands for one whose parentheses do not close on its line.
constexpr std::string_view kUnreadableLabel = "?";

// The pieces of the guards (see the header).
constexpr const char* kRedirectShowpage = "userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n";
// Kept once: a document that already routes setpagedevice (one the filter wrote before) keeps
// the real operator under VLsetpagedevice, rather than a route to itself.
constexpr const char* kRouteSetpagedevice =
    "userdict/VLsetpagedevice known not{userdict/VLsetpagedevice/setpagedevice load put}if\n"
    "userdict/setpagedevice{VLsetpagedevice}put\n";
// Sets the route again without saving the operator a second time: whatever the prolog or setup
// left under userdict/setpagedevice is replaced, while VLsetpagedevice keeps what was stored
// before the prolog.
constexpr const char* kRerouteSetpagedevice = "userdict/setpagedevice{VLsetpagedevice}put\n";
// Within a guarded page, a routed setpagedevice just pops its dictionary, and showpage and
// ESPshowpage do nothing. These puts change userdict, so a restore to the save taken before them
// brings the real operators back.
constexpr const char* kPageGuard =
    "userdict/VLsetpagedevice{pop}put userdict/showpage{}put userdict/ESPshowpage{}put\n";
constexpr const char* kRestoreShowpage = "userdict/showpage/ESPshowpage load put\n";
// PostScript runs save before put, so the snapshot predates the ESPsave entry and a restore
// removes that entry too.
constexpr const char* kPageSave = "userdict/ESPsave save put\n";

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool isLineEnd(int c) {
    return c == '\n' || c == '\r';
}

// The result of a copy: what failed, the input or the output.
IoStatus copyStatus(bool copied, const SpoolReader& input, const OutputSink& output) {
    // A failed copy counts as a write failure only when the output alone has failed. If both sides
    // failed, or neither recorded a failure, the result is readFailed.
    if (copied) return IoStatus::ok;
    return output.failed() && !input.failed() ? IoStatus::writeFailed : IoStatus::readFailed;
}

// Copies whole lines up to end; a part that does not end with a line end (the file's last line
// had none) gets one, so that what the pass writes next is not glued to the document's text.
IoStatus copyPart(int64_t end, SpoolReader& input, OutputSink& output) {
    // Starts as a line end, so a copy that leaves it untouched adds no newline.
    int last = '\n';
    const bool copied = input.copyWholeLinesTo(end, output, &last);
    if (copied && !isLineEnd(last) && !output.write("\n")) return IoStatus::writeFailed;
    return copyStatus(copied, input, output);
}

IoStatus writeText(OutputSink& output, const char* text) {
    return output.print(text) ? IoStatus::ok : IoStatus::writeFailed;
}

// Reports a failed status with the part's diagnostic.
IoStatus reported(IoStatus status, const char* message) {
    // Hands the status through unchanged, so callers can wrap the value they return.
    if (status != IoStatus::ok) vDebugMessage("%s", message);
    return status;
}

// A page needs its own offset and the one after it, which marks where its body ends: page 2 of a
// three-page document needs pageOffsets[3], so four entries. Testing page >= 0 first keeps the
// cast to size_t from wrapping.
bool validPage(int page, const DocumentIndex& index) {
    return page >= 0 && page < index.pageCount && static_cast<size_t>(page) + 1 < index.pageOffsets.size();
}

}  // namespace

PageInfo pstCreatePageInfo() {
    return PageInfo{};
}

// Unlike copyPart, neither completes an unfinished last line nor logs a failure; copyHeader
// reports for it.
IoStatus copyLinesUpTo(int64_t endOffset, SpoolReader& input, OutputSink& output) {
    int last = '\n';
    return copyStatus(input.copyWholeLinesTo(endOffset, output, &last), input, output);
}

// Leaves the reader at the header's end. copyProlog and copySetup do not seek but copy on from
// where the reader stands, so the three must run in this order on the same reader. A
// pagesCommentOffset of 0 means there is no page count line to replace, and the header is copied
// as it is.
IoStatus copyHeader(int pagesToAnnounce, SpoolReader& input, OutputSink& output, const DocumentIndex& index) {
    input.seek(0);
    if (index.pagesCommentOffset != 0) {
        IoStatus status = copyLinesUpTo(index.pagesCommentOffset, input, output);
        // Drops the document's own count line, since the new one takes its place; without this the
        // header would carry both.
        if (status == IoStatus::ok && !input.skipLine()) status = IoStatus::readFailed;
        if (status == IoStatus::ok && !output.printf("%%%%Pages: %d 0\n", pagesToAnnounce))
            status = IoStatus::writeFailed;
        if (status != IoStatus::ok) return reported(status, kHeaderError);
    }
    return reported(copyPart(index.headerEnd, input, output), kHeaderError);
}

// Copies from the reader's position to setupEnd, which is also where the part that copySetup
// writes begins.
IoStatus copyProlog(const DocumentIndex& index, SpoolReader& input, OutputSink& output) {
    return reported(copyPart(index.setupEnd, input, output), kPrologError);
}

IoStatus copySetup(const DocumentIndex& index, SpoolReader& input, OutputSink& output) {
    if (index.pageOffsets.empty()) return IoStatus::ok;
    return reported(copyPart(index.pageOffsets[0], input, output), kSetupError);
}

// The label is taken from the comment's first 4095 bytes.
IoStatus seekPageLabel(int page, SpoolReader& input, const DocumentIndex& index, std::string& label) {
    // Cleared first, so a failed seek never leaves the previous page's label behind. On success
    // the reader stands just after the "%%Page:" line, where copyPageBody expects it.
    label.clear();
    SpoolLine line;
    if (!validPage(page, index) || !input.seek(index.pageOffsets[static_cast<size_t>(page)]) || !input.readLine(line) ||
        !line.startsWith("%%Page:"))
        return reported(IoStatus::readFailed, kSeekPageError);

    const std::string_view text = line.text();
    // Seven characters is the length of "%%Page:".
    size_t i = 7;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    const size_t begin = i;
    if (i < text.size() && text[i] == '(') {
        // Counts nested parentheses so that a label may contain blanks and pairs of its own: for
        // "(a(b)c) 3" the count runs 1, 2, 1, 0 and the label is "(a(b)c)".
        int open = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == '(') ++open;
            if (text[i] == ')' && --open == 0) break;
        }
        // An unclosed label does not fail the page: it is logged, replaced, and the body can still
        // be copied.
        if (i == text.size()) {
            vDebugMessage("%s", kBadPageLabelMessage);
            label = kUnreadableLabel;
            return IoStatus::ok;
        }
        label.assign(text.substr(begin, i + 1 - begin));
    } else {
        while (i < text.size() && !isWhiteSpace(text[i])) ++i;
        // A plain label ends at the first white space, so "%%Page: iv 4" gives "iv"; a comment
        // with nothing after the colon gives an empty label.
        label.assign(text.substr(begin, i - begin));
    }
    return IoStatus::ok;
}

// ordinal holds the number of the last page written, so a caller starting at 0 gets page 1 first.
// It advances even when the write fails.
IoStatus writePageLabel(std::string_view label, int& ordinal, OutputSink& output) {
    // The counter stops at INT_MAX rather than overflow.
    const int number = ordinal < INT_MAX ? ordinal + 1 : INT_MAX;
    char tail[32];
    std::snprintf(tail, sizeof tail, " %d\n", number);
    const bool written = output.write("%%Page: ") && output.write(label) && output.write(tail);
    ordinal = number;
    return written ? IoStatus::ok : IoStatus::writeFailed;
}

// Does not seek: seekPageLabel must have run for the same page on this reader, with no other read
// between, or the wrong bytes are copied.
IoStatus copyPageBody(int page, const DocumentIndex& index, SpoolReader& input, OutputSink& output) {
    if (!validPage(page, index)) return reported(IoStatus::readFailed, kPageBodyError);
    return reported(copyPart(index.pageOffsets[static_cast<size_t>(page) + 1], input, output), kPageBodyError);
}

// A page whose label cannot be read uses up no ordinal, because the first failure skips the later
// steps.
IoStatus copyPage(int page, SpoolReader& input, OutputSink& output, const DocumentIndex& index, int& ordinal) {
    std::string label;
    IoStatus status = seekPageLabel(page, input, index, label);
    if (status == IoStatus::ok) status = writePageLabel(label, ordinal, output);
    if (status == IoStatus::ok) status = copyPageBody(page, index, input, output);
    return status;
}

// Blank pages share the ordinal with the document's pages, so the numbering runs on without gaps.
IoStatus writeEmptyBookletPage(OutputSink& output, int& ordinal) {
    const int number = ordinal < INT_MAX ? ordinal + 1 : INT_MAX;
    ordinal = number;
    return output.printf("%%%%Page: * %d\nshowpage\n", number) ? IoStatus::ok : IoStatus::writeFailed;
}

// The last page offset is the end of the last page and so the start of the trailer. A failure here
// is returned without a log message.
IoStatus copyTrailer(SpoolReader& input, OutputSink& output, const DocumentIndex& index) {
    if (index.pageOffsets.empty()) return IoStatus::ok;
    input.seek(index.pageOffsets.back());
    int last = '\n';
    return copyStatus(input.copyToEnd(output, &last), input, output);
}

IoStatus writeUserDictEsps(OutputSink& output) {
    for (const char* line : USER_DICT_ESPs)
        if (!output.print(line)) return IoStatus::writeFailed;
    return IoStatus::ok;
}

// Helpers and the showpage redirection are requested only where the document does not define them
// itself, so its own definitions are not overwritten.
PageGuards pageGuardsFor(UpstreamFilter filterType, const DocumentIndex& index) {
    if (filterType == UpstreamFilter::Cgpdftops || filterType == UpstreamFilter::Pictwpstops) return {};
    return {.active = true, .redirectShowpage = !index.definesEspShowpage, .addEspHelpers = !index.definesEspProcs};
}

IoStatus writeGuardsBeforeProlog(const PageGuards& guards, OutputSink& output) {
    if (!guards.active) return IoStatus::ok;
    if (guards.redirectShowpage && writeText(output, kRedirectShowpage) != IoStatus::ok) return IoStatus::writeFailed;
    return writeText(output, kRouteSetpagedevice);
}

IoStatus writeGuardsAfterProlog(const PageGuards& guards, OutputSink& output) {
    if (!guards.active || !guards.addEspHelpers) return IoStatus::ok;
    for (size_t i = 0; i < kEspHelperLines; ++i)
        if (!output.print(USER_DICT_ESPs[i])) return IoStatus::writeFailed;
    return IoStatus::ok;
}

IoStatus writeGuardsAfterSetup(const PageGuards& guards, OutputSink& output) {
    return guards.active ? writeText(output, kRerouteSetpagedevice) : IoStatus::ok;
}

// The save has to come before the guard; put the other way round, a restore would leave the page
// operators disabled for the rest of the job.
IoStatus writeGuardedPageSave(const PageGuards& guards, OutputSink& output) {
    if (writeText(output, kPageSave) != IoStatus::ok) return IoStatus::writeFailed;
    return guards.active ? writeText(output, kPageGuard) : IoStatus::ok;
}

// Tests the same condition as the redirection before the prolog, so showpage is put back only
// where it was moved away.
IoStatus writeGuardsBeforeTrailer(const PageGuards& guards, OutputSink& output) {
    return guards.active && guards.redirectShowpage ? writeText(output, kRestoreShowpage) : IoStatus::ok;
}

IoStatus writeBlankSheet(OutputSink& output, const PageGuards& guards) {
    output.countSheet();
    if (writeGuardedPageSave(guards, output) != IoStatus::ok) return IoStatus::writeFailed;
    // Starts at 1 because the guarded page save above stands in for the first entry.
    for (size_t i = 1; i < EMPTY_PAGE_WITH_NUP.size(); ++i)
        if (!output.print(EMPTY_PAGE_WITH_NUP[i])) return IoStatus::writeFailed;
    return IoStatus::ok;
}

}  // namespace vlfilter
