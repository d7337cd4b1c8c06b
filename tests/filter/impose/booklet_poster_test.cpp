// SPDX-License-Identifier: Apache-2.0
// Booklet order, poster tile tables and placements, and the dashed tile frame.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "filter/impose/booklet_pass.hpp"
#include "filter/impose/poster_pass.hpp"

namespace {

using vlfilter::iBookletOrderSlot;
using vlfilter::isBackward;
using vlfilter::PosterSettings;

// The booklet slots (0-based pages of a booklet without covers) in the order a binding writes them.
std::vector<int> writtenOrder(int slotCount, bool backward) {
    // A backward binding asks for the same slots from the last step to the first. With four slots
    // the forward order 3, 0, 1, 2 becomes 2, 1, 0, 3.
    std::vector<int> order;
    for (int step = 0; step < slotCount; ++step)
        order.push_back(iBookletOrderSlot(backward ? slotCount - 1 - step : step, slotCount));
    return order;
}

TEST(BookletOrder, EveryBindingWritesTheFoldedSequence) {
    struct Case {
        int slots;
        bool backward;
        std::vector<int> order;
    };
    // Read each row in pairs, one pair for each printed side. The two slots of a pair add up to
    // the slot count less one: for eight slots 7+0, 1+6, 5+2 and 3+4. Every backward row is the
    // forward row above it reversed, which also swaps the two slots within each side.
    const Case cases[] = {
        {4, false, {3, 0, 1, 2}},
        {4, true, {2, 1, 0, 3}},
        {8, false, {7, 0, 1, 6, 5, 2, 3, 4}},
        {8, true, {4, 3, 2, 5, 6, 1, 0, 7}},
        {12, false, {11, 0, 1, 10, 9, 2, 3, 8, 7, 4, 5, 6}},
        {12, true, {6, 5, 4, 7, 8, 3, 2, 9, 10, 1, 0, 11}},
    };
    for (const Case& c : cases) EXPECT_EQ(writtenOrder(c.slots, c.backward), c.order) << c.slots << " " << c.backward;
}

TEST(BookletOrder, RightAndUpBindingsAreWrittenBackwards) {
    EXPECT_FALSE(isBackward(vlfilter::BookletKind::BookletL));
    EXPECT_FALSE(isBackward(vlfilter::BookletKind::BookletD));
    EXPECT_TRUE(isBackward(vlfilter::BookletKind::BookletR));
    EXPECT_TRUE(isBackward(vlfilter::BookletKind::BookletU));
}

// Checks a table pair against its rule: the x value falls from n by one after every n tiles, and
// the y value runs from 1 to n within them. In a 3x3 table tile 5 has x = 3 - 5 / 3 = 2 and y = 5
// % 3 + 1 = 3.
template <size_t N>
void expectTilePair(const std::array<int, N>& x, const std::array<int, N>& y, int n) {
    ASSERT_EQ(N, static_cast<size_t>(n * n));
    for (int k = 0; k < n * n; ++k) {
        EXPECT_EQ(x[static_cast<size_t>(k)], n - k / n) << "n " << n << " k " << k;
        EXPECT_EQ(y[static_cast<size_t>(k)], k % n + 1) << "n " << n << " k " << k;
    }
}

TEST(PosterTiles, TablesHoldColumnAndRowOfEveryTile) {
    using namespace vlfilter;
    // These two tables are also spelled out by hand, so the rule in expectTilePair is itself held
    // against known values.
    EXPECT_EQ(iConvPoster2x2cgpdftops_X, (std::array<int, 4>{2, 2, 1, 1}));
    EXPECT_EQ(iConvPoster2x2cgpdftops_Y, (std::array<int, 4>{1, 2, 1, 2}));
    expectTilePair(iConvPoster2x2cgpdftops_X, iConvPoster2x2cgpdftops_Y, 2);
    expectTilePair(iConvPoster2x2pictwpstops_X, iConvPoster2x2pictwpstops_Y, 2);
    expectTilePair(iConvPoster3x3cgpdftops_X, iConvPoster3x3cgpdftops_Y, 3);
    expectTilePair(iConvPoster3x3pictwpstops_X, iConvPoster3x3pictwpstops_Y, 3);
    expectTilePair(iConvPoster4x4cgpdftops_X, iConvPoster4x4cgpdftops_Y, 4);
    expectTilePair(iConvPoster4x4pictwpstops_X, iConvPoster4x4pictwpstops_Y, 4);
    // The kind is not the tile count: kind 1 cuts a page in 2, and kinds 2, 3 and 4 cut it in 4, 9
    // and 16. Kind 0 still answers 1, the page as a whole.
    EXPECT_EQ(iPosterTilesPerPage(static_cast<vlfilter::PosterKind>(1)), 2);
    EXPECT_EQ(iPosterTilesPerPage(static_cast<vlfilter::PosterKind>(2)), 4);
    EXPECT_EQ(iPosterTilesPerPage(static_cast<vlfilter::PosterKind>(3)), 9);
    EXPECT_EQ(iPosterTilesPerPage(static_cast<vlfilter::PosterKind>(4)), 16);
    EXPECT_EQ(iPosterTilesPerPage(static_cast<vlfilter::PosterKind>(0)), 1);
}

// The enum values are held as plain ints to keep the table rows short, and the test casts them. A
// negative tile stands for a printed front-cover page that comes before tile 0. The floats are the
// expected offsets in points and the expected scales.
struct PlacementCase {
    const char* name;
    int kind;
    int orientation;
    int filterType;
    int tile;
    float x, y, sx, sy;
};

// Found by GoogleTest when it prints a parameter, so a failure shows the case's name instead of
// its bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PosterPlacement : public ::testing::TestWithParam<PlacementCase> {};

// A4 (595 x 842) with margins 12: tiles of 571 x 818 points.
TEST_P(PosterPlacement, PlacesTheTileOnItsSheet) {
    const PlacementCase& c = GetParam();
    // The margins are not set here, so the expected values rest on the defaults of PosterSettings
    // being 12 points.
    PosterSettings s;
    s.kind = static_cast<vlfilter::PosterKind>(c.kind);
    s.orientation = static_cast<vlfilter::Orientation>(c.orientation);
    s.filterType = static_cast<vlfilter::UpstreamFilter>(c.filterType);
    s.paperSize[0] = 595;
    s.paperSize[1] = 842;
    float x = 0, y = 0, sx = 0, sy = 0;
    vlfilter::vCreateOffsetWithPoster(x, y, sx, sy, c.tile, s);
    EXPECT_NEAR(x, c.x, 0.01);
    EXPECT_NEAR(y, c.y, 0.01);
    // The scales get a tighter bound than the offsets because an error in them grows with the
    // page: 0.0005 over 842 points is already about 0.4 points.
    EXPECT_NEAR(sx, c.sx, 0.0005);
    EXPECT_NEAR(sy, c.sy, 0.0005);
}

// One scale for both sides of a tile, so that the page keeps its shape: on A4 the factor of the
// width (n * 595 / 619) is the smaller one (the length's is n * 842 / 866), and for "1x2" the
// width's (595 / 619 * 2 * 595 / 842, not 842 / 866 * 842 / 595).
constexpr float k2 = 2 * 595.0f / 619, k3 = 3 * 595.0f / 619, k4 = 4 * 595.0f / 619;
constexpr float k1x2 = 595.0f / 619 * (2 * 595.0f / 842);
// The page lies centred on the joined tiles: half of what the scale leaves over across (571 a
// tile against 595 a page) and along (818 against 842) shifts every tile.
constexpr float across(int n, float scale) {
    return (static_cast<float>(n) * 571 - scale * 595) / 2;
}
constexpr float along(int n, float scale) {
    return (static_cast<float>(n) * 818 - scale * 842) / 2;
}
constexpr float a2 = across(2, k2), l2 = along(2, k2), a3 = across(3, k3), l3 = along(3, k3);
constexpr float a4 = across(4, k4), l4 = along(4, k4);

INSTANTIATE_TEST_SUITE_P(
    EveryKindAndOrientation, PosterPlacement,
    ::testing::Values(
        // 2x2 portrait: top left, top right, bottom left, bottom right, then again.
        PlacementCase{"p2x2_t0", 2, 1, 1, 0, 0 + a2, -818 + l2, k2, k2},
        PlacementCase{"p2x2_t1", 2, 1, 1, 1, -571 + a2, -818 + l2, k2, k2},
        PlacementCase{"p2x2_t2", 2, 1, 1, 2, 0 + a2, 0 + l2, k2, k2},
        PlacementCase{"p2x2_t3", 2, 1, 1, 3, -571 + a2, 0 + l2, k2, k2},
        PlacementCase{"p2x2_t4", 2, 1, 1, 4, 0 + a2, -818 + l2, k2, k2},
        // Reverse portrait is cut as portrait.
        PlacementCase{"rp2x2_t1", 2, 3, 1, 1, -571 + a2, -818 + l2, k2, k2},
        // Landscape and reverse landscape: the turned cut, at the same one scale.
        PlacementCase{"l2x2_t0", 2, 2, 1, 0, 0 + l2, -1142 + a2, k2, k2},
        PlacementCase{"l2x2_t1", 2, 2, 1, 1, -818 + l2, -1142 + a2, k2, k2},
        PlacementCase{"l2x2_t3", 2, 2, 1, 3, -818 + l2, -571 + a2, k2, k2},
        PlacementCase{"rl2x2_t2", 2, 4, 5, 2, 0 + l2, -571 + a2, k2, k2},
        PlacementCase{"p3x3_t0", 3, 1, 1, 0, 0 + a3, -1636 + l3, k3, k3},
        PlacementCase{"p3x3_t4", 3, 1, 5, 4, -571 + a3, -818 + l3, k3, k3},
        PlacementCase{"p3x3_t8", 3, 1, 1, 8, -1142 + a3, 0 + l3, k3, k3},
        PlacementCase{"l3x3_t5", 3, 2, 1, 5, -1636 + l3, -1142 + a3, k3, k3},
        PlacementCase{"p4x4_t0", 4, 1, 1, 0, 0 + a4, -2454 + l4, k4, k4},
        PlacementCase{"p4x4_t6", 4, 1, 0, 6, -1142 + a4, -1636 + l4, k4, k4},
        PlacementCase{"p4x4_t15", 4, 1, 6, 15, -1713 + a4, 0 + l4, k4, k4},
        PlacementCase{"l4x4_t15", 4, 4, 1, 15, -2454 + l4, -571 + a4, k4, k4},
        // 1x2: cgpdftops (and every other upstream) takes the halves the other way round from pictwpstops.
        PlacementCase{"p1x2_cg_t0", 1, 1, 1, 0, 0, -1142, k1x2, k1x2},
        PlacementCase{"p1x2_cg_t1", 1, 1, 1, 1, 0, -571, k1x2, k1x2},
        PlacementCase{"p1x2_pstops_t0", 1, 1, 6, 0, 0, -1142, k1x2, k1x2},
        PlacementCase{"p1x2_pict_t0", 1, 1, 5, 0, 0, -571, k1x2, k1x2},
        PlacementCase{"p1x2_pict_t1", 1, 3, 5, 1, 0, -1142, k1x2, k1x2},
        PlacementCase{"l1x2_t0", 1, 2, 1, 0, 0, 0, k1x2, k1x2},
        PlacementCase{"l1x2_t1", 1, 4, 5, 1, -571, 0, k1x2, k1x2},
        PlacementCase{"l1x2_cover", 1, 2, 1, -1, -571, 0, k1x2, k1x2},
        // Printed front-cover pages before the first tile: the whole page at scale 1.
        PlacementCase{"cover_2x2", 2, 1, 1, -1, 0, 0, 1, 1}, PlacementCase{"cover_4x4", 4, 2, 5, -2, 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<PlacementCase>& param) { return param.param.name; });

// A printed cover of a poster job is the whole page fitted to the printable area (A4, margins 12:
// 571 x 818) and centred: upright as it stands, landscape in the frame turned by 90 degrees.
TEST(PosterCoverFit, TheWholePageFitsThePrintableArea) {
    struct Case {
        const char* name;
        int orientation;
        float x, y, scale;
    };
    // The width is the tighter limit: 571 / 595 is about 0.960, which makes the height about 808
    // of the 818 points available. Half of the rest, about 5 points, centres the page, along y
    // when upright and along x when turned.
    const Case cases[] = {
        {"portrait", 1, 0, (818 - 842 * 571.0f / 595) / 2, 571.0f / 595},
        {"reverse portrait", 3, 0, (818 - 842 * 571.0f / 595) / 2, 571.0f / 595},
        {"landscape", 2, (818 - 842 * 571.0f / 595) / 2, -571, 571.0f / 595},
    };
    for (const Case& c : cases) {
        PosterSettings s;
        s.kind = vlfilter::PosterKind::TwoByTwo;
        s.orientation = static_cast<vlfilter::Orientation>(c.orientation);
        s.paperSize[0] = 595;
        s.paperSize[1] = 842;
        // Starting from -1 shows an output that was never set, as 0 is one of the expected values.
        float x = -1, y = -1, scale = -1;
        vlfilter::vFitWholePosterPage(x, y, scale, s);
        EXPECT_NEAR(x, c.x, 0.01) << c.name;
        EXPECT_NEAR(y, c.y, 0.01) << c.name;
        EXPECT_NEAR(scale, c.scale, 0.0005) << c.name;
    }
}

TEST(PosterFrame, DashedFrameLiesJustInsideTheMargins) {
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    // The frame is inset by 0.24 points, twice its line width: it starts at 12 + 0.24 = 12.24 and
    // measures 595 - 24 - 0.48 = 570.52 by 842 - 24 - 0.48 = 817.52.
    vlfilter::vWriteFramePoster(out, vlfilter::FrameKind::Dashed, 595, 842, 12, 12);
    EXPECT_EQ(out.contents(),
              "gsave\n[2.5 2.5] 0 setdash\n0.12 setlinewidth 0 setgray newpath\n12.24 12.24 570.52 817.52 ESPrs\n"
              "grestore\n");
    vlfilter::OutputSink other = vlfilter::OutputSink::toMemory();
    // These kinds share one sink, so a single byte written for any of them fails the check below.
    for (int kind : {0, 1, 2, 3, 4, 6})
        vlfilter::vWriteFramePoster(other, static_cast<vlfilter::FrameKind>(kind), 595, 842, 12, 12);
    EXPECT_EQ(other.contents(), "");
}

}  // namespace
