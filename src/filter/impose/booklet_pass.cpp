// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/booklet_pass.hpp"

#include <cstdio>
#include <string>

#include "filter/impose/page_placement.hpp"
#include "filter/impose/pass_support.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/sheets/booklet_cover_tables.hpp"
#include "filter/sheets/inserted_sheets.hpp"

namespace vlfilter {

namespace {

// Slots per sheet side: it sizes the slot layout, sets the step of the side loop and turns a
// number of sides into a number of slots. The label of two indices and the odd-page test that ends
// a side also rely on it being 2.
constexpr int kFacesPerSide = 2;

// The label of a side's "%%Page:" comment: the page indices it holds, as (0,1).
std::string sideLabel(int base) {
    // Two int values of at most 11 characters each, the brackets, the comma and the terminator
    // take 26 bytes, so no index is cut off.
    char label[32];
    std::snprintf(label, sizeof label, "(%d,%d)", base, base + 1);
    return label;
}

}  // namespace

// With slotCount 8 the positions 0 to 7 give 7, 0, 1, 6, 5, 2, 3, 4, so the sides hold (7,0),
// (1,6), (5,2) and (3,4). The two slots of a side always add up to slotCount - 1, the pairing that
// folding needs. A slotCount that is not a multiple of four would break the pattern of the last
// sheet.
int iBookletOrderSlot(int position, int slotCount) {
    const int half = position / 2;
    const int phase = position % 4;
    return phase == 1 || phase == 2 ? half : slotCount - 1 - half;
}

// Offsets in written are taken from out.bytesWritten(), so they are valid file positions only when
// out starts empty at the start of its file. The input is read in order for header, prolog and
// setup, and then by seeking for each page.
IoStatus vConvertBooklet1stPhase(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index, OutputSink& out,
                                 DocumentIndex& written) {
    const CoverKind back = ctx.options.backCover;
    const CoverKind front = ctx.options.frontCover;
    // Pages beyond kMaxBookletPages are left out of the booklet; the slot count and the choice of
    // blank slots both work from this capped number.
    const int pages = index.pageCount < kMaxBookletPages ? index.pageCount : kMaxBookletPages;
    const int slotCount = iBookletSlotCount(back, front, pages);
    const bool backward = isBackward(ctx.options.booklet);

    written = DocumentIndex{};
    // The prolog and setup are copied over, so what the index of spool file A found defined there
    // holds for the new file too.
    written.definesEspShowpage = index.definesEspShowpage;
    written.definesEspProcs = index.definesEspProcs;
    written.pagesCommentOffset = index.pagesCommentOffset;  // the header is copied unchanged up to it

    IoStatus status = vWriteHeader(slotCount, input, out, index);
    // Each boundary is recorded right after the writer of the part before it, because the new
    // "%%Pages:" line can differ in length from the old one and shift everything behind it.
    written.headerEnd = out.bytesWritten();
    if (status == IoStatus::ok) status = vWriteProlog(index, input, out);
    written.setupEnd = out.bytesWritten();
    if (status == IoStatus::ok) status = vWriteSetup(index, input, out);
    int ordinal = 0;
    for (int step = 0; step < slotCount && status == IoStatus::ok; ++step) {
        // Recorded before the page's "%%Page:" comment goes out, since vSeekPage expects to find
        // that comment at the offset.
        written.pageOffsets.push_back(out.bytesWritten());
        // A backward booklet walks the same positions from the end: with 8 slots the first step
        // takes position 7, which is slot 4, and the last takes position 0, slot 7.
        const int position = backward ? slotCount - 1 - step : step;
        int page = iBookletOrderSlot(position, slotCount);
        // Page and blank slots advance the same ordinal, so the "%%Page:" numbers run on without
        // gaps.
        status = bBookletSlotShowsPage(back, front, page, slotCount, pages)
                     ? vWritePage(page, input, out, index, ordinal)
                     : vWriteEmptyPageBooklet(out, ordinal);
    }
    // One more offset than there are pages: it ends the last page's body and marks where the
    // trailer starts, which is why the count below is the size less one.
    written.pageOffsets.push_back(out.bytesWritten());
    written.pageCount = static_cast<int>(written.pageOffsets.size()) - 1;
    if (status == IoStatus::ok) status = vWriteTrailer(input, out, index);
    return status;
}

namespace {

// The side loop: totalSlots pages of the input, two to a side, with the cover sheet's media pair
// before its sides and the body's after them (left and down binding).
void vRearrange2upWithBookletEveryCirculation(SheetWriter& sheets, int totalSlots, const SlotLayout& slots) {
    const JobOptions& o = sheets.options();
    // Pages that upstream turned onto their sheet are laid out as the landscape pages they show.
    const UpstreamTurn pageTurn = documentPageTurn(sheets.job(), sheets.index().definesEspProcs);
    const Orientation orientation = layoutOrientation(sheets.job(), pageTurn);
    // An upright layout takes the paper's width and length as they are; otherwise the two are
    // swapped for the clip rectangle below.
    const bool upright = isUpright(orientation);
    const SheetTurn turn = sheetTurnFor(upright, pageTurn);
    const std::string turnLine = sheetTurnLine(turn, sheets.paper());
    const BodyFrame bodyFrame = bodyFrameFor(sheets.job(), pageTurn);
    const bool backward = isBackward(o.booklet);
    const bool covers = o.frontCover != CoverKind::None || o.backCover != CoverKind::None;
    const SheetKind coverMedia = o.frontCover != CoverKind::None ? SheetKind::FrontCover : SheetKind::BackCover;
    const SheetPaper& paper = sheets.paper();
    const float width = paper.width();
    const float length = paper.length();

    PlacementSettings placement;
    placement.faces = o.nupFaces;
    placement.order = o.pageOrder;
    placement.orientation = orientation;
    placement.booklet = o.booklet;
    placement.paperSize[0] = paper.size[0];
    placement.paperSize[1] = paper.size[1];
    placement.paperMargin[0] = paper.margin[0];
    placement.paperMargin[1] = paper.margin[1];

    int ordinal = 0;
    int placed = 0;
    for (int base = 0; base < totalSlots && sheets.ok(); base += kFacesPerSide) {
        // The cover sheet is the first two sides going forward, and its media pair is written
        // once, before base 0. Going backward it is the last two: with 8 slots the test holds for
        // base 4 and 6, so the pair is written before each of them.
        const bool coverSide = backward ? base + 2 >= totalSlots - 2 : base == 0;
        if (covers && coverSide) sheets.writeMediaPair(coverMedia);
        for (const PageInfo slot : slots) {
            const int page = base + slot.slotIndex;
            // With an odd page count the last slot has no page. It still gets its save, clip,
            // frame and restore, and its side is still ended.
            const bool inDocument = sheets.hasPage(page);
            if (inDocument) sheets.seekPage(page);
            // The output has one "%%Page:" comment for each side, not for each page, so only the
            // first slot writes it.
            if (slot.slotIndex == 0) sheets.writePageComment(sideLabel(base), ordinal);
            sheets.writePageSave();
            sheets.printf("%.1f %.1f translate\n", 12.0, 12.0);
            sheets.print(turnLine.c_str());
            float x = 0, y = 0, scale = 1;
            // The placement goes by the number of bodies written so far, not by the slot's page
            // index; placed rises only after a body was written without failure.
            if (o.rotate180)
                vCreateOffsetWithNupR180(x, y, scale, placed, placement);
            else
                vCreateOffsetWithNup(x, y, scale, placed, placement);
            sheets.printf("%.1f %.1f translate %.03f %.03f scale\n", x, y, scale, scale);
            // The clip is set after translate and scale, in the page's own coordinates, and keeps
            // its marks out of the neighbouring half of the side.
            sheets.printf("0 0 %.1f %.1f ESPrc\n", upright ? width : length, upright ? length : width);
            if (inDocument) {
                sheets.writePageBody(page, bodyFrame);
                if (sheets.ok()) ++placed;
            }
            // Drawn after the body, so page content cannot cover the frame, and before the
            // restore, while the slot's coordinates still apply.
            if (o.frame != FrameKind::None && sheets.ok())
                vWriteFrame(sheets.out(), o.frame, orientation, kFacesPerSide, width, length);
            sheets.writePageRestore();
            // The odd page is the second of its side. The side ends after the restore, once the
            // changes made inside the page's save are undone.
            if (page % 2 == 1) sheets.writeSheetEnd(turn);
            if (!sheets.ok()) break;
        }
        // Side 2 is the back of the cover sheet, so the body's media is selected from here on.
        if (base == 2 && covers && !backward) sheets.writeMediaPair(SheetKind::Body);
    }
}

}  // namespace

IoStatus vRearrange2upWithBooklet(const JobContext& ctx, const SlotLayout& slots, SpoolReader& input,
                                  const DocumentIndex& index, const SheetPaper& paper, OutputSink& out) {
    // Rounds up without adding to the count first: 5 pages make 3 sides, hence 6 slots, the last
    // of them without a page.
    const int sides = index.pageCount / 2 + index.pageCount % 2;
    SheetWriter sheets(ctx, input, index, out, paper);
    sheets.writeHeader(sides);
    // Written between header and prolog, so that the move is in force before any procedure of the
    // document is defined.
    if (ctx.filterType == UpstreamFilter::Cgpdftops) sheets.print(kCgpdftopsShowpageMove);
    sheets.writeProlog();
    sheets.writeSetup();
    if (sheets.ok()) vRearrange2upWithBookletEveryCirculation(sheets, sides * kFacesPerSide, slots);
    sheets.writeTrailerShowpageAlwaysBack();
    return sheets.status();
}

IoStatus vConvertBooklet2ndPhase(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                                 const SheetPaper& paper, OutputSink& out) {
    // Two slots, indices 0 and 1, matching the pairs of consecutive pages that the first phase put
    // into spool file B.
    const SlotLayout slots(kFacesPerSide);
    return vRearrange2upWithBooklet(ctx, slots, input, index, paper, out);
}

namespace {

// Both phases through spool file B. Spool file B has no name, as A has none: it is written
// through the descriptor it was made with and read back through the same descriptor; its pages
// are read by the offsets the first phase wrote them at. Where spool file B cannot be made or
// written the job is reported here with the cause, and the finish of the pass adds no second line.
IoStatus convertThroughSpoolFileB(const SecondPassJob& pass, SpoolReader& a, const DocumentIndex& indexA,
                                  const SheetPaper& paper, OutputSink& out) {
    std::string why;
    if (!createSpoolFileB(pass.spool, &why)) {
        vDebugMessage("[Filter] - <FATAL> can't open output file \n");
        const std::string message = "unable to create spool file (" + why + ").";
        pass.report.reportJobError(message.c_str());
        return IoStatus::writeFailed;
    }
    DocumentIndex indexB;
    {
        // The inner block ends the sink's life before the descriptor is handed to the reader
        // below.
        OutputSink b = OutputSink::toDescriptor(pass.spool.b.fd.get());
        const IoStatus s = vConvertBooklet1stPhase(pass.job, a, indexA, b, indexB);
        // Flushed explicitly, because data still held in the sink could fail to reach the file
        // after the first phase has returned ok.
        const bool flushed = b.flush();
        // Failures of reading spool file A or of memory go back unreported; only failures to write
        // spool file B get their message here.
        if (s == IoStatus::readFailed || s == IoStatus::outOfMemory) return s;
        if (s != IoStatus::ok || !flushed) {
            pass.report.reportJobError("unable to write spool file.");
            return IoStatus::writeFailed;
        }
    }
    // The spool record gives up its descriptor here, so nothing after this line may use
    // pass.spool.b.fd.
    SpoolReader bReader(std::move(pass.spool.b.fd));
    return vConvertBooklet2ndPhase(pass.job, bReader, indexB, paper, out);
}

}  // namespace

int runBookletPass(const SecondPassJob& pass, OutputSink& out) {
    // The callback gets spool file A already opened and indexed, together with the paper, and its
    // status decides how the pass finishes.
    return iRunReimpositionPass(pass, out,
                                [&](SpoolReader& input, const DocumentIndex& index, const SheetPaper& paper) {
                                    return convertThroughSpoolFileB(pass, input, index, paper, out);
                                });
}

}  // namespace vlfilter
