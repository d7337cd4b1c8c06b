// SPDX-License-Identifier: Apache-2.0
// Pages whose own box does not fit the cell a pass puts them in: a landscape page (842 x 595, as
// Ghostscript's ps2write marks it with "%%PageBoundingBox:") in a portrait cell would be cut at
// the cell's width. Such a page is turned by 90 degrees when its cell is portrait, scaled down to
// fit when it is still too large, and centred in the cell, so that it prints whole.
#pragma once

#include <string>

#include "filter/core/job_context.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/sheet_writer.hpp"

namespace vlfilter {

// The cell a page is drawn in, in the page's coordinates as the pass draws it.
struct PageCell {
    float width = 0;
    float height = 0;
    // The pass takes back the turn upstream gave the page: the page's own box then lies in the
    // cell's coordinates. Otherwise a page that upstream turned lies on its sheet as a portrait
    // page and fits a portrait cell as it is.
    bool upstreamTurnTakenBack = false;
};

// The wide box of page, or null when the page gives none.
const WidePageBox* widePageBox(const DocumentIndex& index, int page);

// The line that puts a page with box in cell whole ("tx ty translate s s scale 90 rotate"), or ""
// when the page fits as it lies (or is a macOS form's page, which carries its own orientation).
std::string pageFitLine(const DocumentFacts& ctx, bool pagesTurnedUpstream, const WidePageBox* box,
                        const PageCell& cell);

// frame with the fit line innermost, right before the page's body.
BodyFrame withPageFit(const BodyFrame& frame, const std::string& fitLine);

}  // namespace vlfilter
