// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/poster_pass.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "filter/core/upstream_form.hpp"
#include "filter/impose/page_fit.hpp"
#include "filter/impose/pass_support.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/sheets/inserted_sheets.hpp"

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

// The running counters of the page loop: tiles that carried page content (the next tile number)
// and the "%%Page:" ordinal.
struct PosterCounters {
    int tilesPrinted = 0;
    int ordinal = 0;
};

// Everything one poster document is written with.
struct PosterJob {
    SheetWriter& sheets;
    PosterSettings settings;
    int frontCoverPages = 0;  // pages the printed front cover consumes
    // What every tile page repeats, formatted the first time it is needed: the placement line of
    // each tile position (16 places the whole page), the clip and the sheet end.
    std::array<std::string, 17> placementLines{};
    std::string clipLine;
    std::string sheetEnd;
    std::string wholePagePlacement;  // a printed cover's fit, formatted once
};

// How a page is printed on a poster sheet: one tile of it, or whole (a printed cover).
enum class PosterSheet { Tile, WholePage };

// One output page showing one tile of page e, or all of it (an empty one for a page outside the
// document).
void vPrintPosterPage(PosterJob& job, PosterCounters& counters, int e, PosterSheet sheet = PosterSheet::Tile);

// Carries the cover and interleave steps out in the poster document; a cover page and a repeated
// sheet are tiles of their page.
class PosterInsertions : public SheetInsertions {
public:
    PosterInsertions(PosterJob& job, PosterCounters& counters)
        : SheetInsertions(job.sheets), job_(job), counters_(counters) {}

    // The page and counters a repeated sheet is printed with.
    void setRepeat(int page, PosterCounters* counters) {
        repeatPage_ = page;
        repeatCounters_ = counters;
    }

    // A printed cover is the whole page, front and back alike.
    void coverPage(int page) override { vPrintPosterPage(job_, counters_, page, PosterSheet::WholePage); }
    void repeatSheet() override {
        if (repeatCounters_ != nullptr) vPrintPosterPage(job_, *repeatCounters_, repeatPage_);
    }

private:
    PosterJob& job_;
    PosterCounters& counters_;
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
        if (t < 0) return;  // a page before the first tile: the whole page
        const int k = t % (n * n);
        // One scale for both sides, so that the poster keeps the page's shape: the smaller of the
        // factors of the sheet's width and length, with which the whole page reaches the tiles.
        const float acrossFactor = static_cast<float>(n) * width / (width + 2 * mx);
        const float alongFactor = static_cast<float>(n) * height / (height + 2 * my);
        const bool upright = isUpright(settings.orientation);
        sx = sy = std::min(acrossFactor, alongFactor);
        const TileTables tables = tileTables(kind, settings.filterType);
        const float column = static_cast<float>(tables.x[static_cast<size_t>(k)]);
        const float row = static_cast<float>(tables.y[static_cast<size_t>(k)]);
        // The page lies centred on the joined tiles: what one scale leaves over along the page's
        // other side is shared between its two ends.
        const float grid = static_cast<float>(n);
        const float acrossSpare = (grid * tileWidth - sx * width) * 0.5f;
        const float alongSpare = (grid * tileHeight - sx * height) * 0.5f;
        // Reverse portrait pages stand as portrait ones (they are only turned on the sheet), so they
        // are cut the same way; cut as landscape pages, part of them would reach no tile.
        if (upright) {
            x = -(row - 1) * tileWidth + acrossSpare;
            y = -(column - 1) * tileHeight + alongSpare;
        } else {
            y = -column * tileWidth + acrossSpare;
            x = -(row - 1) * tileHeight + alongSpare;
        }
    } else if (kind == PosterKind::OneByTwo) {
        const int k = t % 2 != 0 ? 1 : 0;
        // Two sheets side by side along the page's length; one scale for both sides, as above.
        const float u = height / (height + 2 * my) * (height / width);
        const float v = width / (width + 2 * mx) * (2 * width / height);
        sx = sy = std::min(u, v);
        if (isUpright(settings.orientation)) {
            const int column = settings.filterType == UpstreamFilter::Pictwpstops ? k + 1 : 2 - k;
            y = -static_cast<float>(column) * tileWidth;
            x = 0.0f;
        } else {
            x = -static_cast<float>(k) * tileWidth;
            y = 0.0f;
        }
    }
}

