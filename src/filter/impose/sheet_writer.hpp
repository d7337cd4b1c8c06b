// SPDX-License-Identifier: Apache-2.0
// What every re-imposition pass (N-up, booklet, poster) writes around and between the logical
// pages it places: the re-imposed document's opening and closing with the procedure sets and
// guards its upstream form needs, the pieces of one slot (page comment, save, body, restore), the
// sheet-end fragment, and the page-device commands and empty sheets of inserted sheets.
//
// A SheetWriter serves one output document. It keeps the first failure (a spool read, an output
// write, memory); once it has one it writes nothing more, so a pass can write on and look at
// status() where it decides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filter/core/job_context.hpp"
#include "filter/core/upstream_form.hpp"
#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/paper_geometry.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/sheets/inserted_sheets.hpp"
#include "filter/sheets/sheet_kind.hpp"

namespace vlfilter {

// The output sheet: size and margins in whole points.
struct SheetPaper {
    int size[2] = {0, 0};                                        // width, length
    int margin[2] = {kDefaultPaperMargin, kDefaultPaperMargin};  // left, bottom
    float width() const { return static_cast<float>(size[0]); }
    float length() const { return static_cast<float>(size[1]); }
};

// How a sheet's layout frame stands on the sheet, after the 12-point shift: as it is, or turned
// by -90 degrees (the layouts that lay pages sideways), +90 or 180 degrees (the same layouts for
// pages that upstream turned onto the sheet clockwise, so that they read as pstops lays them).
enum class SheetTurn { None, Minus90, Plus90, Half };

// The job's sheet as its "media" option and marked PPD give it.
SheetPaper readSheetPaper(const JobInputs& ctx);
// Why a sheet cannot carry re-imposed pages ("page width and height must be set", "paper margins
// are too large"), or null when it can.
const char* paperProblem(const SheetPaper& paper);

// Written after the header of a cgpdftops document whose pages each end their own sheet with
// showpage: the pass, not the page, ends the sheet.
inline constexpr const char* kCgpdftopsShowpageMove =
    "userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n";

// A short line of numbers in the program's own format; cut at 255 bytes.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends a sheet on out and counts it: the sheet-end hook ESPwl drawn in the sheet's own frame
// (translated by x, y and turned by angle), then ESPshowpage.
bool bWriteSheetEnd(OutputSink& out, float x, float y, int angle);
// The same in the frame of a layout turned by turn.
bool bWriteSheetEnd(OutputSink& out, const SheetPaper& paper, SheetTurn turn);

// The tray then the media-type command of sheet kind sheetKind; nothing more after a failed
// write.
bool bWriteMediaPair(const JobInputs& ctx, SheetKind sheetKind, OutputSink& out);

// What a pass writes around a page body it has placed and clipped, for pages that lie on their
// sheet as they print (every upstream form but the macOS ones, whose pages carry their own
// rotation): the turn back of a page that upstream turned onto its portrait sheet (pageTurn),
// which makes it the landscape page it shows, and the 180-degree turn of the page, both kept
// inside the body's own graphics state. Empty when there is nothing to turn.
struct BodyFrame {
    std::string opening;
    std::string closing;
};
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
BodyFrame bodyFrameFor(const JobContext& ctx, UpstreamTurn pageTurn = UpstreamTurn::None);

// The turn of a layout's frame: turnedLayout for the layouts that turn the sheet by -90 degrees,
// pageTurn the turn the document's pages carry from upstream.
SheetTurn sheetTurnFor(bool turnedLayout, UpstreamTurn pageTurn);

// The line that turns the layout frame after the 12-point shift; empty for SheetTurn::None.
std::string sheetTurnLine(SheetTurn turn, const SheetPaper& paper);

// The body of page inside frame (see copyPageBody).
[[nodiscard]] IoStatus writeFramedPageBody(const BodyFrame& frame, int page, const DocumentIndex& index,
                                           SpoolReader& input, OutputSink& output);

class SheetWriter {
public:
    // Takes the whole job: the placement helpers it lends it to (job()) read the job's inputs and
    // the document's facts.
    SheetWriter(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index, OutputSink& out,
                const SheetPaper& paper);
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    const JobContext& job() const { return ctx_; }
    const JobOptions& options() const { return ctx_.options; }
    const DocumentIndex& index() const { return index_; }
    OutputSink& out() const { return out_; }
    const PageGuards& guards() const { return guards_; }
    const SheetPaper& paper() const { return paper_; }
    int pageCount() const { return index_.pageCount; }
    // True when page (0 up) is one of the document's pages.
    bool hasPage(int64_t page) const { return page >= 0 && page < index_.pageCount; }
    UpstreamFilter upstream() const { return ctx_.filterType; }

