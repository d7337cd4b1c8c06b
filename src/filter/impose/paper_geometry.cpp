#include "filter/impose/paper_geometry.hpp"

#include <climits>
#include <cmath>
#include <string>

#include "common/common_util.hpp"

namespace vlfilter {

namespace {

constexpr std::string_view kCustomMarker = "Custom.";
constexpr const char* kMediaKey = "media";

// The leading whole number of text ('-' allowed first), read as str2num reads it; digits stop at
// '.', 'x' or any other byte, and the copy keeps the read inside the view.
int leadingNumber(std::string_view text) {
    return str2num(std::string(text).c_str());
}

std::uint64_t pack(int width, int length) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(length)) << 32);
}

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

bool bIsCustomPaperSize(std::string_view media) {
    return media.find(kCustomMarker) != std::string_view::npos;
}

std::uint64_t sParseCustomPaperSize(std::string_view media) {
    const size_t marker = media.find(kCustomMarker);
    if (marker == std::string_view::npos) return 0;
    const int width = leadingNumber(media.substr(marker + kCustomMarker.size()));
    // The length follows the value's first 'x', even one that comes before "Custom.".
    const size_t x = media.find('x');
    const int length = x == std::string_view::npos ? 0 : leadingNumber(media.substr(x + 1));
    return pack(width, length);
}

bool bGetCustomPaperSize(int numOptions, cups_option_t* options) {
    const char* media = cupsGetOption(kMediaKey, numOptions, options);
    return media != nullptr && bIsCustomPaperSize(media);
}

std::uint64_t sGetCustomPaperSize(int numOptions, cups_option_t* options) {
    const char* media = cupsGetOption(kMediaKey, numOptions, options);
    return media == nullptr ? 0 : sParseCustomPaperSize(media);
}

void vGetPaperSize(ppd_file_t* ppd, int numOptions, cups_option_t* options, int (&out)[2]) {
    if (bGetCustomPaperSize(numOptions, options)) {
        const std::uint64_t packed = sGetCustomPaperSize(numOptions, options);
        out[0] = iCustomWidth(packed);
        out[1] = iCustomLength(packed);
        return;
    }
    if (const ppd_size_t* size = firstMarkedSize(ppd)) {
        out[0] = detail::iTruncatePoints(size->width);
        out[1] = detail::iTruncatePoints(size->length);
    }
}

void vGetPaperMargin(ppd_file_t* ppd, int numOptions, cups_option_t* options, int (&out)[2]) {
    if (bGetCustomPaperSize(numOptions, options)) {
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