void vFitWholePosterPage(float& x, float& y, float& scale, const PosterSettings& settings) {
    const float width = static_cast<float>(settings.paperSize[0]);
    const float height = static_cast<float>(settings.paperSize[1]);
    const float mx = static_cast<float>(settings.paperMargin[0]);
    const float my = static_cast<float>(settings.paperMargin[1]);
    const float across = width - 2 * mx;
    const float along = height - 2 * my;
    // The printable area from the 12-point shift: the margins less the shift.
    constexpr float kShift = 12.0f;
    if (isUpright(settings.orientation)) {
        scale = std::min(across / width, along / height);
        x = mx - kShift + (across - width * scale) * 0.5f;
        y = my - kShift + (along - height * scale) * 0.5f;
    } else {
        // A landscape page (height x width) in the frame turned by 90 degrees: its x runs up the
        // sheet, its y to the left, so the printable area lies at negative y.
        scale = std::min(along / height, across / width);
        x = my - kShift + (along - height * scale) * 0.5f;
        y = -(width - mx - kShift) + (across - width * scale) * 0.5f;
    }
}

void vWriteFramePoster(OutputSink& out, FrameKind frameKind, float width, float height, float marginX, float marginY) {
    if (frameKind != FrameKind::Dashed) return;
    const float a = marginX + 0.24f;
    const float b = marginY + 0.24f;
    out.printf("gsave\n[2.5 2.5] 0 setdash\n%.2f setlinewidth 0 setgray newpath\n%.2f %.2f %.2f %.2f ESPrs\ngrestore\n",
               0.12, a, b, width - 2 * a, height - 2 * b);
}

namespace {

void vPrintPosterPage(PosterJob& job, PosterCounters& counters, int e, PosterSheet sheet) {
    SheetWriter& sheets = job.sheets;
    if (!sheets.ok()) return;
    const PosterSettings& s = job.settings;
    const float width = static_cast<float>(s.paperSize[0]);
    const float height = static_cast<float>(s.paperSize[1]);
    const bool upright = isUpright(s.orientation);

    sheets.writePageComment(e, counters.ordinal);
    if (!sheets.ok()) return;
    sheets.writePageSave();
    sheets.printf("%.1f %.1f translate\n", 12.0, 12.0);
    const bool whole = sheet == PosterSheet::WholePage;
    if (whole ? !upright : (upright && s.kind == PosterKind::OneByTwo) || (!upright && gridSide(s.kind) != 0))
        sheets.printf("%.1f %.1f translate %d rotate\n", 0.0, 0.0, 90);

    const int tile = counters.tilesPrinted - job.frontCoverPages;
    // A turned page is tiled as any other: its body carries the turn, so every tile shows its
    // part of the turned page once.
    std::string& placement = whole ? job.wholePagePlacement : job.placementLines[placementSlot(tile, s)];
    if (placement.empty()) {
        float x = 0, y = 0, sx = 1, sy = 1;
        if (whole) {
            vFitWholePosterPage(x, y, sx, s);
            sy = sx;
        } else {
            vCreateOffsetWithPoster(x, y, sx, sy, tile, s);
        }
        placement = formatted("%.1f %.1f translate %.03f %.03f scale\n", x, y, sx, sy);
    }
    if (job.clipLine.empty())
        job.clipLine = upright ? formatted("0 0 %.1f %.1f ESPrc\n", width, height)
                               : formatted("0 0 %.1f %.1f ESPrc\n", height, width);
    sheets.print(placement.c_str());
    sheets.print(job.clipLine.c_str());
    if (sheets.hasPage(e)) {
        // A page whose own box does not fit the page frame that is tiled (or fitted whole) is
        // fitted into it first, so that the poster shows all of it.
        if (const WidePageBox* box = widePageBox(sheets.index(), e)) {
            const PageCell cell{upright ? width : height, upright ? height : width, false};
            const bool turnedUpstream =
                documentPageTurn(sheets.job(), sheets.index().definesEspProcs) != UpstreamTurn::None;
            sheets.writePageBody(
                e, withPageFit(bodyFrameFor(sheets.job()), pageFitLine(sheets.job(), turnedUpstream, box, cell)));
        } else {
            sheets.writePageBody(e);
        }
        if (sheets.ok()) ++counters.tilesPrinted;
    }
    sheets.writePageRestore();

    if (job.sheetEnd.empty()) {
        const float endX = upright ? width : 0.0f;
        const float endY = upright ? height : -height;
        const int endAngle = upright ? 180 : 90;
        OutputSink end = OutputSink::toMemory();
        if (sheets.options().borderLine) {
            end.printf("gsave\n%.1f %.1f translate %d rotate\nESPwl\ngrestore\n", endX, endY, endAngle);
            vWriteFramePoster(end, FrameKind::Dashed, width, height, static_cast<float>(s.paperMargin[0]),
                              static_cast<float>(s.paperMargin[1]));
            end.print("ESPshowpage\n");
        } else {
            bWriteSheetEnd(end, endX, endY, endAngle);
        }
        job.sheetEnd = end.contents();
    }
    sheets.writeSheetEnd(job.sheetEnd);
}

// The page loop: blank and printed front cover, tilesPerPage tiles of every page with its
// interleave sheets, back cover. The document's own page count stands for the job's total page
// count: a count option that is absent or wrong then neither drops pages from the body nor prints
// covers from outside the document. The body stops before the pages a printed back cover takes,
// and when the covers have taken every page.
void vConvertPosterEveryCirculation(PosterJob& job, int slotCount, int tilesPerPage) {
    SheetWriter& sheets = job.sheets;
    const JobOptions& o = sheets.options();
    const InsertedSheetSettings inserted = insertedSheetSettings(o, o.nupFaces, sheets.pageCount());
    const int bodyLimit = iBodyPageLimit(inserted);
    const bool printedBack = iCoverPagesConsumed(inserted.backCover) > 0;
    const InsertSequence interleave = interleaveSequence(inserted);

    PosterCounters counters;
    PosterInsertions writer(job, counters);
    vWriteInsertSequence(blankFrontCoverSequence(inserted), writer);

    int e = 0;
    bool frontCoverDone = false;
    const auto bodyEnds = [&] { return e >= slotCount || (printedBack && e >= bodyLimit); };
    while (slotCount > 0 && sheets.ok()) {
        if (!frontCoverDone && job.frontCoverPages > 0) {
            vWriteInsertSequence(printedFrontCoverSequence(inserted), writer);
            e += job.frontCoverPages;
            if (bodyEnds()) break;
        }
        frontCoverDone = true;
        PosterCounters repeat = counters;
        writer.setRepeat(e, &repeat);
        for (int tile = 0; tile < tilesPerPage && sheets.ok(); ++tile) {
            vPrintPosterPage(job, counters, e);
            vWriteInsertSequence(interleave, writer);
        }
        ++e;
        if (bodyEnds()) break;
    }
    if (sheets.ok()) vWriteInsertSequence(backCoverSequence(inserted), writer);
}

}  // namespace

