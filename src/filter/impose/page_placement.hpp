// SPDX-License-Identifier: Apache-2.0
// Where each logical page of an N-up or booklet sheet goes, at which scale, and the frame drawn
// around it. Placement is table driven: for every layout and page order a pair of tables gives
// the column and row (from 1; column 1 at the left, row 1 at the bottom) of the k-th page of a
// sheet, and a second set gives the same grid turned by 180 degrees.
#pragma once

#include <array>
#include <span>

#include "filter/impose/paper_geometry.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/options/job_options.hpp"

namespace vlfilter {

// Fixed scales per layout; any other face count is placed at 1.0.
inline constexpr float kScale2up = 0.678f;
inline constexpr float kScale4up = 0.48f;
inline constexpr float kScale6up = 0.339f;
inline constexpr float kScale9up = 0.32f;
inline constexpr float kScale16up = 0.24f;

// The fixed scale of a face count.
float fNupFixedScale(int faces);

// Column (_X) and row (_Y) tables per layout and page order; the layout's grid is columns x rows:
// 2-up 2 x 1, 4-up 2 x 2, 6-up 3 x 2 (upright pages) or 2 x 3 (Land, landscape pages), 9-up 3 x 3,
// 16-up 4 x 4.
extern const std::array<int, 2> iConv2upZ_X, iConv2upZ_Y, iConv2upRZ_X, iConv2upRZ_Y, iConv2upN_X, iConv2upN_Y,
    iConv2upRN_X, iConv2upRN_Y;
extern const std::array<int, 4> iConv4upZ_X, iConv4upZ_Y, iConv4upRZ_X, iConv4upRZ_Y, iConv4upN_X, iConv4upN_Y,
    iConv4upRN_X, iConv4upRN_Y;
extern const std::array<int, 6> iConv6upZ_X, iConv6upZ_Y, iConv6upRZ_X, iConv6upRZ_Y, iConv6upN_X, iConv6upN_Y,
    iConv6upRN_X, iConv6upRN_Y;
extern const std::array<int, 6> iConv6upLandZ_X, iConv6upLandZ_Y, iConv6upLandRZ_X, iConv6upLandRZ_Y, iConv6upLandN_X,
    iConv6upLandN_Y, iConv6upLandRN_X, iConv6upLandRN_Y;
extern const std::array<int, 9> iConv9upZ_X, iConv9upZ_Y, iConv9upRZ_X, iConv9upRZ_Y, iConv9upN_X, iConv9upN_Y,
    iConv9upRN_X, iConv9upRN_Y;
extern const std::array<int, 16> iConv16upZ_X, iConv16upZ_Y, iConv16upRZ_X, iConv16upRZ_Y, iConv16upN_X, iConv16upN_Y,
    iConv16upRN_X, iConv16upRN_Y;

// The same grids turned by 180 degrees: column C + 1 - column, row R + 1 - row.
extern const std::array<int, 2> iR180Conv2upZ_X, iR180Conv2upZ_Y, iR180Conv2upRZ_X, iR180Conv2upRZ_Y, iR180Conv2upN_X,
    iR180Conv2upN_Y, iR180Conv2upRN_X, iR180Conv2upRN_Y;
extern const std::array<int, 4> iR180Conv4upZ_X, iR180Conv4upZ_Y, iR180Conv4upRZ_X, iR180Conv4upRZ_Y, iR180Conv4upN_X,
    iR180Conv4upN_Y, iR180Conv4upRN_X, iR180Conv4upRN_Y;
extern const std::array<int, 6> iR180Conv6upZ_X, iR180Conv6upZ_Y, iR180Conv6upRZ_X, iR180Conv6upRZ_Y, iR180Conv6upN_X,
    iR180Conv6upN_Y, iR180Conv6upRN_X, iR180Conv6upRN_Y;
extern const std::array<int, 6> iR180Conv6upLandZ_X, iR180Conv6upLandZ_Y, iR180Conv6upLandRZ_X, iR180Conv6upLandRZ_Y,
    iR180Conv6upLandN_X, iR180Conv6upLandN_Y, iR180Conv6upLandRN_X, iR180Conv6upLandRN_Y;
extern const std::array<int, 9> iR180Conv9upZ_X, iR180Conv9upZ_Y, iR180Conv9upRZ_X, iR180Conv9upRZ_Y, iR180Conv9upN_X,
    iR180Conv9upN_Y, iR180Conv9upRN_X, iR180Conv9upRN_Y;
extern const std::array<int, 16> iR180Conv16upZ_X, iR180Conv16upZ_Y, iR180Conv16upRZ_X, iR180Conv16upRZ_Y,
    iR180Conv16upN_X, iR180Conv16upN_Y, iR180Conv16upRN_X, iR180Conv16upRN_Y;

// Layouts that have placement tables.
enum class NupLayout { TwoUp, FourUp, SixUp, SixUpLand, NineUp, SixteenUp };

// One layout's column and row tables for one page order.
struct PlacementTables {
    std::span<const int> x;
    std::span<const int> y;
};

// The tables of a layout and page order (an unknown order reads as order Z), plain or turned.
PlacementTables placementTables(NupLayout layout, PageOrder order, bool turned180);

// Frame line widths and insets per layout column: 0 any other face count, 1 2-up, 2 4-up, 3 6-up,
// 4 9-up, 5 16-up. Each is a sheet-space value divided by the layout's fixed scale, so lines
// weigh about the same on paper in every layout.
inline constexpr int kFrameColumns = 6;
using FrameValues = std::array<float, kFrameColumns>;
extern const FrameValues mxThinlineSingleWidth, mxThinlineDualWidth, mxHairlineSingleWidth, mxHairlineDualWidth;
extern const FrameValues mxThinlineSingleOffsetX, mxThinlineSingleOffsetY, mxHairlineSingleOffsetX,
    mxHairlineSingleOffsetY;
extern const FrameValues mxThinlineDualOutsideOffsetX, mxThinlineDualOutsideOffsetY, mxHairlineDualOutsideOffsetX,
    mxHairlineDualOutsideOffsetY;
extern const FrameValues mxThinlineDualInsideOffsetX, mxThinlineDualInsideOffsetY, mxHairlineDualInsideOffsetX,
    mxHairlineDualInsideOffsetY;

// The frame column of a face count.
int iFrameColumn(int faces);

// What placement depends on, read by the pass from the job's options and the paper geometry.
struct PlacementSettings {
    int faces = 1;                   // logical pages per sheet; below 1 counts as 1
    PageOrder order = PageOrder::Z;  // an unknown order counts as Z
    Orientation orientation = Orientation::Portrait;
    BookletKind booklet = BookletKind::None;                          // a booklet selects the 2-up booklet placement
    int paperSize[2] = {0, 0};                                        // width, length in points
    int paperMargin[2] = {kDefaultPaperMargin, kDefaultPaperMargin};  // left, bottom in points
};

// Origin (x, y) and written scale of page position k (0 for the first page of a sheet) of the
// layout, with the plain tables.
void vCreateOffsetWithNup(float& x, float& y, float& scale, int k, const PlacementSettings& settings);
// The same with the turned tables, for jobs turned by 180 degrees. Pages of 2-up sheets and of
// booklets, turned or not, are scaled to fit the printable area of their half of the sheet.
void vCreateOffsetWithNupR180(float& x, float& y, float& scale, int k, const PlacementSettings& settings);

// Writes the frame of one logical page in its own scaled coordinates: single or double, hairline
// or thin line, by frame kind; nothing for the other kinds. An upright orientation frames a page
// of width x length, the others a page of length x width.
void vWriteFrame(OutputSink& out, FrameKind frameKind, Orientation orientation, int faces, float width, float length);

}  // namespace vlfilter
