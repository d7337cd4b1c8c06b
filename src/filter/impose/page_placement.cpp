// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_placement.hpp"

#include <cmath>

namespace vlfilter {

// Page position i of a sheet of C columns and R rows goes to
//   order Z:  column i mod C + 1, row R - i div C
//   order RZ: column C - i mod C, row R - i div C
//   order N:  column i div R + 1, row R - i mod R
//   order RN: column C - i div R, row R - i mod R
// and the turned tables hold column C + 1 - column, row R + 1 - row of the plain ones.
constexpr std::array<int, 2> iConv2upZ_X{1, 2};
constexpr std::array<int, 2> iConv2upZ_Y{1, 1};
constexpr std::array<int, 2> iConv2upRZ_X{2, 1};
constexpr std::array<int, 2> iConv2upRZ_Y{1, 1};
constexpr std::array<int, 2> iConv2upN_X{1, 2};
constexpr std::array<int, 2> iConv2upN_Y{1, 1};
constexpr std::array<int, 2> iConv2upRN_X{2, 1};
constexpr std::array<int, 2> iConv2upRN_Y{1, 1};
constexpr std::array<int, 4> iConv4upZ_X{1, 2, 1, 2};
constexpr std::array<int, 4> iConv4upZ_Y{2, 2, 1, 1};
constexpr std::array<int, 4> iConv4upRZ_X{2, 1, 2, 1};
constexpr std::array<int, 4> iConv4upRZ_Y{2, 2, 1, 1};
constexpr std::array<int, 4> iConv4upN_X{1, 1, 2, 2};
constexpr std::array<int, 4> iConv4upN_Y{2, 1, 2, 1};
constexpr std::array<int, 4> iConv4upRN_X{2, 2, 1, 1};
constexpr std::array<int, 4> iConv4upRN_Y{2, 1, 2, 1};
constexpr std::array<int, 6> iConv6upZ_X{1, 2, 3, 1, 2, 3};
constexpr std::array<int, 6> iConv6upZ_Y{2, 2, 2, 1, 1, 1};
constexpr std::array<int, 6> iConv6upRZ_X{3, 2, 1, 3, 2, 1};
constexpr std::array<int, 6> iConv6upRZ_Y{2, 2, 2, 1, 1, 1};
constexpr std::array<int, 6> iConv6upN_X{1, 1, 2, 2, 3, 3};
constexpr std::array<int, 6> iConv6upN_Y{2, 1, 2, 1, 2, 1};
constexpr std::array<int, 6> iConv6upRN_X{3, 3, 2, 2, 1, 1};
constexpr std::array<int, 6> iConv6upRN_Y{2, 1, 2, 1, 2, 1};
constexpr std::array<int, 6> iConv6upLandZ_X{1, 2, 1, 2, 1, 2};
constexpr std::array<int, 6> iConv6upLandZ_Y{3, 3, 2, 2, 1, 1};
constexpr std::array<int, 6> iConv6upLandRZ_X{2, 1, 2, 1, 2, 1};
constexpr std::array<int, 6> iConv6upLandRZ_Y{3, 3, 2, 2, 1, 1};
constexpr std::array<int, 6> iConv6upLandN_X{1, 1, 1, 2, 2, 2};
constexpr std::array<int, 6> iConv6upLandN_Y{3, 2, 1, 3, 2, 1};
constexpr std::array<int, 6> iConv6upLandRN_X{2, 2, 2, 1, 1, 1};
constexpr std::array<int, 6> iConv6upLandRN_Y{3, 2, 1, 3, 2, 1};
constexpr std::array<int, 9> iConv9upZ_X{1, 2, 3, 1, 2, 3, 1, 2, 3};
constexpr std::array<int, 9> iConv9upZ_Y{3, 3, 3, 2, 2, 2, 1, 1, 1};
constexpr std::array<int, 9> iConv9upRZ_X{3, 2, 1, 3, 2, 1, 3, 2, 1};
constexpr std::array<int, 9> iConv9upRZ_Y{3, 3, 3, 2, 2, 2, 1, 1, 1};
constexpr std::array<int, 9> iConv9upN_X{1, 1, 1, 2, 2, 2, 3, 3, 3};
constexpr std::array<int, 9> iConv9upN_Y{3, 2, 1, 3, 2, 1, 3, 2, 1};
constexpr std::array<int, 9> iConv9upRN_X{3, 3, 3, 2, 2, 2, 1, 1, 1};
constexpr std::array<int, 9> iConv9upRN_Y{3, 2, 1, 3, 2, 1, 3, 2, 1};
constexpr std::array<int, 16> iConv16upZ_X{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
constexpr std::array<int, 16> iConv16upZ_Y{4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr std::array<int, 16> iConv16upRZ_X{4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1};
constexpr std::array<int, 16> iConv16upRZ_Y{4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr std::array<int, 16> iConv16upN_X{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
constexpr std::array<int, 16> iConv16upN_Y{4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1};
constexpr std::array<int, 16> iConv16upRN_X{4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr std::array<int, 16> iConv16upRN_Y{4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1};

constexpr std::array<int, 2> iR180Conv2upZ_X{2, 1};
constexpr std::array<int, 2> iR180Conv2upZ_Y{1, 1};
constexpr std::array<int, 2> iR180Conv2upRZ_X{1, 2};
constexpr std::array<int, 2> iR180Conv2upRZ_Y{1, 1};
constexpr std::array<int, 2> iR180Conv2upN_X{2, 1};
constexpr std::array<int, 2> iR180Conv2upN_Y{1, 1};
constexpr std::array<int, 2> iR180Conv2upRN_X{1, 2};
constexpr std::array<int, 2> iR180Conv2upRN_Y{1, 1};
constexpr std::array<int, 4> iR180Conv4upZ_X{2, 1, 2, 1};
constexpr std::array<int, 4> iR180Conv4upZ_Y{1, 1, 2, 2};
constexpr std::array<int, 4> iR180Conv4upRZ_X{1, 2, 1, 2};
constexpr std::array<int, 4> iR180Conv4upRZ_Y{1, 1, 2, 2};
constexpr std::array<int, 4> iR180Conv4upN_X{2, 2, 1, 1};
constexpr std::array<int, 4> iR180Conv4upN_Y{1, 2, 1, 2};
constexpr std::array<int, 4> iR180Conv4upRN_X{1, 1, 2, 2};
constexpr std::array<int, 4> iR180Conv4upRN_Y{1, 2, 1, 2};
constexpr std::array<int, 6> iR180Conv6upZ_X{3, 2, 1, 3, 2, 1};
constexpr std::array<int, 6> iR180Conv6upZ_Y{1, 1, 1, 2, 2, 2};
constexpr std::array<int, 6> iR180Conv6upRZ_X{1, 2, 3, 1, 2, 3};
constexpr std::array<int, 6> iR180Conv6upRZ_Y{1, 1, 1, 2, 2, 2};
constexpr std::array<int, 6> iR180Conv6upN_X{3, 3, 2, 2, 1, 1};
constexpr std::array<int, 6> iR180Conv6upN_Y{1, 2, 1, 2, 1, 2};
constexpr std::array<int, 6> iR180Conv6upRN_X{1, 1, 2, 2, 3, 3};
constexpr std::array<int, 6> iR180Conv6upRN_Y{1, 2, 1, 2, 1, 2};
constexpr std::array<int, 6> iR180Conv6upLandZ_X{2, 1, 2, 1, 2, 1};
constexpr std::array<int, 6> iR180Conv6upLandZ_Y{1, 1, 2, 2, 3, 3};
constexpr std::array<int, 6> iR180Conv6upLandRZ_X{1, 2, 1, 2, 1, 2};
constexpr std::array<int, 6> iR180Conv6upLandRZ_Y{1, 1, 2, 2, 3, 3};
constexpr std::array<int, 6> iR180Conv6upLandN_X{2, 2, 2, 1, 1, 1};
constexpr std::array<int, 6> iR180Conv6upLandN_Y{1, 2, 3, 1, 2, 3};
constexpr std::array<int, 6> iR180Conv6upLandRN_X{1, 1, 1, 2, 2, 2};
constexpr std::array<int, 6> iR180Conv6upLandRN_Y{1, 2, 3, 1, 2, 3};
constexpr std::array<int, 9> iR180Conv9upZ_X{3, 2, 1, 3, 2, 1, 3, 2, 1};
constexpr std::array<int, 9> iR180Conv9upZ_Y{1, 1, 1, 2, 2, 2, 3, 3, 3};
constexpr std::array<int, 9> iR180Conv9upRZ_X{1, 2, 3, 1, 2, 3, 1, 2, 3};
constexpr std::array<int, 9> iR180Conv9upRZ_Y{1, 1, 1, 2, 2, 2, 3, 3, 3};
constexpr std::array<int, 9> iR180Conv9upN_X{3, 3, 3, 2, 2, 2, 1, 1, 1};
constexpr std::array<int, 9> iR180Conv9upN_Y{1, 2, 3, 1, 2, 3, 1, 2, 3};
constexpr std::array<int, 9> iR180Conv9upRN_X{1, 1, 1, 2, 2, 2, 3, 3, 3};
constexpr std::array<int, 9> iR180Conv9upRN_Y{1, 2, 3, 1, 2, 3, 1, 2, 3};
constexpr std::array<int, 16> iR180Conv16upZ_X{4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1};
constexpr std::array<int, 16> iR180Conv16upZ_Y{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
constexpr std::array<int, 16> iR180Conv16upRZ_X{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
constexpr std::array<int, 16> iR180Conv16upRZ_Y{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
constexpr std::array<int, 16> iR180Conv16upN_X{4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
constexpr std::array<int, 16> iR180Conv16upN_Y{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
constexpr std::array<int, 16> iR180Conv16upRN_X{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
constexpr std::array<int, 16> iR180Conv16upRN_Y{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};

namespace {

constexpr int kFamilies = 4;  // Z, RZ, N, RN
constexpr int kLayouts = 6;   // in the order of NupLayout

// The table family of a page order; an unknown order reads as order Z.
int familyIndex(PageOrder order) {
    switch (order) {
        case PageOrder::RZ:
            return 1;
        case PageOrder::N:
            return 2;
        case PageOrder::RN:
            return 3;
        default:
            return 0;
    }
}

using TableSet = std::array<std::array<PlacementTables, kFamilies>, kLayouts>;

constexpr TableSet kPlainTables{{
    {{{iConv2upZ_X, iConv2upZ_Y},
      {iConv2upRZ_X, iConv2upRZ_Y},
      {iConv2upN_X, iConv2upN_Y},
      {iConv2upRN_X, iConv2upRN_Y}}},
    {{{iConv4upZ_X, iConv4upZ_Y},
      {iConv4upRZ_X, iConv4upRZ_Y},
      {iConv4upN_X, iConv4upN_Y},
      {iConv4upRN_X, iConv4upRN_Y}}},
    {{{iConv6upZ_X, iConv6upZ_Y},
      {iConv6upRZ_X, iConv6upRZ_Y},
      {iConv6upN_X, iConv6upN_Y},
      {iConv6upRN_X, iConv6upRN_Y}}},
    {{{iConv6upLandZ_X, iConv6upLandZ_Y},
      {iConv6upLandRZ_X, iConv6upLandRZ_Y},
      {iConv6upLandN_X, iConv6upLandN_Y},
      {iConv6upLandRN_X, iConv6upLandRN_Y}}},
    {{{iConv9upZ_X, iConv9upZ_Y},
      {iConv9upRZ_X, iConv9upRZ_Y},
      {iConv9upN_X, iConv9upN_Y},
      {iConv9upRN_X, iConv9upRN_Y}}},
    {{{iConv16upZ_X, iConv16upZ_Y},
      {iConv16upRZ_X, iConv16upRZ_Y},
      {iConv16upN_X, iConv16upN_Y},
      {iConv16upRN_X, iConv16upRN_Y}}},
}};

constexpr TableSet kTurnedTables{{
    {{{iR180Conv2upZ_X, iR180Conv2upZ_Y},
      {iR180Conv2upRZ_X, iR180Conv2upRZ_Y},
      {iR180Conv2upN_X, iR180Conv2upN_Y},
      {iR180Conv2upRN_X, iR180Conv2upRN_Y}}},
    {{{iR180Conv4upZ_X, iR180Conv4upZ_Y},
      {iR180Conv4upRZ_X, iR180Conv4upRZ_Y},
      {iR180Conv4upN_X, iR180Conv4upN_Y},
      {iR180Conv4upRN_X, iR180Conv4upRN_Y}}},
    {{{iR180Conv6upZ_X, iR180Conv6upZ_Y},
      {iR180Conv6upRZ_X, iR180Conv6upRZ_Y},
      {iR180Conv6upN_X, iR180Conv6upN_Y},
      {iR180Conv6upRN_X, iR180Conv6upRN_Y}}},
    {{{iR180Conv6upLandZ_X, iR180Conv6upLandZ_Y},
      {iR180Conv6upLandRZ_X, iR180Conv6upLandRZ_Y},
      {iR180Conv6upLandN_X, iR180Conv6upLandN_Y},
      {iR180Conv6upLandRN_X, iR180Conv6upLandRN_Y}}},
    {{{iR180Conv9upZ_X, iR180Conv9upZ_Y},
      {iR180Conv9upRZ_X, iR180Conv9upRZ_Y},
      {iR180Conv9upN_X, iR180Conv9upN_Y},
      {iR180Conv9upRN_X, iR180Conv9upRN_Y}}},
    {{{iR180Conv16upZ_X, iR180Conv16upZ_Y},
      {iR180Conv16upRZ_X, iR180Conv16upRZ_Y},
      {iR180Conv16upN_X, iR180Conv16upN_Y},
      {iR180Conv16upRN_X, iR180Conv16upRN_Y}}},
}};

// k mod n in 0 ... n - 1, also for a negative k (n is at least 1).
int positionOnSheet(int k, int n) {
    const int j = k % n;
    return j < 0 ? j + n : j;
}

struct Cell {
    int column = 1;
    int row = 1;
};

// The cell of position j in the tables, read as (column, row) or, for swapped, as (row, column).
Cell cellOf(const PlacementTables& tables, int j, bool swapped) {
    const int a = tables.x[static_cast<size_t>(j)];
    const int b = tables.y[static_cast<size_t>(j)];
    return swapped ? Cell{b, a} : Cell{a, b};
}

// A page of two to a sheet (2-up, or a booklet side) fits the printable area of its half of the
// sheet, the sheet's printable length cut in the middle (a booklet's fold), and stands in the
// middle of it, so that no part of it reaches the other half or the paper's edge, turned or not. The halves lie along
// the length of the sheet: upright pages side by side on the sheet turned by -90 degrees (whose x runs down the sheet
// from 12 points below its top), landscape pages one above the other (x and y from the 12-point shift).
void placeOnHalfSheet(float& x, float& y, float& scale, Cell cell, bool upright, const PlacementSettings& settings) {
    const float w = static_cast<float>(settings.paperSize[0]);
    const float l = static_cast<float>(settings.paperSize[1]);
    const float left = static_cast<float>(settings.paperMargin[0]);
    const float bottom = static_cast<float>(settings.paperMargin[1]);
    const float half = (l - 2.0f * bottom) * 0.5f;
    const float across = w - 2.0f * left;
    const float s = half / w < across / l ? half / w : across / l;
    if (!(s > 0.0f) || !std::isfinite(s)) {
        // No printable area to fit: the cells at the fixed 2-up scale from the origin.
        scale = kScale2up;
        x = (upright ? w : l) * kScale2up * static_cast<float>(cell.column - 1);
        y = (upright ? l : w) * kScale2up * static_cast<float>(cell.row - 1);
        return;
    }
    const float alongHalf = (half - w * s) * 0.5f + half * static_cast<float>(upright ? cell.column - 1 : cell.row - 1);
    const float acrossSheet = (across - l * s) * 0.5f;
    // From the 12-point shift to the margins: along the turned sheet's x the bottom margin lies
    // at bottom - 12 below its top edge, as the left margin lies at left - 12 from its y origin.
    constexpr float kShift = 12.0f;
    if (upright) {
        x = bottom - kShift + alongHalf;
        y = left - kShift + acrossSheet;
    } else {
        x = left - kShift + acrossSheet;
        y = bottom - kShift + alongHalf;
    }
    scale = s;
}

// Placement of page position k with the plain or the turned tables; the two differ in the fit
// they make for 2-up.
void place(float& x, float& y, float& scale, int k, const PlacementSettings& settings, bool turned) {
    const bool upright = isUpright(settings.orientation);
    const int faces = settings.faces < 1 ? 1 : settings.faces;
    const int family = familyIndex(settings.order);
    const TableSet& tables = turned ? kTurnedTables : kPlainTables;
    auto layoutTables = [&](NupLayout layout, int familyOfOrder) {
        return tables[static_cast<size_t>(layout)][static_cast<size_t>(familyOfOrder)];
    };

    float s = 1.0f;  // the scale used for positions
    float written = 1.0f;
    float offsetA = 0.0f;
    float offsetB = 0.0f;
    Cell cell;
    // Sets s (both scales are always equal) and one offset from the fit of the given kind.
    auto fit = [&](int kind) {
        float sy = s;
        vConvertNupScale(settings.paperSize, settings.paperMargin, s, sy, offsetA, offsetB, kind);
    };

    if (settings.booklet != BookletKind::None) {
        const int j = positionOnSheet(k, 2);
        cell = cellOf(layoutTables(NupLayout::TwoUp, familyIndex(PageOrder::N)), j, !upright);
        placeOnHalfSheet(x, y, scale, cell, upright, settings);
        return;
    }
    {
        switch (faces) {
            case 2: {
                const int j = positionOnSheet(k, 2);
                // Turned pages take the other cell of the row, read as (row, column).
                cell = upright ? cellOf(layoutTables(NupLayout::TwoUp, family), j, false)
                               : cellOf(layoutTables(NupLayout::TwoUp, family), j == 0 ? 1 : 0, true);
                placeOnHalfSheet(x, y, scale, cell, upright, settings);
                return;
            }
            case 4:
                s = written = kScale4up;
                cell = cellOf(layoutTables(NupLayout::FourUp, family), positionOnSheet(k, 4), false);
                break;
            case 6:
                s = written = kScale6up;
                fit(kFitSixUp);
                cell = cellOf(layoutTables(upright ? NupLayout::SixUp : NupLayout::SixUpLand, family),
                              positionOnSheet(k, 6), false);
                break;
            case 9:
                s = written = kScale9up;
                cell = cellOf(layoutTables(NupLayout::NineUp, family), positionOnSheet(k, 9), false);
                break;
            case 16:
                s = written = kScale16up;
                cell = cellOf(layoutTables(NupLayout::SixteenUp, family), positionOnSheet(k, 16), false);
                break;
            default:
                break;
        }
    }

    const float w = static_cast<float>(settings.paperSize[0]);
    const float l = static_cast<float>(settings.paperSize[1]);
    const float column = static_cast<float>(cell.column - 1);
    const float row = static_cast<float>(cell.row - 1);
    if (upright) {
        x = w * s * column + offsetA;
        y = l * s * row + offsetB;
    } else {
        x = l * s * column + offsetB;
        y = w * s * row + offsetA;
    }
    scale = written;
}

}  // namespace

float fNupFixedScale(int faces) {
    switch (faces) {
        case 2:
            return kScale2up;
        case 4:
            return kScale4up;
        case 6:
            return kScale6up;
        case 9:
            return kScale9up;
        case 16:
            return kScale16up;
        default:
            return 1.0f;
    }
}

PlacementTables placementTables(NupLayout layout, PageOrder order, bool turned180) {
    const TableSet& tables = turned180 ? kTurnedTables : kPlainTables;
    return tables[static_cast<size_t>(layout)][static_cast<size_t>(familyIndex(order))];
}

constexpr FrameValues mxThinlineSingleWidth{0.5f, 0.737f, 1.042f, 1.475f, 1.565f, 2.084f};
constexpr FrameValues mxThinlineDualWidth = mxThinlineSingleWidth;
constexpr FrameValues mxHairlineSingleWidth{0.24f, 0.354f, 0.5f, 0.708f, 0.751f, 1.0f};
constexpr FrameValues mxHairlineDualWidth = mxHairlineSingleWidth;

// One inset serves a single frame and the outer line of a double frame, another the inner line.
namespace {
constexpr FrameValues kOuterInset{14.2f, 3.3f, 4.7f, 6.6f, 7.0f, 9.6f};
constexpr FrameValues kInnerInset{16.2f, 6.3f, 8.9f, 12.5f, 13.3f, 17.7f};
}  // namespace
constexpr FrameValues mxThinlineSingleOffsetX = kOuterInset;
constexpr FrameValues mxThinlineSingleOffsetY = kOuterInset;
constexpr FrameValues mxHairlineSingleOffsetX = kOuterInset;
constexpr FrameValues mxHairlineSingleOffsetY = kOuterInset;
constexpr FrameValues mxThinlineDualOutsideOffsetX = kOuterInset;
constexpr FrameValues mxThinlineDualOutsideOffsetY = kOuterInset;
constexpr FrameValues mxHairlineDualOutsideOffsetX = kOuterInset;
constexpr FrameValues mxHairlineDualOutsideOffsetY = kOuterInset;
constexpr FrameValues mxThinlineDualInsideOffsetX = kInnerInset;
constexpr FrameValues mxThinlineDualInsideOffsetY = kInnerInset;
constexpr FrameValues mxHairlineDualInsideOffsetX = kInnerInset;
constexpr FrameValues mxHairlineDualInsideOffsetY = kInnerInset;

int iFrameColumn(int faces) {
    switch (faces) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 6:
            return 3;
        case 9:
            return 4;
        case 16:
            return 5;
        default:
            return 0;
    }
}

void vCreateOffsetWithNup(float& x, float& y, float& scale, int k, const PlacementSettings& settings) {
    place(x, y, scale, k, settings, false);
}

void vCreateOffsetWithNupR180(float& x, float& y, float& scale, int k, const PlacementSettings& settings) {
    place(x, y, scale, k, settings, true);
}

void vWriteFrame(OutputSink& out, FrameKind frameKind, Orientation orientation, int faces, float width, float length) {
    const auto c = static_cast<size_t>(iFrameColumn(faces));
    const bool upright = isUpright(orientation);
    const float across = upright ? width : length;
    const float along = upright ? length : width;
    // Width and height of the rectangle inset by (dx, dy) on every side.
    auto insetWidth = [&](float dx) { return across - 2.0f * dx; };
    auto insetHeight = [&](float dy) { return along - 2.0f * dy; };

    switch (frameKind) {
        case FrameKind::SingleHairline:
        case FrameKind::SingleThinLine: {
            const bool hair = frameKind == FrameKind::SingleHairline;
            const float line = hair ? mxHairlineSingleWidth[c] : mxThinlineSingleWidth[c];
            const float dx = hair ? mxHairlineSingleOffsetX[c] : mxThinlineSingleOffsetX[c];
            const float dy = hair ? mxHairlineSingleOffsetY[c] : mxThinlineSingleOffsetY[c];
            out.printf("gsave\n%.2f setlinewidth 0 setgray newpath\n%.2f %.2f %.2f %.2f ESPrs\ngrestore\n", line, dx,
                       dy, insetWidth(dx), insetHeight(dy));
            break;
        }
        case FrameKind::DoubleHairline:
        case FrameKind::DoubleThinLine: {
            const bool hair = frameKind == FrameKind::DoubleHairline;
            const float line = hair ? mxHairlineDualWidth[c] : mxThinlineDualWidth[c];
            const float ix = hair ? mxHairlineDualInsideOffsetX[c] : mxThinlineDualInsideOffsetX[c];
            const float iy = hair ? mxHairlineDualInsideOffsetY[c] : mxThinlineDualInsideOffsetY[c];
            const float ox = hair ? mxHairlineDualOutsideOffsetX[c] : mxThinlineDualOutsideOffsetX[c];
            const float oy = hair ? mxHairlineDualOutsideOffsetY[c] : mxThinlineDualOutsideOffsetY[c];
            out.printf(
                "gsave\n%.2f setlinewidth 0 setgray newpath\n%.2f %.2f %.2f %.2f ESPrs\n%.03f setlinewidth 0 setgray "
                "newpath\n%.2f %.2f %.2f %.2f ESPrs\ngrestore\n",
                line, ix, iy, insetWidth(ix), insetHeight(iy), line, ox, oy, insetWidth(ox), insetHeight(oy));
            break;
        }
        default:
            break;
    }
}

}  // namespace vlfilter
