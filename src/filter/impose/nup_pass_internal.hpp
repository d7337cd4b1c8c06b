// SPDX-License-Identifier: Apache-2.0
// The N-up pass's own pieces: the job's fixed settings, the counters of the sheet loop, the slot
// writer and the sheet loop. Only nup_pass.cpp uses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/core/job_context.hpp"
#include "filter/core/upstream_form.hpp"
#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_placement.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/sheets/inserted_sheets.hpp"

namespace vlfilter {

// What the sheet loop and the slot writer read, fixed for the job.
struct NupJob {
    int faces = 1;  // N, at least 1
    FrameKind frame = FrameKind::None;
    Orientation orientation = Orientation::Portrait;
    bool rotate180 = false;
    CoverKind frontCover = CoverKind::None;
    CoverKind backCover = CoverKind::None;
    InterleaveKind interleave = InterleaveKind::None;
    int bodyPageLimit = 0;  // e: pages from here on are the printed back cover
    InsertedSheetSettings inserted;
    PlacementSettings placement;

    // The placement lines of the N-up slots, written once per job: the 12-point shift with the
    // turn of the sheet, and per page position of a sheet its translation, scale and clip
    // (layouts without a placement table put every position at the same place).
    std::string cellShift;
    std::vector<std::string> cellPlacements;
    // The turn of a landscape page alone on a sheet.
    std::string oneUpTurn;

    // Pages that lie on their sheet as they print (every form but the macOS ones): alone on a
    // sheet they stay as they are; laid out N-up the turn they carry from upstream (pageTurn) is
    // taken back in bodyFrame and the layout frame turned to match, so the sheet reads as pstops's
    // own N-up of the job.
    bool pagesLieOnSheet = false;
    UpstreamTurn pageTurn = UpstreamTurn::None;
    BodyFrame bodyFrame;   // around the body of a page in a cell of the layout
    BodyFrame oneUpFrame;  // around the body of a page alone on a sheet (a cover page)

    bool upright() const { return isUpright(orientation); }
};

// The job's N-up settings over a document of documentPages pages.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
NupJob nupJobFor(const JobContext& ctx, const SheetPaper& paper, const DocumentIndex& index);

// The counters of the sheet loop that the slot writer carries on.
struct NupCounters {
    int printed = 0;       // document pages written so far
    int ordinal = 0;       // "%%Page:" ordinals given so far
    int slotNumber = 1;    // 1 for the first slot of a sheet
    int64_t lastPage = 0;  // index of the last page placed on the current sheet
};

// Writes one slot of a sheet of faces pages whose first page is sheetBase: the page comment,
// the save, the placement (12-point shift, turn, translation and scale, clip) for faces other
// than 1 or the turn of a landscape page for 1, the body when the page is in the document, the
// frame, the restore, and the sheet end when the sheet is full or the body is done.
void vPrintLogicalPage(SheetWriter& sheets, const NupJob& job, PageInfo slot, int64_t sheetBase, int faces,
                       NupCounters& counters);

// Writes all sheets of totalSlots slots (sheets times N) with the blank or printed front cover,
// the interleave sheet after every sheet that placed a page, and the back cover.
void vRearrangeNupWithoutBookletEveryCirculation(SheetWriter& sheets, const NupJob& job, int64_t totalSlots,
                                                 NupCounters& counters);

}  // namespace vlfilter
