// SPDX-License-Identifier: Apache-2.0
#include "filter/core/upstream_form.hpp"

namespace vlfilter {

bool bMacUpstreamForm(UpstreamFilter filterType) {
    return filterType == UpstreamFilter::Cgpdftops || filterType == UpstreamFilter::Pictwpstops;
}

UpstreamTurn documentPageTurn(const JobContext& ctx, bool throughCupsFilter) {
    // Either condition alone discards options.upstreamTurn, so a Cgpdftops job gets None even with
    // throughCupsFilter true.
    if (bMacUpstreamForm(ctx.filterType) || !throughCupsFilter) return UpstreamTurn::None;
    return ctx.options.upstreamTurn;
}

Orientation layoutOrientation(const JobContext& ctx, UpstreamTurn pageTurn) {
    if (bMacUpstreamForm(ctx.filterType)) return ctx.options.orientation;
    // The job's own orientation option is not consulted here: a Pstops job set to landscape still
    // yields Portrait when pageTurn is None.
    return pageTurn != UpstreamTurn::None ? Orientation::Landscape : Orientation::Portrait;
}

}  // namespace vlfilter
