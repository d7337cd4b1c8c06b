// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/nup_pass.hpp"

#include "filter/core/upstream_form.hpp"
#include "filter/impose/nup_pass_internal.hpp"
#include "filter/impose/page_fit.hpp"
#include "filter/impose/pass_support.hpp"

namespace vlfilter {

namespace {

// The sheet of a layout is turned by -90 degrees when two or six upright pages, or one, four,
// nine or sixteen landscape ones, share it; a one-up sheet is turned for a landscape page of the
// macOS forms. Pages turned onto the sheet upstream turn the frame to match (sheetTurnFor).
SheetTurn sheetTurnOf(const NupJob& job, int faces) {
    if (faces == 1) return !job.pagesLieOnSheet && !job.upright() ? SheetTurn::Minus90 : SheetTurn::None;
    const bool sideways = faces == 2 || faces == 6;
    return sheetTurnFor(sideways == job.upright(), job.pageTurn);
}

// True for the face counts that have placement tables: their cells differ by page position.
bool hasPlacementTable(int faces) {
    return faces == 2 || faces == 4 || faces == 6 || faces == 9 || faces == 16;
}

// The translation, scale and clip of page position k of the job's layout.
std::string placementLine(const NupJob& job, int k) {
    float x = 0, y = 0, scale = 1;
    if (job.rotate180)
        vCreateOffsetWithNupR180(x, y, scale, k, job.placement);
    else
        vCreateOffsetWithNup(x, y, scale, k, job.placement);
    const float width = static_cast<float>(job.placement.paperSize[0]);
    const float length = static_cast<float>(job.placement.paperSize[1]);
    return formatted("%.1f %.1f translate %.03f %.03f scale\n", x, y, scale, scale) +
           formatted("0 0 %.1f %.1f ESPrc\n", job.upright() ? width : length, job.upright() ? length : width);
}

// Writes the slots of one sheet from sheetBase on, stopping once the body page limit is
// reached. Returns how many slots were written.
int writeSheetSlots(SheetWriter& sheets, const NupJob& job, int64_t sheetBase, NupCounters& counters) {
    int written = 0;
    if (counters.printed >= job.bodyPageLimit) return written;
    for (PageInfo slot : SlotLayout(job.faces)) {
        counters.slotNumber = slot.slotIndex + 1;
        vPrintLogicalPage(sheets, job, slot, sheetBase, job.faces, counters);
        ++written;
        if (counters.printed >= job.bodyPageLimit || !sheets.ok()) break;
    }
    return written;
}

// The inserted sheets of the N-up loop: cover pages each a sheet side of its own at full size,
// and the printed interleave sheet repeating the sheet just written.
class NupInsertions : public SheetInsertions {
public:
    NupInsertions(SheetWriter& sheets, const NupJob& job, NupCounters& counters)
        : SheetInsertions(sheets), job_(job), counters_(counters) {}

    // Where the cover pages of the next sequence are counted from: the sheet's base for a front
    // cover (pages 0 and 1 of it), 0 for a back cover (whose pages come as document pages).
    void setCoverBase(int64_t base) { coverBase_ = base; }
    // The sheet a printed interleave sheet repeats: its base and the counters before it.
    void setRepeat(int64_t base, const NupCounters& before) {
        repeatBase_ = base;
        repeatCounters_ = before;
    }