    // The first failure so far (a lost output write counts even when no writer returned it).
    IoStatus status() const;
    bool ok() const { return status() == IoStatus::ok; }
    // Keeps status when it is the first failure; true while nothing has failed.
    bool note(IoStatus status);

    // Writes a fixed text, or a text of the program's own format.
    void print(const char* text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The header from the start of the spool file, announcing pagesToAnnounce pages.
    void writeHeader(int pagesToAnnounce);
    // The prolog with what the upstream form needs around it: the page guards before and after
    // it, or after it the ESP procedure set for pictwpstops documents.
    void writeProlog();
    // The setup tail, then the guards that let page-device commands between sheets reach the
    // device.
    void writeSetup();
    // showpage put back (pictwpstops documents, or where the guards moved it), then the trailer.
    void writeTrailer();
    // showpage put back whatever the upstream form (the line is also the guards' own), then the
    // trailer.
    void writeTrailerShowpageAlwaysBack();

    // "%%Page: <label> <ordinal + 1>" for page: its own label, an empty one for a page outside
    // the document.
    void writePageComment(int64_t page, int& ordinal);
    // Moves the input to the body of page, which must be in the document.
    void seekPage(int64_t page);
    // "%%Page: <label> <ordinal + 1>" with a label of the pass's own.
    void writePageComment(std::string_view label, int& ordinal);
    // Opens a logical page: "userdict/ESPsave save put" and the in-page guard.
    void writePageSave();
    // Copies the body of page, which must be in the document (the input is at the body after
    // writePageComment of the same page).
    void writePageBody(int64_t page);
    // Closes a logical page: "userdict /ESPsave get restore".
    void writePageRestore();
    // Ends a sheet: the ESPwl hook in the sheet's own frame, then ESPshowpage. A turned sheet (laid
    // out at -90 degrees) calls the hook from (0, L) at -90 degrees, an upright one from (W, L) at
    // 180 degrees; a sheet turned by +90 degrees from (W, 0) at 90, by 180 from (0, 0).
    void writeSheetEnd(bool turned);
    void writeSheetEnd(SheetTurn turn);
    // Ends a sheet with a sheet end of the pass's own.
    void writeSheetEnd(const std::string& sheetEnd);
    // The body of page with the pass's own body frame for it.
    void writePageBody(int64_t page, const BodyFrame& frame);

    // The tray then media-type command of sheet.
    void writeMediaPair(SheetKind sheet);
    // Duplex for a printed cover of coverKind.
    void writeCoverDuplex(CoverKind coverKind);
    // The body's duplex mode again.
    void writeRestoreDuplex();
    // One empty sheet side.
    void writeEmptySheet();

private:
    const JobContext& ctx_;
    SpoolReader& input_;
    const DocumentIndex& index_;
    OutputSink& out_;
    SheetPaper paper_;
    PageGuards guards_;
    BodyFrame bodyFrame_;
    IoStatus status_ = IoStatus::ok;
};

// Carries out the page-device and empty-sheet steps of the inserted-sheet sequences with a
// SheetWriter; each pass adds how it prints a cover page and repeats a sheet.
class SheetInsertions : public InsertedSheetWriter {
public:
    explicit SheetInsertions(SheetWriter& sheets) : sheets_(sheets) {}
    void mediaPair(SheetKind sheet) override { sheets_.writeMediaPair(sheet); }
    void coverDuplex(CoverKind coverKind) override { sheets_.writeCoverDuplex(coverKind); }
    void restoreDuplex() override { sheets_.writeRestoreDuplex(); }
    void emptyPage() override { sheets_.writeEmptySheet(); }

protected:
    SheetWriter& sheets_;
};

}  // namespace vlfilter
