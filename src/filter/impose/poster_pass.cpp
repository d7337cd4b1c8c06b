#include "filter/impose/poster_pass.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "filter/core/unchanged_copy.hpp"
#include "filter/impose/paper_geometry.hpp"
#include "filter/impose/pass_support.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/sheets/inserted_sheets.hpp"
#include "filter/sheets/page_device.hpp"

namespace vlfilter {

const std::array<int, 4> iConvPoster2x2cgpdftops_X = {2, 2, 1, 1};
const std::array<int, 4> iConvPoster2x2cgpdftops_Y = {1, 2, 1, 2};
const std::array<int, 4> iConvPoster2x2pictwpstops_X = {2, 2, 1, 1};
const std::array<int, 4> iConvPoster2x2pictwpstops_Y = {1, 2, 1, 2};
const std::array<int, 9> iConvPoster3x3cgpdftops_X = {3, 3, 3, 2, 2, 2, 1, 1, 1};
const std::array<int, 9> iConvPoster3x3cgpdftops_Y = {1, 2, 3, 1, 2, 3, 1, 2, 3};
const std::array<int, 9> iConvPoster3x3pictwpstops_X = {3, 3, 3, 2, 2, 2, 1, 1, 1};
const std::array<int, 9> iConvPoster3x3pictwpstops_Y = {1, 2, 3, 1, 2, 3, 1, 2, 3};
const std::array<int, 16> iConvPoster4x4cgpdftops_X = {4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
const std::array<int, 16> iConvPoster4x4cgpdftops_Y = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
const std::array<int, 16> iConvPoster4x4pictwpstops_X = {4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
const std::array<int, 16> iConvPoster4x4pictwpstops_Y = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};

namespace {

struct TileTables {
    std::span<const int> x;
    std::span<const int> y;
};

// The tables of the square grids. Documents of every upstream filter but pictwpstops are tiled
// with the cgpdftops tables.
TileTables tileTables(PosterKind kind, UpstreamFilter filterType) {
    const bool pict = filterType == UpstreamFilter::Pictwpstops;
    switch (kind) {
        case PosterKind::TwoByTwo:
            return pict ? TileTables{iConvPoster2x2pictwpstops_X, iConvPoster2x2pictwpstops_Y}
                        : TileTables{iConvPoster2x2cgpdftops_X, iConvPoster2x2cgpdftops_Y};
        case PosterKind::ThreeByThree:
            return pict ? TileTables{iConvPoster3x3pictwpstops_X, iConvPoster3x3pictwpstops_Y}
                        : TileTables{iConvPoster3x3cgpdftops_X, iConvPoster3x3cgpdftops_Y};
        default:
            return pict ? TileTables{iConvPoster4x4pictwpstops_X, iConvPoster4x4pictwpstops_Y}
                        : TileTables{iConvPoster4x4cgpdftops_X, iConvPoster4x4cgpdftops_Y};
    }
}

// The side of a square grid; 0 for "1x2" and no poster.
int gridSide(PosterKind kind) {
    switch (kind) {
        case PosterKind::TwoByTwo:
            return 2;
        case PosterKind::ThreeByThree:
            return 3;
        case PosterKind::FourByFour:
            return 4;
        default:
            return 0;
    }
}

// Where the placement line of tile t is kept: its place in the grid (a half for "1x2"), or 16 for
// the whole page (front-cover pages before the first tile).
size_t placementSlot(int t, const PosterSettings& s) {
    constexpr size_t kWholePage = 16;
    if (const int n = gridSide(s.kind); n != 0) return t < 0 ? kWholePage : static_cast<size_t>(t % (n * n));
    if (s.kind == PosterKind::OneByTwo) return t % 2 != 0 ? 1 : 0;
    return kWholePage;
}

// One line formatted with the program's own format.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// Carries the cover and interleave steps out in the poster document; a cover page and a repeated
// sheet are tiles of their page.
class PosterSheetWriter : public InsertedSheetWriter {
public:
    PosterSheetWriter(PosterJob& job, PosterCounters& counters, PassStatus& status)
        : job_(job), counters_(counters), status_(status) {}

    // The page and counters a repeated sheet is printed with.
    void setRepeat(int page, PosterCounters* counters) {
        repeatPage_ = page;
        repeatCounters_ = counters;
    }

    void mediaPair(SheetKind sheetKind) override {
        if (status_.ok()) status_.wrote(bWriteMediaPair(job_.ctx, sheetKind, job_.out));
    }
    void coverDuplex(CoverKind coverKind) override {
        if (status_.ok())
            status_.wrote(WritePS_ModifyToCoverPageDuplex_BottomHalf(job_.ctx.options, coverKind, job_.out));
    }
    void restoreDuplex() override {
        if (status_.ok()) status_.wrote(WritePS_RestoreDuplex_BottomHalf(job_.ctx.options, job_.out));
    }
    void emptyPage() override {
        if (status_.ok()) status_.keep(vAddEmptyPage(job_.out, job_.guards));
    }
    void coverPage(int page) override {
        if (status_.ok()) status_.keep(vPrintPosterPage(job_, counters_, page));
    }
    void repeatSheet() override {
        if (status_.ok() && repeatCounters_ != nullptr)
            status_.keep(vPrintPosterPage(job_, *repeatCounters_, repeatPage_));
    }

private:
    PosterJob& job_;
    PosterCounters& counters_;
    PassStatus& status_;
    int repeatPage_ = 0;
    PosterCounters* repeatCounters_ = nullptr;
};

}  // namespace

int iPosterTilesPerPage(PosterKind posterKind) {
    if (posterKind == PosterKind::OneByTwo) return 2;
    const int n = gridSide(posterKind);
    return n == 0 ? 1 : n * n;
}

void vCreateOffsetWithPoster(float& x, float& y, float& sx, float& sy, int t, const PosterSettings& settings) {
    const float width = static_cast<float>(settings.paperSize[0]);
    const float height = static_cast<float>(settings.paperSize[1]);
    const float mx = static_cast<float>(settings.paperMargin[0]);
    const float my = static_cast<float>(settings.paperMargin[1]);
    const float tileWidth = width - 2 * mx;
    const float tileHeight = height - 2 * my;
    x = y = 0.0f;
    sx = sy = 1.0f;
    const PosterKind kind = settings.kind;
    if (const int n = gridSide(kind); n != 0) {
        if (t < 0) return;  // a printed front-cover page: the whole page
        const int k = t % (n * n);
        sx = static_cast<float>(n) * width / (width + 2 * mx);
        sy = static_cast<float>(n) * height / (height + 2 * my);
        const TileTables tables = tileTables(kind, settings.filterType);
        const float column = static_cast<float>(tables.x[static_cast<size_t>(k)]);
        const float row = static_cast<float>(tables.y[static_cast<size_t>(k)]);
        // Reverse portrait pages stand as portrait ones (they are only turned on the sheet), so they
        // are cut the same way; cut as landscape pages, part of them would reach no tile.
        if (isUpright(settings.orientation)) {
            x = -(row - 1) * tileWidth;
            y = -(column - 1) * tileHeight;
        } else {
            y = -column * tileWidth;
            x = -(row - 1) * tileHeight;
        }
    } else if (kind == PosterKind::OneByTwo) {
        const int k = t % 2 != 0 ? 1 : 0;
        const float u = height / (height + 2 * my) * (height / width);
        const float v = width / (width + 2 * mx) * (2 * width / height);
        if (isUpright(settings.orientation)) {
            sx = u;
            sy = v;
            const int column = settings.filterType == UpstreamFilter::Pictwpstops ? k + 1 : 2 - k;
            y = -static_cast<float>(column) * tileWidth;
            x = 0.0f;
        } else {
            sx = v;
            sy = u;
            x = -static_cast<float>(k) * tileWidth;
            y = 0.0f;
        }
    }
}

void vWriteFramePoster(OutputSink& out, FrameKind frameKind, float width, float height, float marginX, float marginY) {
    if (frameKind != FrameKind::Dashed) return;
    const float a = marginX + 0.24f;
    const float b = marginY + 0.24f;
    out.printf("gsave\n[2.5 2.5] 0 setdash\n%.2f setlinewidth 0 setgray newpath\n%.2f %.2f %.2f %.2f ESPrs\ngrestore\n",
               0.12, a, b, width - 2 * a, height - 2 * b);
}

IoStatus vPrintPosterPage(PosterJob& job, PosterCounters& counters, int e) {
    const PosterSettings& s = job.settings;
    const float width = static_cast<float>(s.paperSize[0]);
    const float height = static_cast<float>(s.paperSize[1]);
    const bool upright = isUpright(s.orientation);
    const bool inDocument = e >= 0 && e < job.index.pageCount;
    OutputSink& out = job.out;

    PassStatus status;
    std::string label;
    if (inDocument && !status.keep(vSeekPage(e, job.input, job.index, label))) return status.status();
    if (!status.keep(vWritePageHeader(label, counters.ordinal, out))) return status.status();
    status.keep(vWritePageSave(job.guards, out));
    status.wrote(out.printf("%.1f %.1f translate\n", 12.0, 12.0));
    if ((upright && s.kind == PosterKind::OneByTwo) || (!upright && gridSide(s.kind) != 0))
        status.wrote(out.printf("%.1f %.1f translate %d rotate\n", 0.0, 0.0, 90));

    const int tile = counters.tilesPrinted - job.frontCoverPages;
    // A turned page is tiled as any other: its body carries the turn, so every tile shows its
    // part of the turned page once.
    std::string& placement = job.placementLines[placementSlot(tile, s)];
    if (placement.empty()) {
        float x = 0, y = 0, sx = 1, sy = 1;
        vCreateOffsetWithPoster(x, y, sx, sy, tile, s);
        placement = formatted("%.1f %.1f translate %.03f %.03f scale\n", x, y, sx, sy);
    }
    if (job.clipLine.empty())
        job.clipLine = upright ? formatted("0 0 %.1f %.1f ESPrc\n", width, height)
                               : formatted("0 0 %.1f %.1f ESPrc\n", height, width);
    status.wrote(out.write(placement));
    status.wrote(out.write(job.clipLine));
    if (inDocument && status.ok() && status.keep(vWriteFramedPageBody(job.bodyFrame, e, job.index, job.input, out)))
        ++counters.tilesPrinted;
    status.wrote(out.print("userdict /ESPsave get restore\n"));

    if (job.sheetEnd.empty()) {
        const float endX = upright ? width : 0.0f;
        const float endY = upright ? height : -height;
        const int endAngle = upright ? 180 : 90;
        OutputSink end = OutputSink::toMemory();
        if (job.ctx.options.borderLine) {
            end.printf("gsave\n%.1f %.1f translate %d rotate\nESPwl\ngrestore\n", endX, endY, endAngle);
            vWriteFramePoster(end, FrameKind::Dashed, width, height, static_cast<float>(s.paperMargin[0]),
                              static_cast<float>(s.paperMargin[1]));
            end.print("ESPshowpage\n");
        } else {
            bWriteSheetEnd(end, endX, endY, endAngle);
        }
        job.sheetEnd = end.contents();
    }
    out.countSheet();
    status.wrote(out.write(job.sheetEnd));
    if (out.failed()) status.keep(IoStatus::writeFailed);
    return status.status();
}

// The document's own page count stands for the job's total page count: a count option that is
// absent or wrong then neither drops pages from the body nor prints covers from outside the
// document. The body stops before the pages a printed back cover takes, and when the covers have
// taken every page.
IoStatus vConvertPosterEveryCirculation(PosterJob& job, int slotCount, int tilesPerPage) {
    const JobOptions& o = job.ctx.options;
    const InsertedSheetSettings sheets = insertedSheetSettings(o, o.nupFaces, job.index.pageCount);
    const int bodyLimit = iBodyPageLimit(sheets);
    const bool printedBack = iCoverPagesConsumed(sheets.backCover) > 0;
    const InsertSequence interleave = interleaveSequence(sheets);

    PassStatus status;
    PosterCounters counters;
    PosterSheetWriter writer(job, counters, status);
    vWriteInsertSequence(blankFrontCoverSequence(sheets), writer);

    int e = 0;
    bool frontCoverDone = false;
    const auto bodyEnds = [&] { return e >= slotCount || (printedBack && e >= bodyLimit); };
    while (slotCount > 0 && status.ok()) {
        if (!frontCoverDone && job.frontCoverPages > 0) {
            vWriteInsertSequence(printedFrontCoverSequence(sheets), writer);
            e += job.frontCoverPages;
            if (bodyEnds()) break;
        }
        frontCoverDone = true;
        PosterCounters repeat = counters;
        writer.setRepeat(e, &repeat);
        for (int tile = 0; tile < tilesPerPage && status.ok(); ++tile) {
            status.keep(vPrintPosterPage(job, counters, e));
            vWriteInsertSequence(interleave, writer);
        }
        ++e;
        if (bodyEnds()) break;
    }
    if (status.ok()) vWriteInsertSequence(backCoverSequence(sheets), writer);
    return status.status();
}

IoStatus vConvertPoster(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                        const int (&paperSize)[2], const int (&paperMargin)[2], OutputSink& out) {
    const JobOptions& o = ctx.options;
    const int faces = o.nupFaces;
    const PosterKind kind = o.poster;
    const int pages = index.pageCount;

    PosterJob job{ctx,
                  input,
                  index,
                  out,
                  {},
                  pageGuardsFor(static_cast<int>(ctx.filterType), index),
                  0,
                  {},
                  {},
                  {},
                  bodyFrameFor(ctx)};
    job.settings.kind = kind;
    job.settings.orientation = o.orientation;
    job.settings.filterType = ctx.filterType;
    job.settings.paperSize[0] = paperSize[0];
    job.settings.paperSize[1] = paperSize[1];
    job.settings.paperMargin[0] = paperMargin[0];
    job.settings.paperMargin[1] = paperMargin[1];
    job.frontCoverPages = iCoverPagesConsumed(o.frontCover);

    PassStatus status;
    status.keep(vWriteHeader(pages / faces + (pages % faces != 0 ? 1 : 0), input, out, index));
    if (status.ok() && ctx.filterType == UpstreamFilter::Cgpdftops && faces == 1 && o.frame == FrameKind::None)
        status.wrote(out.print("userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n"));
    if (status.ok()) status.keep(vWriteGuardsBeforeProlog(job.guards, out));
    if (status.ok()) status.keep(vWriteProlog(index, input, out));
    if (status.ok() && ctx.filterType == UpstreamFilter::Pictwpstops) status.keep(vWriteUserDictEsps(out));
    if (status.ok()) status.keep(vWriteGuardsAfterProlog(job.guards, out));
    if (status.ok()) status.keep(vWriteSetup(index, input, out));
    if (status.ok()) status.keep(vWriteGuardsAfterSetup(job.guards, out));
    const int slotCount = (pages / faces + (pages % faces != 0 ? 1 : 0)) * faces;
    if (status.ok()) status.keep(vConvertPosterEveryCirculation(job, slotCount, iPosterTilesPerPage(kind)));
    if (status.ok() && ctx.filterType == UpstreamFilter::Pictwpstops)
        status.wrote(out.print("userdict/showpage/ESPshowpage load put\n"));
    if (status.ok()) status.keep(vWriteGuardsBeforeTrailer(job.guards, out));
    if (status.ok()) status.keep(vWriteTrailer(input, out, index));
    return status.status();
}

int runPosterPass(JobContext& ctx, OutputSink& out) {
    SpoolReader input = SpoolReader::open(ctx.spool.a);
    if (!input.isOpen()) {
        vDebugMessage("[Filter] - <FATAL> can't open input file \n");
        return iFinishPass(ctx, IoStatus::readFailed);
    }
    DocumentIndex index;
    if (const IoStatus s = vSearchPositions(input, index); s != IoStatus::ok) return iFinishPass(ctx, s);
    if (index.pageCount == 0) return vCopySpoolFileUnchanged(ctx, out);
    int paperSize[2] = {0, 0};
    int paperMargin[2] = {kDefaultPaperMargin, kDefaultPaperMargin};
    if (!bReadUsablePaper(ctx, paperSize, paperMargin)) return 1;
    if (const IoStatus s = vConvertPoster(ctx, input, index, paperSize, paperMargin, out); s != IoStatus::ok)
        return iFinishPass(ctx, s);
    return 0;
}

}  // namespace vlfilter
