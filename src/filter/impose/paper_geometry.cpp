// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/paper_geometry.hpp"

#include <climits>
#include <cmath>

namespace vlfilter {

namespace {

// The PPD's libcups 2.4 structures are marked deprecated; they are what a PPD driver reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The first page size the PPD marks, or null.
const ppd_size_t* firstMarkedSize(const ppd_file_t* ppd) {
    if (ppd == nullptr || ppd->sizes == nullptr) return nullptr;
    for (int i = 0; i < ppd->num_sizes; ++i) {
        if (ppd->sizes[i].marked) return &ppd->sizes[i];
    }
    return nullptr;
}
#pragma GCC diagnostic pop

}  // namespace

namespace detail {

int iTruncatePoints(float value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace detail

void vGetPaperSize(ppd_file_t* ppd, const JobOptions& options, int (&out)[2]) {
    if (options.customPaper) {
        out[0] = options.customPaper->width;
        out[1] = options.customPaper->length;
        return;
    }
    if (const ppd_size_t* size = firstMarkedSize(ppd)) {
        out[0] = detail::iTruncatePoints(size->width);
        out[1] = detail::iTruncatePoints(size->length);
    }
}

void vGetPaperMargin(ppd_file_t* ppd, const JobOptions& options, int (&out)[2]) {
    if (options.customPaper) {
        // Without a PPD there are no custom margins to read; the default margins stand in.
        out[0] = ppd != nullptr ? detail::iTruncatePoints(ppd->custom_margins[0]) : kDefaultPaperMargin;
        out[1] = ppd != nullptr ? detail::iTruncatePoints(ppd->custom_margins[1]) : kDefaultPaperMargin;
        return;
    }
    if (const ppd_size_t* size = firstMarkedSize(ppd)) {
        out[0] = detail::iTruncatePoints(size->left);
        out[1] = detail::iTruncatePoints(size->bottom);
        return;
    }
    out[0] = kDefaultPaperMargin;
    out[1] = kDefaultPaperMargin;
}

void vConvertNupScale(const int (&size)[2], const int (&margins)[2], float& scaleX, float& scaleY, float& offsetA,
                      float& offsetB, int kind) {
    if (kind != kFitTwoAlongLength && kind != kFitSixUp) return;
    // Printable extents in whole points, as wide integers so that hostile sizes cannot overflow.
    const long long printableWidthPoints = static_cast<long long>(size[0]) - 2LL * margins[0];
    const long long printableLengthPoints = static_cast<long long>(size[1]) - 2LL * margins[1];
    // A sheet without printable area has no fit; the passes refuse such paper before placing.
    if (printableWidthPoints <= 0 || printableLengthPoints <= 0) return;
    const float w = static_cast<float>(size[0]);
    const float l = static_cast<float>(size[1]);
    const float left = static_cast<float>(margins[0]);
    const float bottom = static_cast<float>(margins[1]);
    const float pw = static_cast<float>(printableWidthPoints);
    const float pl = static_cast<float>(printableLengthPoints);
    if (kind == kFitSixUp) {
        const float a = (l / 3.0f - 2.0f * bottom) / pw;
        const float b = (w * 0.5f - 2.0f * left) / pl;
        const float s = a < b ? a : b;
        scaleX = s;
        scaleY = s;
        offsetA = (l - s * w * 3.0f) * 0.5f - bottom;
        return;
    }
    // Along the length this fit subtracts the left margin, across it the bottom one.
    const float a = (l * 0.5f - 2.0f * left) / pw;
    const float b = (w - 2.0f * bottom) / pl;
    const float s = a < b ? a : b;
    scaleX = s;
    scaleY = s;
    offsetB = (pw - s * pl) * 0.5f;
}

}  // namespace vlfilter