IoStatus convertPoster(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index, const SheetPaper& paper,
                       OutputSink& out) {
    const JobOptions& o = ctx.options;
    const int faces = o.nupFaces;
    const int pages = index.pageCount;
    const int sheetCount = pages / faces + (pages % faces != 0 ? 1 : 0);

    SheetWriter sheets(ctx, input, index, out, paper);
    PosterJob job{sheets, {}, 0, {}, {}, {}, {}};
    job.settings.kind = o.poster;
    // Pages that lie on their sheet are cut into tiles as they lie: the poster is the sheet the
    // job prints without it, enlarged.
    job.settings.orientation = layoutOrientation(ctx, UpstreamTurn::None);
    job.settings.filterType = ctx.filterType;
    job.settings.paperSize[0] = paper.size[0];
    job.settings.paperSize[1] = paper.size[1];
    job.settings.paperMargin[0] = paper.margin[0];
    job.settings.paperMargin[1] = paper.margin[1];
    job.frontCoverPages = iCoverPagesConsumed(o.frontCover);

    sheets.writeHeader(sheetCount);
    if (ctx.filterType == UpstreamFilter::Cgpdftops && faces == 1 && o.frame == FrameKind::None)
        sheets.print(kCgpdftopsShowpageMove);
    sheets.writeProlog();
    sheets.writeSetup();
    if (sheets.ok()) vConvertPosterEveryCirculation(job, sheetCount * faces, iPosterTilesPerPage(o.poster));
    sheets.writeTrailer();
    return sheets.status();
}

int runPosterPass(const SecondPassJob& pass, OutputSink& out) {
    return runReimpositionPass(pass, out, [&](SpoolReader& input, const DocumentIndex& index, const SheetPaper& paper) {
        return convertPoster(pass.job, input, index, paper, out);
    });
}

}  // namespace vlfilter
