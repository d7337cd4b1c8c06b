// SPDX-License-Identifier: Apache-2.0
// The poster pass: every page enlarged onto several sheets. A page is cut into a grid of tiles
// (2 for "1x2", 4 for "2x2", 9 for "3x3", 16 for "4x4"); each tile is printed on a sheet of its
// own, scaled up and shifted so that the sheets can be joined, with the covers and interleave
// sheets of the job between them.
#pragma once

#include <array>

#include "filter/core/job_context.hpp"
#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Tile tables per grid: column X[k] = n - k div n and row Y[k] = k mod n + 1 of tile k, one pair
// for cgpdftops and one for pictwpstops documents.
extern const std::array<int, 4> iConvPoster2x2cgpdftops_X, iConvPoster2x2cgpdftops_Y, iConvPoster2x2pictwpstops_X,
    iConvPoster2x2pictwpstops_Y;
extern const std::array<int, 9> iConvPoster3x3cgpdftops_X, iConvPoster3x3cgpdftops_Y, iConvPoster3x3pictwpstops_X,
    iConvPoster3x3pictwpstops_Y;
extern const std::array<int, 16> iConvPoster4x4cgpdftops_X, iConvPoster4x4cgpdftops_Y, iConvPoster4x4pictwpstops_X,
    iConvPoster4x4pictwpstops_Y;

// Tiles a page is cut into for each poster kind; 1 for no poster.
int iPosterTilesPerPage(PosterKind posterKind);

// What tile placement depends on.
struct PosterSettings {
    PosterKind kind = PosterKind::None;
    Orientation orientation = Orientation::Portrait;
    UpstreamFilter filterType = UpstreamFilter::Unknown;  // pictwpstops has its own tables and 1x2 order
    int paperSize[2] = {0, 0};
    int paperMargin[2] = {12, 12};
};

// Origin (x, y) and scales of tile t of a page. Tile numbers outside the grid's table (the
// negative numbers of printed front-cover pages) place the whole page at scale 1; "1x2" takes
// every t.
void vCreateOffsetWithPoster(float& x, float& y, float& sx, float& sy, int t, const PosterSettings& settings);

// A page whole on its sheet (a printed cover of a poster job): fitted to the printable area and
// centred in it, at one scale. A landscape page stands in the frame turned by 90 degrees, as its
// tiles do.
void vFitWholePosterPage(float& x, float& y, float& scale, const PosterSettings& settings);

// The dashed frame of a tile: 0.12 points wide, 0.24 points inside the margins. Other kinds
// write nothing.
void vWriteFramePoster(OutputSink& out, FrameKind frameKind, float width, float height, float marginX, float marginY);

// Writes the whole poster document of the indexed spool file to out: blank and printed front
// cover, the tiles of every page with their interleave sheets, back cover.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
[[nodiscard]] IoStatus convertPoster(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                                     const SheetPaper& paper, OutputSink& out);

// Rewrites spool file A to out. 0 when the job was written; otherwise the job was reported failed
// through the context and the result is not 0. A document without pages is copied unchanged.
int runPosterPass(const SecondPassJob& pass, OutputSink& out);

}  // namespace vlfilter
