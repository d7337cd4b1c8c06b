// The booklet cover tables: the worked booklets, the blank-slot table cell by cell, and for every
// pair of cover kinds the booklet a reader expects (cover sheet, every page once, in order).
#include "filter/sheets/booklet_cover_tables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "filter/sheets/inserted_sheets.hpp"

namespace vlfilter {
namespace {

constexpr int kBlank = -1;

// The page of every slot of the booklet (kBlank for a blank slot), as the tables decide.
std::vector<int> booklet(int front, int back, int pages) {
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
    int front;
    int back;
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
        BookletCase{"SixPagesNoCovers", kCoverNone, kCoverNone, 6, {0, 1, 2, 3, 4, 5, _, _}},
        BookletCase{"EightPagesNoCovers", kCoverNone, kCoverNone, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        BookletCase{"FivePagesNoCovers", kCoverNone, kCoverNone, 5, {0, 1, 2, 3, 4, _, _, _}},
        BookletCase{"NoPagesNoCovers", kCoverNone, kCoverNone, 0, {}},
        BookletCase{"SevenPagesBlankBack", kCoverNone, kCoverBlank, 7, {_, _, 0, 1, 2, 3, 4, 5, 6, _, _, _}},
        BookletCase{
            "SevenPagesSingleBoth", kCoverPrintedSingle, kCoverPrintedSingle, 7, {0, _, 1, 2, 3, 4, 5, _, _, _, _, 6}},
        BookletCase{"FivePagesDoubleFrontBlankBack", kCoverPrintedDouble, kCoverBlank, 5, {0, 1, 2, 3, 4, _, _, _}},
        BookletCase{"OnePageDoubleFront", kCoverPrintedDouble, kCoverNone, 1, {0, _, _, _}},
        // Fewer pages than the covers take: page 0 is both front and back cover.
        BookletCase{"TwoPagesSingleFrontDoubleBack", kCoverPrintedSingle, kCoverPrintedDouble, 2, {0, _, 0, 1}},
        BookletCase{"NoPagesBlankFront", kCoverBlank, kCoverNone, 0, {_, _, _, _}}),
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
                EXPECT_EQ(iBookletBlankSlots(back, front, pages), expected[back][front][pages % 4])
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
            const int f = iCoverPagesConsumed(front);
            const int b = iCoverPagesConsumed(back);
            const bool covers = front != kCoverNone || back != kCoverNone;
            for (int pages = f + b > 0 ? f + b : 1; pages <= 41; ++pages) {
                SCOPED_TRACE("back " + std::to_string(back) + " front " + std::to_string(front) + " pages " +
                             std::to_string(pages));
                const std::vector<int> shown = booklet(front, back, pages);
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
    for (int kind : {-1, 4, 5, INT_MAX, INT_MIN}) {
        EXPECT_EQ(iBookletSlotCount(kind, kind, 6), 8);
        EXPECT_EQ(iBookletSlotCount(kCoverBlank, kind, 6), iBookletSlotCount(kCoverBlank, kCoverNone, 6));
        int slot = 3;
        EXPECT_TRUE(bBookletSlotShowsPage(kind, kind, slot, 8, 6));
        EXPECT_EQ(slot, 3);
    }
    EXPECT_EQ(iBookletSlotCount(kCoverNone, kCoverNone, -5), 0);
    EXPECT_EQ(iBookletSlotCount(kCoverNone, kCoverBlank, INT_MIN), 4);
    EXPECT_EQ(iBookletSlotCount(kCoverBlank, kCoverBlank, INT_MAX) % 4, 0);
    EXPECT_GT(iBookletSlotCount(kCoverBlank, kCoverBlank, INT_MAX), kMaxBookletPages);
    for (int slot : {-1, 8, INT_MAX, INT_MIN}) {
        int s = slot;
        EXPECT_FALSE(bBookletSlotShowsPage(kCoverPrintedDouble, kCoverPrintedDouble, s, 8, 8));
        EXPECT_EQ(s, slot);
    }
    int last = INT_MAX - 1;
    EXPECT_TRUE(bBookletSlotShowsPage(kCoverPrintedSingle, kCoverNone, last, INT_MAX, INT_MAX));
}

}  // namespace
}  // namespace vlfilter
