// SPDX-License-Identifier: Apache-2.0
// The booklet cover tables: the worked booklets, the blank-slot table cell by cell, and for every
// pair of cover kinds the booklet a reader expects (cover sheet, every page once, in order).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "filter/sheets/booklet_cover_tables_internal.hpp"
#include "filter/sheets/inserted_sheets.hpp"

namespace vlfilter {
namespace {

constexpr int kBlank = -1;

// A cover kind by its option number, as the loops over every kind count them.
CoverKind kind(int number) {
    return static_cast<CoverKind>(number);
}

// The page of every slot of the booklet (kBlank for a blank slot), as the tables decide.
std::vector<int> booklet(CoverKind front, CoverKind back, int pages) {
    const int slots = iBookletSlotCount(back, front, pages);
    std::vector<int> shown;
    for (int c = 0; c < slots; ++c) {
        int slot = c;
        const bool page = bJudgementMatrix[static_cast<size_t>(back)][static_cast<size_t>(front)](slot, slots, pages);
        shown.push_back(page ? slot : kBlank);
    }
    return shown;
}

struct BookletCase {
    const char* name;
    CoverKind front;
    CoverKind back;
    int pages;
    std::vector<int> slots;
};

class WorkedBookletTest : public ::testing::TestWithParam<BookletCase> {};

TEST_P(WorkedBookletTest, SlotsShowTheExpectedPages) {
    const BookletCase& c = GetParam();
    EXPECT_EQ(booklet(c.front, c.back, c.pages), c.slots);
}

const int _ = kBlank;

INSTANTIATE_TEST_SUITE_P(
    Examples, WorkedBookletTest,
    ::testing::Values(
        BookletCase{"SixPagesNoCovers", CoverKind::None, CoverKind::None, 6, {0, 1, 2, 3, 4, 5, _, _}},
        BookletCase{"EightPagesNoCovers", CoverKind::None, CoverKind::None, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        BookletCase{"FivePagesNoCovers", CoverKind::None, CoverKind::None, 5, {0, 1, 2, 3, 4, _, _, _}},
        BookletCase{"NoPagesNoCovers", CoverKind::None, CoverKind::None, 0, {}},
        BookletCase{"SevenPagesBlankBack", CoverKind::None, CoverKind::Blank, 7, {_, _, 0, 1, 2, 3, 4, 5, 6, _, _, _}},
        BookletCase{"SevenPagesSingleBoth",
                    CoverKind::PrintedSingle,
                    CoverKind::PrintedSingle,
                    7,
                    {0, _, 1, 2, 3, 4, 5, _, _, _, _, 6}},
        BookletCase{
            "FivePagesDoubleFrontBlankBack", CoverKind::PrintedDouble, CoverKind::Blank, 5, {0, 1, 2, 3, 4, _, _, _}},
        BookletCase{"OnePageDoubleFront", CoverKind::PrintedDouble, CoverKind::None, 1, {0, _, _, _}},
        // Fewer pages than the covers take: page 0 is both front and back cover.
        BookletCase{
            "TwoPagesSingleFrontDoubleBack", CoverKind::PrintedSingle, CoverKind::PrintedDouble, 2, {0, _, 0, 1}},
        BookletCase{"NoPagesBlankFront", CoverKind::Blank, CoverKind::None, 0, {_, _, _, _}}),
    [](const auto& p) { return std::string(p.param.name); });

// Blank slots by pages mod 4 (pages 4 to 7), [back][front].
TEST(BookletTablesTest, BlankSlotsFollowTheTableForEveryCell) {
    using Row = std::array<int, 4>;
    const Row plain{0, 3, 2, 1}, blanks{4, 7, 6, 5}, one{4, 3, 6, 5}, two{4, 3, 2, 5}, three{4, 3, 2, 1};
    const Row expected[4][4] = {
        // front: none, blank, single, double
        {plain, blanks, one, two},   // back none
        {blanks, blanks, one, two},  // back blank
        {one, one, two, three},      // back single
        {two, two, three, plain},    // back double
    };
    for (int back = 0; back < 4; ++back) {
        for (int front = 0; front < 4; ++front) {
            for (int pages = 4; pages < 12; ++pages) {
                EXPECT_EQ(iBookletBlankSlots(kind(back), kind(front), pages),
                          expected[back][front][static_cast<size_t>(pages % 4)])
                    << "back " << back << " front " << front << " pages " << pages;
            }
        }
    }
    // Cells that leave the count to the fill rule return 0 themselves.
    EXPECT_EQ(iAddWriteMatrix[0][0](5), 0);
    EXPECT_EQ(iAddWriteMatrix[3][3](5), 0);
    EXPECT_EQ(iAddWriteMatrix[2][2](5), 0);
    EXPECT_EQ(iAddWriteMatrix[2][2](6), 0);
    EXPECT_EQ(iAddWriteMatrix[2][2](7), 5);
    EXPECT_EQ(iAddWriteMatrix[2][2](8), 4);
    for (int i = 0; i < kBookletCoverKinds; ++i) {
        EXPECT_EQ(iAddWriteMatrix[4][static_cast<size_t>(i)], nullptr);
        EXPECT_EQ(iAddWriteMatrix[static_cast<size_t>(i)][4], nullptr);
        EXPECT_EQ(bJudgementMatrix[4][static_cast<size_t>(i)], nullptr);
        EXPECT_EQ(bJudgementMatrix[static_cast<size_t>(i)][4], nullptr);
    }
}

// For every pair of cover kinds and every document with at least the pages its covers take: one
// outer sheet is the cover sheet (printed cover pages outside and inside, blank otherwise), the
// other pages fill the inner sheets in order, each page stands in exactly one slot, and the
// booklet is as small as that allows.
TEST(BookletTablesTest, EveryCellBuildsTheBookletAReaderExpects) {
    for (int back = 0; back < 4; ++back) {
        for (int front = 0; front < 4; ++front) {
            const int f = iCoverPagesConsumed(kind(front));
            const int b = iCoverPagesConsumed(kind(back));
            const bool covers = front != 0 || back != 0;
            for (int pages = f + b > 0 ? f + b : 1; pages <= 41; ++pages) {
                SCOPED_TRACE("back " + std::to_string(back) + " front " + std::to_string(front) + " pages " +
                             std::to_string(pages));
                const std::vector<int> shown = booklet(kind(front), kind(back), pages);
                const int slots = static_cast<int>(shown.size());
                const int inner = pages - f - b;
                EXPECT_EQ(slots, covers ? 4 + (inner + 3) / 4 * 4 : (pages + 3) / 4 * 4);

                std::vector<int> expected(static_cast<size_t>(slots), kBlank);
                auto at = [&](int slot) -> int& { return expected[static_cast<size_t>(slot)]; };
                int next = 0;
                if (covers) {
                    for (int i = 0; i < f; ++i) at(i) = next++;
                    for (int i = 0; i < inner; ++i) at(2 + i) = next++;
                    for (int i = 0; i < b; ++i) at(slots - b + i) = next++;
                } else {
                    for (int i = 0; i < pages; ++i) at(i) = next++;
                }
                EXPECT_EQ(shown, expected);
            }
        }
    }
}

TEST(BookletTablesTest, HostileKindsCountsAndSlotsStayInsideTheTables) {
    // Unknown kinds are no cover.
    for (int number : {-1, 4, 5, INT_MAX, INT_MIN}) {
        const CoverKind unknown = kind(number);
        EXPECT_EQ(iBookletSlotCount(unknown, unknown, 6), 8);
        EXPECT_EQ(iBookletSlotCount(CoverKind::Blank, unknown, 6),
                  iBookletSlotCount(CoverKind::Blank, CoverKind::None, 6));
        int slot = 3;
        EXPECT_TRUE(bBookletSlotShowsPage(unknown, unknown, slot, 8, 6));
        EXPECT_EQ(slot, 3);
    }
    EXPECT_EQ(iBookletSlotCount(CoverKind::None, CoverKind::None, -5), 0);
    EXPECT_EQ(iBookletSlotCount(CoverKind::None, CoverKind::Blank, INT_MIN), 4);
    EXPECT_EQ(iBookletSlotCount(CoverKind::Blank, CoverKind::Blank, INT_MAX) % 4, 0);
    EXPECT_GT(iBookletSlotCount(CoverKind::Blank, CoverKind::Blank, INT_MAX), kMaxBookletPages);
    for (int slot : {-1, 8, INT_MAX, INT_MIN}) {
        int s = slot;
        EXPECT_FALSE(bBookletSlotShowsPage(CoverKind::PrintedDouble, CoverKind::PrintedDouble, s, 8, 8));
        EXPECT_EQ(s, slot);
    }
    int last = INT_MAX - 1;
    EXPECT_TRUE(bBookletSlotShowsPage(CoverKind::PrintedSingle, CoverKind::None, last, INT_MAX, INT_MAX));
}

}  // namespace
}  // namespace vlfilter
