// The output sheet's size and printable margins in whole PostScript points, read from the job's
// "media" option and the PPD that the job opened and marked, and the fit scale that lets a page
// turned by 90 degrees fill a cell of the 2-up and 6-up layouts.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdint>
#include <string_view>

namespace vlfilter {

// Printable margins used when the PPD marks no page size.
inline constexpr int kDefaultPaperMargin = 12;

// Fit kinds of vConvertNupScale.
inline constexpr int kFitTwoAlongLength = 1;  // two cells along the sheet length (2-up, booklet)
inline constexpr int kFitSixUp = 3;           // three cells along the length, two across (6-up)

// True when a "media" value names a custom size: it holds "Custom." anywhere.
bool bIsCustomPaperSize(std::string_view media);
// The custom width (low 32 bits) and length (high 32 bits) that a "media" value names, in points:
// the leading whole number after "Custom." and after the value's first 'x' (0 where there is no
// 'x'). 0 when the value names no custom size.
std::uint64_t sParseCustomPaperSize(std::string_view media);

// True when the job's "media" option names a custom size.
bool bGetCustomPaperSize(int numOptions, cups_option_t* options);
// The custom size of the job's "media" option, packed as sParseCustomPaperSize; 0 without one.
std::uint64_t sGetCustomPaperSize(int numOptions, cups_option_t* options);
// Width and length of the packed custom size.
inline int iCustomWidth(std::uint64_t packed) {
    return static_cast<int>(static_cast<std::uint32_t>(packed));
}
inline int iCustomLength(std::uint64_t packed) {
    return static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
}

// Stores width and length: the custom size when "media" names one, else the first page size the
// PPD marks. Leaves out unchanged when there is neither (callers clear it to 0, 0 first).
void vGetPaperSize(ppd_file_t* ppd, int numOptions, cups_option_t* options, int (&out)[2]);
// Stores the left and bottom margins: the PPD's custom-size margins for a custom size, else those
// of the first marked page size, else 12, 12.
void vGetPaperMargin(ppd_file_t* ppd, int numOptions, cups_option_t* options, int (&out)[2]);

// The fit scale of kind 1 or 3 for a sheet of size (width, length) and margins (left, bottom),
// stored in both scales, with offset B (kind 1) or offset A (kind 3). Any other kind, or a sheet
// without printable area, leaves all four outputs unchanged.
void vConvertNupScale(const int (&size)[2], const int (&margins)[2], float& scaleX, float& scaleY, float& offsetA,
                      float& offsetB, int kind);

namespace detail {
// A PPD dimension (single precision) as whole points, truncated toward zero; 0 for NaN and the
// nearest int limit for values out of range.
int iTruncatePoints(float value);
}  // namespace detail

}  // namespace vlfilter
