// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_fit.hpp"

#include <algorithm>

#include "filter/core/upstream_form.hpp"

namespace vlfilter {

namespace {

// Half a point of slack: boxes are whole points, cells sizes of whole points.
constexpr double kSlack = 0.5;

}  // namespace

const WidePageBox* widePageBox(const DocumentIndex& index, int page) {
    const auto& boxes = index.widePageBoxes;
    const auto at =
        std::lower_bound(boxes.begin(), boxes.end(), page, [](const WidePageBox& box, int p) { return box.page < p; });
    return at != boxes.end() && at->page == page ? &*at : nullptr;
}

std::string pageFitLine(const DocumentFacts& ctx, bool pagesTurnedUpstream, const WidePageBox* box,
                        const PageCell& cell) {
    if (box == nullptr || bMacUpstreamForm(ctx.filterType)) return {};
    // A page that upstream turned onto its portrait sheet lies there as a portrait page.
    if (pagesTurnedUpstream && !cell.upstreamTurnTakenBack) return {};
    const double width = box->urx - box->llx;
    const double height = box->ury - box->lly;
    const double cellWidth = cell.width;
    const double cellHeight = cell.height;
    const bool fitsAsItLies =
        box->llx >= -kSlack && box->lly >= -kSlack && box->urx <= cellWidth + kSlack && box->ury <= cellHeight + kSlack;
    if (fitsAsItLies || width <= 0 || height <= 0 || cellWidth <= 0 || cellHeight <= 0) return {};
    // The box is wider than tall: a portrait cell takes it turned by 90 degrees (counter-clockwise,
    // as pstops turns a landscape page), never enlarged.
    const bool turn = cellWidth < cellHeight;
    const double across = turn ? height : width;
    const double along = turn ? width : height;
    const double scale = std::min({cellWidth / across, cellHeight / along, 1.0});
    const double midX = (box->llx + box->urx) / 2;
    const double midY = (box->lly + box->ury) / 2;
    // The box's centre goes to the cell's centre: turned, page point (x, y) lands at
    // (tx - s*y, ty + s*x).
    const double tx = cellWidth / 2 + (turn ? scale * midY : -scale * midX);
    const double ty = cellHeight / 2 - (turn ? scale * midX : scale * midY);
    return turn ? formatted("%.2f %.2f translate %.4f %.4f scale 90 rotate\n", tx, ty, scale, scale)
                : formatted("%.2f %.2f translate %.4f %.4f scale\n", tx, ty, scale, scale);
}

BodyFrame withPageFit(const BodyFrame& frame, const std::string& fitLine) {
    if (fitLine.empty()) return frame;
    if (frame.opening.empty()) return {"gsave\n" + fitLine, "grestore\n"};
    return {frame.opening + fitLine, frame.closing};
}

}  // namespace vlfilter
