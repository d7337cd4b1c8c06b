// SPDX-License-Identifier: Apache-2.0
// Placement tables against the page orders they encode, the worked placements of N-up and
// booklet sheets as the passes write them, and the page frames.
#include "filter/impose/page_placement.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vlfilter {
namespace {

// One named table pair with the grid and page order it must hold.
struct NamedTables {
    const char* name;
    std::span<const int> x;
    std::span<const int> y;
    NupLayout layout;
    int columns;
    int rows;
    PageOrder order;
    bool turned;
};

#define VL_TABLES(prefix, layoutName, fam, grid, c, r, turn)                                                  \
    NamedTables {                                                                                             \
        .name = #prefix #layoutName #fam, .x = prefix##layoutName##fam##_X, .y = prefix##layoutName##fam##_Y, \
        .layout = grid, .columns = c, .rows = r, .order = PageOrder::fam, .turned = turn                      \
    }
#define VL_FAMILIES(prefix, layoutName, layout, c, r, turned)                                                        \
    VL_TABLES(prefix, layoutName, Z, layout, c, r, turned), VL_TABLES(prefix, layoutName, RZ, layout, c, r, turned), \
        VL_TABLES(prefix, layoutName, N, layout, c, r, turned),                                                      \
        VL_TABLES(prefix, layoutName, RN, layout, c, r, turned)
#define VL_LAYOUTS(prefix, turned)                                        \
    VL_FAMILIES(prefix, 2up, NupLayout::TwoUp, 2, 1, turned),             \
        VL_FAMILIES(prefix, 4up, NupLayout::FourUp, 2, 2, turned),        \
        VL_FAMILIES(prefix, 6up, NupLayout::SixUp, 3, 2, turned),         \
        VL_FAMILIES(prefix, 6upLand, NupLayout::SixUpLand, 2, 3, turned), \
        VL_FAMILIES(prefix, 9up, NupLayout::NineUp, 3, 3, turned),        \
        VL_FAMILIES(prefix, 16up, NupLayout::SixteenUp, 4, 4, turned)

const NamedTables kAllTables[] = {VL_LAYOUTS(iConv, false), VL_LAYOUTS(iR180Conv, true)};

// The cells of a grid in the reading order of a page order, walked as a reader sees the sheet:
// Z reads rows left to right from the top row down, RZ the same rows right to left, N reads
// columns top to bottom from the left column on, RN the same columns from the right.
std::vector<std::pair<int, int>> readingOrder(PageOrder order, int columns, int rows) {
    std::vector<std::pair<int, int>> cells;
    const bool byColumns = order == PageOrder::N || order == PageOrder::RN;
    const bool fromRight = order == PageOrder::RZ || order == PageOrder::RN;
    const int outer = byColumns ? columns : rows;
    const int inner = byColumns ? rows : columns;
    for (int a = 0; a < outer; ++a) {
        for (int b = 0; b < inner; ++b) {
            const int lineIndex = byColumns ? a : b;  // column counted from the reading side
            const int column = fromRight ? columns - lineIndex : lineIndex + 1;
            const int row = rows - (byColumns ? b : a);  // top row first
            cells.emplace_back(column, row);
        }
    }
    return cells;
}

TEST(PlacementTablesTest, EveryTableHoldsItsPageOrderAndTurnedTablesTheTurnedGrid) {
    ASSERT_EQ(std::size(kAllTables), 48U);
    for (const NamedTables& t : kAllTables) {
        SCOPED_TRACE(t.name);
        const auto cells = readingOrder(t.order, t.columns, t.rows);
        ASSERT_EQ(t.x.size(), cells.size());
        ASSERT_EQ(t.y.size(), cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            const int column = t.turned ? t.columns + 1 - cells[i].first : cells[i].first;
            const int row = t.turned ? t.rows + 1 - cells[i].second : cells[i].second;
            EXPECT_EQ(t.x[i], column) << "position " << i;
            EXPECT_EQ(t.y[i], row) << "position " << i;
        }
        // The lookup the placement uses hands out exactly this named pair.
        const PlacementTables looked = placementTables(t.layout, t.order, t.turned);
        EXPECT_EQ(looked.x.data(), t.x.data());
        EXPECT_EQ(looked.y.data(), t.y.data());
    }
}

TEST(PlacementTablesTest, WrittenExamplesAndUnknownOrders) {
    using V = std::vector<int>;
    auto v = [](std::span<const int> s) { return V(s.begin(), s.end()); };
    EXPECT_EQ(v(iConv4upN_X), (V{1, 1, 2, 2}));
    EXPECT_EQ(v(iConv4upN_Y), (V{2, 1, 2, 1}));
    EXPECT_EQ(v(iConv6upZ_X), (V{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(v(iConv6upZ_Y), (V{2, 2, 2, 1, 1, 1}));
    EXPECT_EQ(v(iR180Conv4upZ_X), (V{2, 1, 2, 1}));
    EXPECT_EQ(v(iR180Conv4upZ_Y), (V{1, 1, 2, 2}));
    // One row: N is Z and RN is RZ.
    EXPECT_EQ(v(iConv2upN_X), v(iConv2upZ_X));
    EXPECT_EQ(v(iConv2upRN_X), v(iConv2upRZ_X));
    for (int order : {0, 2, 4, 7, -1, INT_MAX}) {
        EXPECT_EQ(placementTables(NupLayout::NineUp, static_cast<PageOrder>(order), false).x.data(), iConv9upZ_X.data())
            << order;
    }
}

// Settings of a 612 x 792 sheet with margins 12.
// Orientation and booklet kind are given by their option numbers.
PlacementSettings letter(int faces, PageOrder order = PageOrder::Z, int orientation = 1, int booklet = 0) {
    PlacementSettings s;
    s.faces = faces;
    s.order = order;
    s.orientation = static_cast<Orientation>(orientation);
    s.booklet = static_cast<BookletKind>(booklet);
    s.paperSize[0] = 612;
    s.paperSize[1] = 792;
    return s;
}

// The placement line the passes write for position k.
std::string placementLine(const PlacementSettings& settings, int k, bool turned = false) {
    float x = -1, y = -1, scale = -1;
    if (turned) {
        vCreateOffsetWithNupR180(x, y, scale, k, settings);
    } else {
        vCreateOffsetWithNup(x, y, scale, k, settings);
    }
    char line[128];
    std::snprintf(line, sizeof line, "%.1f %.1f translate %.03f %.03f scale\n", x, y, scale, scale);
    return line;
}

struct PlacementCase {
    const char* name;
    PlacementSettings settings;
    int k;
    bool turned;
    const char* line;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, WritesThePlacementOfThePage) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(placementLine(c.settings, c.k, c.turned), c.line);
}

// 6-up fit on 612 x 792, margins 12: s = 282 / 768 = 0.36719, offset A = 46.9.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PlacementTest,
    ::testing::Values(
        PlacementCase{"FourUpZ0", letter(4), 0, false, "0.0 380.2 translate 0.480 0.480 scale\n"},
        PlacementCase{"FourUpZ1", letter(4), 1, false, "293.8 380.2 translate 0.480 0.480 scale\n"},
        PlacementCase{"FourUpZ2", letter(4), 2, false, "0.0 0.0 translate 0.480 0.480 scale\n"},
        PlacementCase{"FourUpZ3", letter(4), 3, false, "293.8 0.0 translate 0.480 0.480 scale\n"},
        PlacementCase{"FourUpZNextSheet", letter(4), 5, false, "293.8 380.2 translate 0.480 0.480 scale\n"},
        PlacementCase{"FourUpTurned0", letter(4), 0, true, "293.8 0.0 translate 0.480 0.480 scale\n"},
        // Landscape pages on a 4-up sheet swap the roles of width and length.
        PlacementCase{"FourUpLandscape1", letter(4, PageOrder::Z, 2), 1, false,
                      "380.2 293.8 translate 0.480 0.480 scale\n"},
        // 9-up RN: position 0 column 3 row 3, position 3 column 2 row 3.
        PlacementCase{"NineUpRN0", letter(9, PageOrder::RN), 0, false, "391.7 506.9 translate 0.320 0.320 scale\n"},
        PlacementCase{"NineUpRN3", letter(9, PageOrder::RN), 3, false, "195.8 506.9 translate 0.320 0.320 scale\n"},
        PlacementCase{"SixteenUpN5", letter(16, PageOrder::N), 5, false, "146.9 380.2 translate 0.240 0.240 scale\n"},
        // 6-up upright: positions use the fit scale and offset A, the written scale stays.
        PlacementCase{"SixUpZ1", letter(6), 1, false, "271.6 290.8 translate 0.339 0.339 scale\n"},
        // 6-up landscape, order Z: position 1 is column 2, row 3 of the 2 x 3 grid.
        PlacementCase{"SixUpLandZ1", letter(6, PageOrder::Z, 2), 1, false, "290.8 496.4 translate 0.339 0.339 scale\n"},
        PlacementCase{"SixUpTurned0", letter(6), 0, true, "496.4 0.0 translate 0.339 0.339 scale\n"},
        // 2-up: each page fits the printable area of its half of the sheet, as booklet pages do
        // (below), in the order of the page order; landscape pages take the other cell of the row,
        // read as (row, column); turned sheets the same fit.
        PlacementCase{"TwoUpZ0", letter(2), 0, false, "0.0 45.5 translate 0.627 0.627 scale\n"},
        PlacementCase{"TwoUpZ1", letter(2), 1, false, "384.0 45.5 translate 0.627 0.627 scale\n"},
        PlacementCase{"TwoUpRZ0", letter(2, PageOrder::RZ), 0, false, "384.0 45.5 translate 0.627 0.627 scale\n"},
        PlacementCase{"TwoUpLandscape0", letter(2, PageOrder::Z, 2), 0, false,
                      "45.5 384.0 translate 0.627 0.627 scale\n"},
        PlacementCase{"TwoUpLandscape1", letter(2, PageOrder::Z, 2), 1, false,
                      "45.5 0.0 translate 0.627 0.627 scale\n"},
        PlacementCase{"TwoUpTurned0", letter(2), 0, true, "384.0 45.5 translate 0.627 0.627 scale\n"},
        // Booklets place two pages whatever the face count, each fitting the printable area of
        // its half of the sheet: s = min(((792 - 24) / 2) / 612, (612 - 24) / 792) = 0.6275,
        // centred across the sheet at (588 - 792 s) / 2 = 45.5; turned booklets the same.
        PlacementCase{"BookletFourFaces0", letter(4, PageOrder::RN, 1, 2), 0, false,
                      "0.0 45.5 translate 0.627 0.627 scale\n"},
        PlacementCase{"BookletFourFaces1", letter(4, PageOrder::RN, 1, 2), 1, false,
                      "384.0 45.5 translate 0.627 0.627 scale\n"},
        PlacementCase{"BookletLandscape1", letter(1, PageOrder::Z, 4, 1), 1, false,
                      "45.5 384.0 translate 0.627 0.627 scale\n"},
        PlacementCase{"BookletTurned0", letter(2, PageOrder::Z, 1, 2), 0, true,
                      "384.0 45.5 translate 0.627 0.627 scale\n"},
        // Any other face count: the origin at scale 1.
        PlacementCase{"ThreeUp", letter(3), 2, false, "0.0 0.0 translate 1.000 1.000 scale\n"},
        PlacementCase{"OneUp", letter(1), 0, true, "0.0 0.0 translate 1.000 1.000 scale\n"},
        PlacementCase{"ZeroFaces", letter(0), 7, false, "0.0 0.0 translate 1.000 1.000 scale\n"},
        PlacementCase{"NegativeFaces", letter(-4), 7, false, "0.0 0.0 translate 1.000 1.000 scale\n"},
        // Hostile positions and orders stay inside the tables.
        PlacementCase{"NegativePosition", letter(4), -1, false, "293.8 0.0 translate 0.480 0.480 scale\n"},
        PlacementCase{"MinimumPosition", letter(16), INT_MIN, false, "0.0 570.2 translate 0.240 0.240 scale\n"},
        PlacementCase{"UnknownOrder", letter(4, static_cast<PageOrder>(42)), 1, false,
                      "293.8 380.2 translate 0.480 0.480 scale\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PlacementTest, SheetWithoutPrintableAreaKeepsFixedScale) {
    PlacementSettings s = letter(2);
    s.paperMargin[0] = 306;  // no printable width: no fit, no offset
    EXPECT_EQ(placementLine(s, 1), "414.9 0.0 translate 0.678 0.678 scale\n");
}

TEST(FrameValuesTest, WidthsWeighTheSameOnPaperAndTwinsAgree) {
    const float scales[kFrameColumns] = {1.0f, kScale2up, kScale4up, kScale6up, kScale9up, kScale16up};
    for (size_t c = 0; c < kFrameColumns; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(mxThinlineSingleWidth[c] * scales[c], 0.5f, 0.005f);
        EXPECT_NEAR(mxHairlineSingleWidth[c] * scales[c], 0.24f, 0.0025f);
        EXPECT_LT(mxThinlineSingleOffsetX[c], mxThinlineDualInsideOffsetX[c]);
    }
    EXPECT_EQ(mxThinlineDualWidth, mxThinlineSingleWidth);
    EXPECT_EQ(mxHairlineDualWidth, mxHairlineSingleWidth);
    for (const FrameValues* outer :
         {&mxThinlineSingleOffsetY, &mxHairlineSingleOffsetX, &mxHairlineSingleOffsetY, &mxThinlineDualOutsideOffsetX,
          &mxThinlineDualOutsideOffsetY, &mxHairlineDualOutsideOffsetX, &mxHairlineDualOutsideOffsetY}) {
        EXPECT_EQ(*outer, mxThinlineSingleOffsetX);
    }
    for (const FrameValues* inner :
         {&mxThinlineDualInsideOffsetY, &mxHairlineDualInsideOffsetX, &mxHairlineDualInsideOffsetY}) {
        EXPECT_EQ(*inner, mxThinlineDualInsideOffsetX);
    }
    EXPECT_EQ(mxThinlineSingleOffsetX, (FrameValues{14.2f, 3.3f, 4.7f, 6.6f, 7.0f, 9.6f}));
    EXPECT_EQ(mxThinlineDualInsideOffsetX, (FrameValues{16.2f, 6.3f, 8.9f, 12.5f, 13.3f, 17.7f}));
    EXPECT_EQ(fNupFixedScale(3), 1.0f);
    EXPECT_EQ(fNupFixedScale(16), kScale16up);
}

struct FrameCase {
    const char* name;
    int kind;
    int orientation;
    int faces;
    const char* text;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, WritesTheFrame) {
    const FrameCase& c = GetParam();
    OutputSink out = OutputSink::toMemory();
    vWriteFrame(out, static_cast<FrameKind>(c.kind), static_cast<Orientation>(c.orientation), c.faces, 612.0f, 792.0f);
    EXPECT_EQ(out.contents(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameCase{"SingleHairline4up", 1, 1, 4,
                  "gsave\n0.50 setlinewidth 0 setgray newpath\n4.70 4.70 602.60 782.60 ESPrs\ngrestore\n"},
        FrameCase{"SingleThinlineOtherLayout", 3, 3, 3,
                  "gsave\n0.50 setlinewidth 0 setgray newpath\n14.20 14.20 583.60 763.60 ESPrs\ngrestore\n"},
        FrameCase{"SingleHairline9upLandscape", 1, 2, 9,
                  "gsave\n0.75 setlinewidth 0 setgray newpath\n7.00 7.00 778.00 598.00 ESPrs\ngrestore\n"},
        FrameCase{"DoubleThinline2upLandscape", 4, 4, 2,
                  "gsave\n0.74 setlinewidth 0 setgray newpath\n6.30 6.30 779.40 599.40 ESPrs\n"
                  "0.737 setlinewidth 0 setgray newpath\n3.30 3.30 785.40 605.40 ESPrs\ngrestore\n"},
        FrameCase{"DoubleHairline16up", 2, 1, 16,
                  "gsave\n1.00 setlinewidth 0 setgray newpath\n17.70 17.70 576.60 756.60 ESPrs\n"
                  "1.000 setlinewidth 0 setgray newpath\n9.60 9.60 592.80 772.80 ESPrs\ngrestore\n"},
        FrameCase{"DoubleThinline6up", 4, 1, 6,
                  "gsave\n1.48 setlinewidth 0 setgray newpath\n12.50 12.50 587.00 767.00 ESPrs\n"
                  "1.475 setlinewidth 0 setgray newpath\n6.60 6.60 598.80 778.80 ESPrs\ngrestore\n"},
        FrameCase{"NoFrame", 0, 1, 4, ""}, FrameCase{"PosterKindIsNoPageFrame", 5, 1, 4, ""},
        FrameCase{"NegativeKind", -1, 1, 4, ""}, FrameCase{"HugeKind", INT_MAX, 1, INT_MIN, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vlfilter
