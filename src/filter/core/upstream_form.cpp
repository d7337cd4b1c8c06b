#include "filter/core/upstream_form.hpp"

#include <strings.h>

namespace vlfilter {

bool bMacUpstreamForm(UpstreamFilter filterType) {
    return filterType == UpstreamFilter::Cgpdftops || filterType == UpstreamFilter::Pictwpstops;
}

// pstops reads "landscape" first (any value but no, off or false turns the page), then
// orientation-requested.
UpstreamTurn upstreamTurn(const JobOptions& options) {
    if (const char* landscape = options.get("landscape")) {
        if (strcasecmp(landscape, "no") != 0 && strcasecmp(landscape, "off") != 0 &&
            strcasecmp(landscape, "false") != 0)
            return UpstreamTurn::Landscape;
        return UpstreamTurn::None;
    }
    const char* requested = options.get("orientation-requested");
    if (requested == nullptr) return UpstreamTurn::None;
    if (strcasecmp(requested, "4") == 0) return UpstreamTurn::Landscape;
    if (strcasecmp(requested, "5") == 0) return UpstreamTurn::ReverseLandscape;
    return UpstreamTurn::None;
}

UpstreamTurn documentPageTurn(const JobContext& ctx, bool throughCupsFilter) {
    if (bMacUpstreamForm(ctx.filterType) || !throughCupsFilter) return UpstreamTurn::None;
    return upstreamTurn(ctx.options);
}

Orientation layoutOrientation(const JobContext& ctx, UpstreamTurn pageTurn) {
    if (bMacUpstreamForm(ctx.filterType)) return ctx.options.orientation;
    return pageTurn != UpstreamTurn::None ? Orientation::Landscape : Orientation::Portrait;
}

}  // namespace vlfilter
