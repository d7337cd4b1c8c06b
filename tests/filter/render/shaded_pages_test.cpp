// SPDX-License-Identifier: Apache-2.0
// The sheet reader of the comparison tests: rendered shaded pages show where each page lies,
// which way up and whether it was cut, and two renderings that differ say how.
#include "shaded_pages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using vltest::PageSize;

// The document with code put in front of every page's drawing (a transformation), pages of
// the same size.
std::string transformed(int pages, const std::string& code) {
    std::string ps = vltest::shadedPagesPostScript(std::vector<PageSize>(static_cast<size_t>(pages)), false);
    for (int page = pages; page >= 1; --page) {
        const std::string marker = "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
        const size_t at = ps.find(marker);
        if (at != std::string::npos) ps.insert(at + marker.size(), code);
    }
    return ps;
}

std::vector<vltest::SheetMarks> render(const std::string& ps, int pages) {
    const vltest::SheetRender r = vltest::renderShadedSheets(ps, pages);
    EXPECT_TRUE(r.ok) << r.errors;
    return r.sheets;
}

TEST(ShadedPages, ReadsEachPageWhereItLiesAndWhole) {
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed");
    const std::vector<vltest::SheetMarks> sheets = render(transformed(3, ""), 3);
    ASSERT_EQ(sheets.size(), 3u);
    for (size_t i = 0; i < sheets.size(); ++i) {
        ASSERT_EQ(sheets[i].pages.size(), 1u) << vltest::describeSheets(sheets);
        const vltest::PageMark& p = sheets[i].pages[0];
        EXPECT_EQ(p.page, static_cast<int>(i) + 1);
        // The frame's stroke runs from 15 to 21 points inside the page's edges.
        EXPECT_NEAR(p.x0, 15, 4);
        EXPECT_NEAR(p.y0, 15, 4);
        EXPECT_NEAR(p.x1, 580, 4);
        EXPECT_NEAR(p.y1, 827, 4);
        EXPECT_TRUE(p.frameWhole);
        // The corner square pulls the ink towards the top left.
        EXPECT_LT(p.inkX, 595 / 2.0);
        EXPECT_GT(p.inkY, 842 / 2.0);
    }
}

TEST(ShadedPages, TellsPagesMovedTurnedCutOrSwapped) {
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed");
    const std::vector<vltest::SheetMarks> upright = render(transformed(2, ""), 2);
    EXPECT_EQ(vltest::compareSheets(upright, upright, 12), "");
    EXPECT_EQ(vltest::compareSheets(upright, render(transformed(2, "2 2 translate\n"), 2), 12), "")
        << "a shift within the tolerance is the same place";

    struct Case {
        const char* name;
        std::string document;
        const char* expected;  // a part of the differences
    };
    const std::vector<Case> cases = {
        {"moved", transformed(2, "40 0 translate\n"), "sheet 1: P1 at "},
        {"turned", transformed(2, "595 842 translate 180 rotate\n"), "P1 turned otherwise"},
        {"a sheet short", transformed(1, ""), "2 sheet sides expected, 1 printed"},
    };
    for (const Case& c : cases) {
        const std::string differences = vltest::compareSheets(upright, render(c.document, 2), 12);
        EXPECT_NE(differences.find(c.expected), std::string::npos) << c.name << ":\n" << differences;
    }

    // Enlarged past the sheet: the frame loses its sides.
    const std::vector<vltest::SheetMarks> cut = render(transformed(1, "1.2 1.2 scale\n"), 1);
    ASSERT_EQ(cut.size(), 1u);
    ASSERT_EQ(cut[0].pages.size(), 1u);
    EXPECT_FALSE(cut[0].pages[0].frameWhole) << cut[0].describe();

    // A page on the other's sheet: P2 where P1 should be.
    std::string secondFirst = transformed(2, "");
    const size_t first = secondFirst.find("%%Page: 1 1\n");
    const size_t second = secondFirst.find("%%Page: 2 2\n");
    const size_t end = secondFirst.find("%%Trailer");
    secondFirst = secondFirst.substr(0, first) + secondFirst.substr(second, end - second) +
                  secondFirst.substr(first, second - first) + secondFirst.substr(end);
    const std::string differences = vltest::compareSheets(upright, render(secondFirst, 2), 12);
    EXPECT_NE(differences.find("sheet 1: P1 missing"), std::string::npos) << differences;
    EXPECT_NE(differences.find("sheet 1: P2 not expected there"), std::string::npos) << differences;
}

TEST(ShadedPages, OtherGraysAreNoPage) {
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed");
    // A one-page document read as such: the grays of pages 2 to 6 (the edges of a scaled image
    // pass through them) count for nothing.
    std::string withGrays = transformed(1, "");
    withGrays.insert(withGrays.find("showpage"), "0.6 setgray 300 300 100 100 rectfill\n");
    const std::vector<vltest::SheetMarks> sheets = render(withGrays, 1);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].pages.size(), 1u) << sheets[0].describe();
    EXPECT_EQ(sheets[0].pages[0].page, 1);
}

}  // namespace
