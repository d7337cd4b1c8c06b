// SPDX-License-Identifier: Apache-2.0
// The page counts read from the filter's messages: each "PAGE: n copies" line one impression,
// its copies the impressions printed; other lines and malformed PAGE lines count nothing.
#include "printerapp/job_pages.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JobPages, PageLinesCountImpressionsAndTheirCopies) {
    const struct {
        const char* messages;
        int impressions;
        int completed;
    } cases[] = {
        {"", 0, 0},
        {"DEBUG: starting\nPAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\n", 3, 3},
        {"PAGE: 1 3\nPAGE: 2 3", 2, 6},  // the printer's copies; the last line without its end
        {"DEBUG: PAGE: 1 1\nINFO: PAGE: 2 1\n", 0, 0},
        {"PAGE: one 1\nPAGE: 1\nPAGE: 1 0\nPAGE: 1 -2\n", 0, 0},
        {"ERROR: the job failed\nPAGE:  7   2\n", 1, 2},
    };
    for (const auto& c : cases) {
        const vlprinterapp::PrintedPages pages = vlprinterapp::printedPages(c.messages);
        EXPECT_EQ(pages.impressions, c.impressions) << c.messages;
        EXPECT_EQ(pages.completed, c.completed) << c.messages;
    }
}

}  // namespace
