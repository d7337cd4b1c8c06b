// SPDX-License-Identifier: Apache-2.0
// The output sheet's size and printable margins in whole PostScript points, read from the job's
// custom size and the PPD that the job opened and marked, and the fit scale that lets a page
// turned by 90 degrees fill a cell of the 2-up and 6-up layouts.
#pragma once

#include <cups/ppd.h>

#include "filter/options/job_options.hpp"

namespace vlfilter {

// Printable margins used when the PPD marks no page size.
inline constexpr int kDefaultPaperMargin = 12;

// Fit kinds of vConvertNupScale.
inline constexpr int kFitTwoAlongLength = 1;  // two cells along the sheet length (2-up, booklet)
inline constexpr int kFitSixUp = 3;           // three cells along the length, two across (6-up)

// Stores width and length: the job's custom size when it has one, else the first page size the
// PPD marks. Leaves out unchanged when there is neither (callers clear it to 0, 0 first).
void vGetPaperSize(ppd_file_t* ppd, const JobOptions& options, int (&out)[2]);
// Stores the left and bottom margins: the PPD's custom-size margins for a custom size, else those
// of the first marked page size, else 12, 12.
void vGetPaperMargin(ppd_file_t* ppd, const JobOptions& options, int (&out)[2]);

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
