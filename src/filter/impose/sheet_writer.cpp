// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/sheet_writer.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "filter/core/upstream_form.hpp"
#include "filter/impose/paper_geometry.hpp"
#include "filter/sheets/page_device.hpp"

namespace vlfilter {

namespace {

// Writes the parts of a re-imposed PostScript document around the page bodies copied from the
// indexed spool file. The free functions work out paper, turns and sheet ends; SheetWriter sends
// everything to one sink in the order header, prolog, setup, pages, trailer. Each page is its
// comment, save, body, restore and sheet end. The first failure is kept in status_, and the steps
// after it write no more output, so callers may check once at the end. The guards chosen at
// construction are shared by the prolog, setup, page save, blank sheet and trailer steps.
constexpr const char* kPictwpstopsShowpageBack = "userdict/showpage/ESPshowpage load put\n";

}  // namespace

// The values are passed on unchecked; paperProblem tells whether they leave anything to print on.
SheetPaper readSheetPaper(const JobInputs& ctx) {
    SheetPaper paper;
    vGetPaperSize(ctx.ppd.get(), ctx.options, paper.size);
    vGetPaperMargin(ctx.ppd.get(), ctx.options, paper.margin);
    return paper;
}

// Null means the paper can be used. The size is tested first, so a missing size is not reported as
// a margin fault. A width of 595 with margins of 298 leaves 595 - 596 = -1 and is refused.
const char* paperProblem(const SheetPaper& paper) {
    if (paper.size[0] <= 0 || paper.size[1] <= 0) return "page width and height must be set";
    const double printableWidth = static_cast<double>(paper.size[0]) - 2.0 * paper.margin[0];
    const double printableLength = static_cast<double>(paper.size[1]) - 2.0 * paper.margin[1];
    if (printableWidth <= 0 || printableLength <= 0) return "paper margins are too large";
    return nullptr;
}

// Text beyond 255 characters is cut off. vsnprintf returns the length the whole text needs, so
// without the min the string would be read past the buffer. A formatting error gives an empty
// string.
std::string formatted(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return length < 0 ? std::string() : std::string(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// The sheet is counted before the write, so it counts even when the write fails. The gsave pair
// keeps the move and turn for ESPwl away from ESPshowpage.
bool bWriteSheetEnd(OutputSink& out, float x, float y, int angle) {
    out.countSheet();
    return out.printf("gsave\n%.1f %.1f translate %d rotate\nESPwl\ngrestore\nESPshowpage\n", x, y, angle);
}

bool bWriteMediaPair(const JobInputs& ctx, SheetKind sheetKind, OutputSink& out) {
    return WritePS_MediaPosition_BottomHalf(ctx.options, sheetKind, out) &&
           WritePS_MediaType_InsertPage_BottomHalf(ctx.options, sheetKind, ctx.ppd.get(), out);
}

// Upstream turned a landscape page onto the portrait sheet by +90 degrees ("W 0 translate 90
// rotate") or -90 degrees ("0 L translate -90 rotate"); the inverse makes the body draw the
// landscape page upright in a frame of L x W. The rotation turns the page in the body's own
// portrait frame, so it follows the turn back.
BodyFrame bodyFrameFor(const JobContext& ctx, UpstreamTurn pageTurn) {
    BodyFrame frame;
    // For these documents neither the page turn nor rotate180 is applied.
    if (bMacUpstreamForm(ctx.filterType)) return frame;
    std::string opening;
    if (pageTurn != UpstreamTurn::None) {
        const SheetPaper paper = readSheetPaper(ctx);
        char line[96];
        // On 612 x 792 paper the upstream turn takes (x, y) to (612 - y, x); "0 612 translate -90
        // rotate" in front of it brings that back to (x, y).
        if (pageTurn == UpstreamTurn::Landscape)
            std::snprintf(line, sizeof line, "%.1f %.1f translate %d rotate\n", 0.0, paper.width(), -90);
        else
            std::snprintf(line, sizeof line, "%.1f %.1f translate %d rotate\n", paper.length(), 0.0, 90);
        opening += line;
    }
    if (ctx.options.rotate180) opening += kSheetPageRotation;
    // Opening and closing are set together or not at all, so gsave and grestore stay balanced.
    if (opening.empty()) return frame;
    frame.opening = "gsave\n" + opening;
    frame.closing = "grestore\n";
    return frame;
}

// The two landscape turns lie 180 degrees apart, and so do their results: None against Half on an
// unturned layout, Plus90 against Minus90 on a turned one.
SheetTurn sheetTurnFor(bool turnedLayout, UpstreamTurn pageTurn) {
    switch (pageTurn) {
        case UpstreamTurn::Landscape:
            return turnedLayout ? SheetTurn::Plus90 : SheetTurn::None;
        case UpstreamTurn::ReverseLandscape:
            return turnedLayout ? SheetTurn::Minus90 : SheetTurn::Half;
        case UpstreamTurn::None:
            break;
    }
    return turnedLayout ? SheetTurn::Minus90 : SheetTurn::None;
}

// The turned drawing stays in the rectangle from 0 0 to across, along. On 612 x 792 paper that is
// 588 x 768, and Minus90 gives "0.0 768.0 translate -90 rotate", which takes (x, y) to (y, 768 -
// x).
std::string sheetTurnLine(SheetTurn turn, const SheetPaper& paper) {
    char line[96];
    const double across = paper.width() - 24;
    const double along = paper.length() - 24;
    switch (turn) {
        case SheetTurn::Minus90:
            std::snprintf(line, sizeof line, "%.1f %.1f translate %d rotate\n", 0.0, along, -90);
            break;
        case SheetTurn::Plus90:
            std::snprintf(line, sizeof line, "%.1f %.1f translate %d rotate\n", across, 0.0, 90);
            break;
        case SheetTurn::Half:
            std::snprintf(line, sizeof line, "%.1f %.1f translate %d rotate\n", across, along, 180);
            break;
        case SheetTurn::None:
            return {};
    }
    return line;
}

// Works with the full paper size, without the 24 points sheetTurnLine takes off. The unturned end
// already carries 180 degrees, so for Half the two half turns cancel to origin 0 0 and angle 0.
bool bWriteSheetEnd(OutputSink& out, const SheetPaper& paper, SheetTurn turn) {
    switch (turn) {
        case SheetTurn::Minus90:
            return bWriteSheetEnd(out, 0.0f, paper.length(), -90);
        case SheetTurn::Plus90:
            return bWriteSheetEnd(out, paper.width(), 0.0f, 90);
        case SheetTurn::Half:
            return bWriteSheetEnd(out, 0.0f, 0.0f, 0);
        case SheetTurn::None:
            break;
    }
    return bWriteSheetEnd(out, paper.width(), paper.length(), 180);
}

// After a failed copy the closing is not written and the gsave stays open, so the caller must stop
// the document on any status but ok.
IoStatus writeFramedPageBody(const BodyFrame& frame, int page, const DocumentIndex& index, SpoolReader& input,
                             OutputSink& output) {
    if (!frame.opening.empty() && !output.write(frame.opening)) return IoStatus::writeFailed;
    const IoStatus status = copyPageBody(page, index, input, output);
    if (status != IoStatus::ok) return status;
    if (!frame.closing.empty() && !output.write(frame.closing)) return IoStatus::writeFailed;
    return IoStatus::ok;
}

SheetWriter::SheetWriter(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index, OutputSink& out,
                         const SheetPaper& paper)
    : ctx_(ctx),
      input_(input),
      index_(index),
      out_(out),
      paper_(paper),
      guards_(pageGuardsFor(ctx.filterType, index)),
      bodyFrame_(bodyFrameFor(ctx)) {}

// Also catches a sink failure that no step has noted; a status noted earlier wins, so the first
// cause is the one reported.
IoStatus SheetWriter::status() const {
    if (status_ == IoStatus::ok && out_.failed()) return IoStatus::writeFailed;
    return status_;
}

// A later ok never clears a failure. The result is the state of the whole writer, not of this one
// step.
bool SheetWriter::note(IoStatus status) {
    if (status_ == IoStatus::ok) status_ = status;
    return ok();
}

void SheetWriter::print(const char* text) {
    if (ok() && !out_.print(text)) note(IoStatus::writeFailed);
}

// Unlike formatted, a line of 512 characters or more is not cut: nothing is written and the writer
// fails, since half a PostScript line would break the document.
void SheetWriter::printf(const char* format, ...) {
    if (!ok()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The formats here are short lines of numbers; a longer one would be a fault of the caller.
    if (length < 0 || static_cast<size_t>(length) >= sizeof line) {
        note(IoStatus::writeFailed);
        return;
    }
    if (!out_.write(line, 1, static_cast<size_t>(length))) note(IoStatus::writeFailed);
}

void SheetWriter::writeHeader(int pagesToAnnounce) {
    if (ok()) note(copyHeader(pagesToAnnounce, input_, out_, index_));
}

void SheetWriter::writeProlog() {
    if (ok()) note(writeGuardsBeforeProlog(guards_, out_));
    if (ok()) note(copyProlog(index_, input_, out_));
    if (ok()) note(writeGuardsAfterProlog(guards_, out_));
    if (ok() && upstream() == UpstreamFilter::Pictwpstops) note(writeUserDictEsps(out_));
}

void SheetWriter::writeSetup() {
    if (ok()) note(copySetup(index_, input_, out_));
    if (ok()) note(writeGuardsAfterSetup(guards_, out_));
}

void SheetWriter::writeTrailer() {
    // Same condition as the ESP definitions in writeProlog. load fetches what ESPshowpage stands
    // for and puts it in userdict as showpage, before the document's own trailer is copied.
    if (ok() && upstream() == UpstreamFilter::Pictwpstops) print(kPictwpstopsShowpageBack);
    if (ok()) note(writeGuardsBeforeTrailer(guards_, out_));
    if (ok()) note(copyTrailer(input_, out_, index_));
}

// Does this for every upstream filter and leaves out the guards writeTrailer puts before the
// trailer.
void SheetWriter::writeTrailerShowpageAlwaysBack() {
    print("userdict/showpage/ESPshowpage load put\n");
    if (ok()) note(copyTrailer(input_, out_, index_));
}

// A page outside the document keeps an empty label but still gets its comment, so blank sheets
// take part in the page numbering.
void SheetWriter::writePageComment(int64_t page, int& ordinal) {
    if (!ok()) return;
    std::string label;
    if (hasPage(page) && !note(seekPageLabel(static_cast<int>(page), input_, index_, label))) return;
    note(writePageLabel(label, ordinal, out_));
}

void SheetWriter::seekPage(int64_t page) {
    std::string label;
    if (ok() && hasPage(page)) note(seekPageLabel(static_cast<int>(page), input_, index_, label));
}

void SheetWriter::writePageComment(std::string_view label, int& ordinal) {
    if (ok()) note(writePageLabel(label, ordinal, out_));
}

void SheetWriter::writePageSave() {
    if (ok()) note(writeGuardedPageSave(guards_, out_));
}

void SheetWriter::writePageBody(int64_t page) {
    if (ok() && hasPage(page)) note(writeFramedPageBody(bodyFrame_, static_cast<int>(page), index_, input_, out_));
}

// Needs the save made by writePageSave. It undoes the page's translations and scales, so the sheet
// end that follows is placed in paper coordinates.
void SheetWriter::writePageRestore() {
    print("userdict /ESPsave get restore\n");
}

void SheetWriter::writeSheetEnd(bool turned) {
    writeSheetEnd(turned ? SheetTurn::Minus90 : SheetTurn::None);
}

void SheetWriter::writeSheetEnd(SheetTurn turn) {
    // The sheet is counted here because bWriteSheetEnd, which otherwise counts it, is not reached.
    if (!ok()) {
        out_.countSheet();
        return;
    }
    if (!bWriteSheetEnd(out_, paper_, turn)) note(IoStatus::writeFailed);
}

// The given frame replaces bodyFrame_; a caller that needs both builds on bodyFrameFor, as the
// poster pass does.
void SheetWriter::writePageBody(int64_t page, const BodyFrame& frame) {
    if (ok() && hasPage(page)) note(writeFramedPageBody(frame, static_cast<int>(page), index_, input_, out_));
}

// Text prepared in a memory sink was counted in that sink at most, so each use is counted here on
// the real output.
void SheetWriter::writeSheetEnd(const std::string& sheetEnd) {
    out_.countSheet();
    if (ok() && !out_.write(sheetEnd)) note(IoStatus::writeFailed);
}

void SheetWriter::writeMediaPair(SheetKind sheet) {
    if (ok() && !bWriteMediaPair(ctx_, sheet, out_)) note(IoStatus::writeFailed);
}

// The change is not remembered here; the caller has to call writeRestoreDuplex itself.
void SheetWriter::writeCoverDuplex(CoverKind coverKind) {
    if (ok() && !WritePS_ModifyToCoverPageDuplex_BottomHalf(ctx_.options, coverKind, out_)) note(IoStatus::writeFailed);
}

void SheetWriter::writeRestoreDuplex() {
    if (ok() && !WritePS_RestoreDuplex_BottomHalf(ctx_.options, out_)) note(IoStatus::writeFailed);
}

void SheetWriter::writeEmptySheet() {
    if (ok()) note(writeBlankSheet(out_, guards_));
}

}  // namespace vlfilter