    void coverPage(int page) override {
        counters_.slotNumber = 1;
        vPrintLogicalPage(sheets_, job_, SlotLayout(1)[0], coverBase_ + page, 1, counters_);
    }
    // The same slots again with copies of the counters, so the copy has the same pages and
    // "%%Page:" ordinals; the real counters stay as they are.
    void repeatSheet() override {
        NupCounters copy = repeatCounters_;
        writeSheetSlots(sheets_, job_, repeatBase_, copy);
    }

private:
    const NupJob& job_;
    NupCounters& counters_;
    int64_t coverBase_ = 0;
    int64_t repeatBase_ = 0;
    NupCounters repeatCounters_;
};

}  // namespace

NupJob nupJobFor(const JobContext& ctx, const SheetPaper& paper, const DocumentIndex& index) {
    const int documentPages = index.pageCount;
    const JobOptions& options = ctx.options;
    NupJob job;
    job.faces = options.nupFaces;
    job.frame = options.frame;
    job.pagesLieOnSheet = !bMacUpstreamForm(ctx.filterType);
    job.pageTurn = job.faces > 1 ? documentPageTurn(ctx, index.definesEspProcs) : UpstreamTurn::None;
    job.orientation = layoutOrientation(ctx, job.pageTurn);
    job.bodyFrame = bodyFrameFor(ctx, job.pageTurn);
    job.oneUpFrame = bodyFrameFor(ctx);
    job.rotate180 = options.rotate180;
    job.frontCover = options.frontCover;
    job.backCover = options.backCover;
    job.interleave = options.interleave;
    job.inserted = insertedSheetSettings(options, job.faces, documentPages);
    job.bodyPageLimit = iBodyPageLimit(job.inserted);
    job.placement.faces = job.faces;
    job.placement.order = options.pageOrder;
    job.placement.orientation = job.orientation;
    job.placement.booklet = BookletKind::None;
    job.placement.paperSize[0] = paper.size[0];
    job.placement.paperSize[1] = paper.size[1];
    job.placement.paperMargin[0] = paper.margin[0];
    job.placement.paperMargin[1] = paper.margin[1];

    const float length = paper.length();
    job.cellShift = formatted("%.1f %.1f translate\n", 12.0, 12.0) + sheetTurnLine(sheetTurnOf(job, job.faces), paper);
    if (job.faces != 1) {
        const int positions = hasPlacementTable(job.faces) ? job.faces : 1;
        for (int k = 0; k < positions; ++k) job.cellPlacements.push_back(placementLine(job, k));
    }
    job.oneUpTurn = formatted("%.1f %.1f translate %d rotate\n", 0.0, length - 24, -90);
    return job;
}

void vPrintLogicalPage(SheetWriter& sheets, const NupJob& job, PageInfo slot, int64_t sheetBase, int faces,
                       NupCounters& counters) {
    const int64_t page = sheetBase + slot.slotIndex;
    counters.lastPage = page;
    const float width = sheets.paper().width();
    const float length = sheets.paper().length();
    const SheetTurn turn = sheetTurnOf(job, faces);
    // A page alone on a sheet (a cover page of an N-up job) stands as it came.
    const bool oneUp = faces == 1;
    const Orientation orientation = oneUp && job.pagesLieOnSheet ? Orientation::Portrait : job.orientation;

    sheets.writePageComment(page, counters.ordinal);
    sheets.writePageSave();
    if (faces != 1) {
        // Printed front-cover pages are sheets of their own and take no cell.
        int k = counters.printed - iCoverPagesConsumed(job.frontCover);
        if (k < 0) k = 0;
        const size_t position = hasPlacementTable(faces) ? static_cast<size_t>(k % faces) : 0;
        if (faces == job.faces && position < job.cellPlacements.size()) {
            sheets.print(job.cellShift.c_str());
            sheets.print(job.cellPlacements[position].c_str());
        } else {
            sheets.printf("%.1f %.1f translate\n", 12.0, 12.0);
            sheets.print(sheetTurnLine(turn, sheets.paper()).c_str());
            NupJob layout = job;
            layout.placement.faces = faces;
            sheets.print(placementLine(layout, k).c_str());
        }
    } else if (turn != SheetTurn::None) {
        sheets.print(job.oneUpTurn.c_str());
    }
    if (sheets.hasPage(page)) {
        const BodyFrame& frame = oneUp ? job.oneUpFrame : job.bodyFrame;
        // A page whose own box does not fit its cell (the sheet for a page alone on it) is fitted
        // into it whole.
        const WidePageBox* box = job.pagesLieOnSheet ? widePageBox(sheets.index(), static_cast<int>(page)) : nullptr;
        if (box != nullptr && (!oneUp || turn == SheetTurn::None)) {
            const bool upright = oneUp || job.upright();
            const PageCell cell{upright ? width : length, upright ? length : width,
                                !oneUp && job.pageTurn != UpstreamTurn::None};
            const bool turnedUpstream =
                documentPageTurn(sheets.job(), sheets.index().definesEspProcs) != UpstreamTurn::None;
            sheets.writePageBody(page, withPageFit(frame, pageFitLine(sheets.job(), turnedUpstream, box, cell)));
        } else {
            sheets.writePageBody(page, frame);
        }
        ++counters.printed;
    }
    if (job.frame != FrameKind::None && sheets.ok())
        vWriteFrame(sheets.out(), job.frame, orientation, faces, width, length);
    sheets.writePageRestore();

    const bool everyPageASheet =
        sheets.upstream() != UpstreamFilter::Pictwpstops && faces == 1 && job.frame == FrameKind::None;
    if (everyPageASheet || counters.slotNumber == faces || counters.printed == job.bodyPageLimit)
        sheets.writeSheetEnd(turn);
}

void vRearrangeNupWithoutBookletEveryCirculation(SheetWriter& sheets, const NupJob& job, int64_t totalSlots,
                                                 NupCounters& counters) {
    NupInsertions insertions(sheets, job, counters);
    vWriteInsertSequence(blankFrontCoverSequence(job.inserted), insertions);

    const InsertSequence printedFront = printedFrontCoverSequence(job.inserted);
    bool frontCoverDone = printedFront.empty();
    const InsertSequence interleave = interleaveSequence(job.inserted);
    for (int64_t base = 0; base < totalSlots && sheets.ok(); base += job.faces) {
        counters.slotNumber = 1;
        counters.lastPage = 0;
        if (!frontCoverDone && counters.printed == 0) {
            insertions.setCoverBase(base);
            vWriteInsertSequence(printedFront, insertions);
            base += iCoverPagesConsumed(job.frontCover);
            frontCoverDone = true;
        }
        const NupCounters before = counters;
        const int placed = writeSheetSlots(sheets, job, base, counters);
        // An interleave sheet follows a sheet that holds pages; a pass that placed none (the
        // body already ended) gets none, so no transparency is wasted on nothing.
        if (placed > 0 && counters.lastPage < sheets.pageCount() && !interleave.empty()) {
            insertions.setRepeat(base, before);
            vWriteInsertSequence(interleave, insertions);
        }
    }

    insertions.setCoverBase(0);
    vWriteInsertSequence(backCoverSequence(job.inserted), insertions);
}

IoStatus rearrangeNupWithoutBooklet(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                                    const SheetPaper& paper, OutputSink& out) {
    const NupJob job = nupJobFor(ctx, paper, index);
    const int64_t sheetCount = (static_cast<int64_t>(index.pageCount) + job.faces - 1) / job.faces;
    SheetWriter sheets(ctx, input, index, out, paper);

    sheets.writeHeader(static_cast<int>(sheetCount));
    if (ctx.filterType == UpstreamFilter::Cgpdftops && job.faces == 1 && job.frame == FrameKind::None)
        sheets.print(kCgpdftopsShowpageMove);
    sheets.writeProlog();
    sheets.writeSetup();
    NupCounters counters;
    vRearrangeNupWithoutBookletEveryCirculation(sheets, job, sheetCount * job.faces, counters);
    sheets.writeTrailer();
    return sheets.status();
}

int runNupPass(const SecondPassJob& pass, OutputSink& out) {
    return runReimpositionPass(pass, out, [&](SpoolReader& input, const DocumentIndex& index, const SheetPaper& paper) {
        return rearrangeNupWithoutBooklet(pass.job, input, index, paper, out);
    });
}

}  // namespace vlfilter
