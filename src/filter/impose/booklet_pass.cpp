#include "filter/impose/booklet_pass.hpp"

#include <cstdio>
#include <new>
#include <string>

#include "filter/core/unchanged_copy.hpp"
#include "filter/impose/page_placement.hpp"
#include "filter/impose/pass_support.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/sheets/booklet_cover_tables.hpp"
#include "filter/sheets/inserted_sheets.hpp"

namespace vlfilter {

namespace {

constexpr int kFacesPerSide = 2;

int filterKind(const JobContext& ctx) {
    return static_cast<int>(ctx.filterType);
}

bool anyCover(const JobContext& ctx) {
    return ctx.options.frontCover != CoverKind::None || ctx.options.backCover != CoverKind::None;
}

// The label of a side's "%%Page:" comment: the page indices it holds, as (0,1).
std::string sideLabel(int base) {
    char label[32];
    std::snprintf(label, sizeof label, "(%d,%d)", base, base + 1);
    return label;
}

}  // namespace

int iBookletOrderSlot(int position, int slotCount) {
    const int half = position / 2;
    const int phase = position % 4;
    return phase == 1 || phase == 2 ? half : slotCount - 1 - half;
}

IoStatus vConvertBooklet1stPhase(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index, OutputSink& out,
                                 DocumentIndex& written) {
    const CoverKind back = ctx.options.backCover;
    const CoverKind front = ctx.options.frontCover;
    const int pages = index.pageCount < kMaxBookletPages ? index.pageCount : kMaxBookletPages;
    const int slotCount = iBookletSlotCount(back, front, pages);
    const bool backward = isBackward(ctx.options.booklet);

    written = DocumentIndex{};
    written.definesEspShowpage = index.definesEspShowpage;
    written.definesEspProcs = index.definesEspProcs;
    written.pagesCommentOffset = index.pagesCommentOffset;  // the header is copied unchanged up to it
    try {
        written.pageOffsets.reserve(static_cast<size_t>(slotCount) + 1);
    } catch (const std::bad_alloc&) {
        return IoStatus::outOfMemory;
    }

    PassStatus status;
    status.keep(vWriteHeader(slotCount, input, out, index));
    written.headerEnd = out.bytesWritten();
    if (status.ok()) status.keep(vWriteProlog(index, input, out));
    written.setupEnd = out.bytesWritten();
    if (status.ok()) status.keep(vWriteSetup(index, input, out));
    int ordinal = 0;
    for (int step = 0; step < slotCount && status.ok(); ++step) {
        written.pageOffsets.push_back(out.bytesWritten());
        const int position = backward ? slotCount - 1 - step : step;
        int page = iBookletOrderSlot(position, slotCount);
        if (bBookletSlotShowsPage(back, front, page, slotCount, pages))
            status.keep(vWritePage(page, input, out, index, ordinal));
        else
            status.keep(vWriteEmptyPageBooklet(out, ordinal));
    }
    written.pageOffsets.push_back(out.bytesWritten());
    written.pageCount = static_cast<int>(written.pageOffsets.size()) - 1;
    if (status.ok()) status.keep(vWriteTrailer(input, out, index));
    return status.status();
}

IoStatus vRearrange2upWithBookletEveryCirculation(const JobContext& ctx, int totalSlots, const SlotLayout& slots,
                                                  const int (&paperSize)[2], const int (&paperMargin)[2],
                                                  SpoolReader& input, const DocumentIndex& index,
                                                  const PageGuards& guards, OutputSink& out) {
    const JobOptions& o = ctx.options;
    const bool upright = isUpright(o.orientation);
    const bool backward = isBackward(o.booklet);
    const bool covers = anyCover(ctx);
    const SheetKind coverMedia = o.frontCover != CoverKind::None ? SheetKind::FrontCover : SheetKind::BackCover;
    const float width = static_cast<float>(paperSize[0]);
    const float length = static_cast<float>(paperSize[1]);

    PlacementSettings placement;
    placement.faces = o.nupFaces;
    placement.order = o.pageOrder;
    placement.orientation = o.orientation;
    placement.booklet = o.booklet;
    placement.paperSize[0] = paperSize[0];
    placement.paperSize[1] = paperSize[1];
    placement.paperMargin[0] = paperMargin[0];
    placement.paperMargin[1] = paperMargin[1];

    const BodyFrame bodyFrame = bodyFrameFor(ctx);
    PassStatus status;
    int ordinal = 0;
    int placed = 0;
    std::string label;
    for (int base = 0; base < totalSlots && status.ok(); base += kFacesPerSide) {
        const bool coverSide = backward ? base + 2 >= totalSlots - 2 : base == 0;
        if (covers && coverSide) status.wrote(bWriteMediaPair(ctx, coverMedia, out));
        for (const PageInfo slot : slots) {
            const int page = base + slot.slotIndex;
            const bool inDocument = page < index.pageCount;
            if (inDocument && !status.keep(vSeekPage(page, input, index, label))) break;
            if (slot.slotIndex == 0 && !status.keep(vWritePageHeader(sideLabel(base), ordinal, out))) break;
            status.keep(vWritePageSave(guards, out)) && status.wrote(out.printf("%.1f %.1f translate\n", 12.0, 12.0));
            if (upright) status.wrote(out.printf("%.1f %.1f translate %d rotate\n", 0.0, length - 24.0f, -90));
            float x = 0, y = 0, scale = 1;
            if (o.rotate180)
                vCreateOffsetWithNupR180(x, y, scale, placed, placement);
            else
                vCreateOffsetWithNup(x, y, scale, placed, placement);
            status.wrote(out.printf("%.1f %.1f translate %.03f %.03f scale\n", x, y, scale, scale));
            status.wrote(upright ? out.printf("0 0 %.1f %.1f ESPrc\n", width, length)
                                 : out.printf("0 0 %.1f %.1f ESPrc\n", length, width));
            if (inDocument && status.keep(vWriteFramedPageBody(bodyFrame, page, index, input, out))) ++placed;
            if (o.frame != FrameKind::None) vWriteFrame(out, o.frame, o.orientation, kFacesPerSide, width, length);
            status.wrote(out.print("userdict /ESPsave get restore\n"));
            if (page % 2 == 1)
                status.wrote(upright ? bWriteSheetEnd(out, 0.0f, length, -90)
                                     : bWriteSheetEnd(out, width, length, 180));
            if (!status.ok()) break;
        }
        if (base == 2 && covers && !backward) status.wrote(bWriteMediaPair(ctx, SheetKind::Body, out));
    }
    if (out.failed()) status.keep(IoStatus::writeFailed);
    return status.status();
}

IoStatus vRearrange2upWithBooklet(const JobContext& ctx, const SlotLayout& slots, SpoolReader& input,
                                  const DocumentIndex& index, const int (&paperSize)[2], const int (&paperMargin)[2],
                                  OutputSink& out) {
    const int kind = filterKind(ctx);
    const PageGuards guards = pageGuardsFor(kind, index);
    const int sides = index.pageCount / 2 + index.pageCount % 2;

    PassStatus status;
    status.keep(vWriteHeader(sides, input, out, index));
    if (status.ok() && ctx.filterType == UpstreamFilter::Cgpdftops)
        status.wrote(out.print("userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n"));
    if (status.ok()) status.keep(vWriteGuardsBeforeProlog(guards, out));
    if (status.ok()) status.keep(vWriteProlog(index, input, out));
    if (status.ok() && ctx.filterType == UpstreamFilter::Pictwpstops) status.keep(vWriteUserDictEsps(out));
    if (status.ok()) status.keep(vWriteGuardsAfterProlog(guards, out));
    if (status.ok()) status.keep(vWriteSetup(index, input, out));
    if (status.ok()) status.keep(vWriteGuardsAfterSetup(guards, out));
    if (status.ok())
        status.keep(vRearrange2upWithBookletEveryCirculation(ctx, sides * kFacesPerSide, slots, paperSize, paperMargin,
                                                             input, index, guards, out));
    // Written for every upstream form; it is also the guards' own line before the trailer.
    if (status.ok()) status.wrote(out.print("userdict/showpage/ESPshowpage load put\n"));
    if (status.ok()) status.keep(vWriteTrailer(input, out, index));
    return status.status();
}

IoStatus vConvertBooklet2ndPhase(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                                 const int (&paperSize)[2], const int (&paperMargin)[2], OutputSink& out) {
    const SlotLayout slots(kFacesPerSide);
    return vRearrange2upWithBooklet(ctx, slots, input, index, paperSize, paperMargin, out);
}

// Spool file B has no name, as A has none: it is written through the descriptor it was made with
// and read back through the same descriptor; its pages are read by the offsets the first phase
// wrote them at. A document without pages is copied unchanged; a
// failure of either phase fails the job with one ERROR: line.
int runBookletPass(JobContext& ctx, OutputSink& out) {
    SpoolReader a = SpoolReader::open(ctx.spool.a);
    if (!a.isOpen()) {
        vDebugMessage("[Filter] - <FATAL> can't open input file \n");
        return iFinishPass(ctx, IoStatus::readFailed);
    }
    DocumentIndex indexA;
    if (const IoStatus s = vSearchPositions(a, indexA); s != IoStatus::ok) return iFinishPass(ctx, s);
    if (indexA.pageCount == 0) return vCopySpoolFileUnchanged(ctx, out);

    int paperSize[2] = {0, 0};
    int paperMargin[2] = {kDefaultPaperMargin, kDefaultPaperMargin};
    if (!bReadUsablePaper(ctx, paperSize, paperMargin)) return 1;

    std::string why;
    if (!vCreateSpoolFileB(ctx.spool, &why)) {
        vDebugMessage("[Filter] - <FATAL> can't open output file \n");
        const std::string message = "unable to create spool file (" + why + ").";
        ctx.reportJobError(message.c_str());
        return 1;
    }
    DocumentIndex indexB;
    {
        OutputSink b = OutputSink::toDescriptor(ctx.spool.b.fd.get());
        const IoStatus s = vConvertBooklet1stPhase(ctx, a, indexA, b, indexB);
        const bool flushed = b.flush();
        if (s == IoStatus::readFailed || s == IoStatus::outOfMemory) return iFinishPass(ctx, s);
        if (s != IoStatus::ok || !flushed) {
            ctx.reportJobError("unable to write spool file.");
            return 1;
        }
    }
    SpoolReader bReader(std::move(ctx.spool.b.fd));
    if (const IoStatus s = vConvertBooklet2ndPhase(ctx, bReader, indexB, paperSize, paperMargin, out);
        s != IoStatus::ok)
        return iFinishPass(ctx, s);
    return 0;
}

}  // namespace vlfilter
