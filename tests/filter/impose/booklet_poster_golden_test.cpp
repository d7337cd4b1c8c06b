// SPDX-License-Identifier: Apache-2.0
// Booklet and poster jobs through the built filter with the model's PPD, compared byte for byte
// with the expected files under tests/fixtures/impose/expected. With VLQUILL_UPDATE_GOLDEN set the
// expected files are written instead (review the difference before keeping it).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "filter_job.hpp"
#include "golden_files.hpp"
#include "test_support.hpp"

namespace {

struct GoldenCase {
    const char* name;   // the expected file's name (.prn)
    const char* input;  // under fixtures/impose/input
    std::string options;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

std::string fixture(const std::string& relative) {
    return vltest::sourceDir() + "/tests/fixtures/impose/" + relative;
}

class BookletPosterGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(BookletPosterGolden, OutputMatchesTheExpectedFile) {
    const GoldenCase& c = GetParam();
    const vltest::FilterJobResult job =
        vltest::runModelFilter(vltest::readFile(fixture(std::string("input/") + c.input)), c.options);
    ASSERT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(job.log.find("ERROR:"), std::string::npos) << job.log;
    const std::string expectedPath = fixture(std::string("expected/") + c.name + ".prn");
    vltest::expectGoldenFile(job.printerData, expectedPath);
}

const std::string kCovers =
    " FrontCoverPage=True FrontCoverOption=PrintedSingle FrontCoverTray=Tray2 BackCoverPage=True "
    "BackCoverOption=BlankPrinter BackCoverTray=Tray3";

INSTANTIATE_TEST_SUITE_P(
    Jobs, BookletPosterGolden,
    ::testing::Values(
        // 8 pages: sides (8, 1), (2, 7), (6, 3), (4, 5) left; (5, 4), (3, 6), (7, 2), (1, 8) right.
        GoldenCase{"booklet-left-8", "cgpdftops8.ps", "VLDuplex=BookletL"},
        GoldenCase{"booklet-right-8", "cgpdftops8.ps", "VLDuplex=BookletR"},
        // 5 pages of an unnamed upstream filter: (empty, 1), (2, empty), (empty, 3), (4, 5).
        GoldenCase{"booklet-5-no-covers", "plain5.ps", "VLDuplex=BookletL"},
        // Cover media before the first two sides and the body's after them (left), before each of the
        // last two sides (right).
        GoldenCase{"booklet-covers-left", "cgpdftops8.ps", "VLDuplex=BookletL" + kCovers},
        GoldenCase{"booklet-covers-right", "cgpdftops8.ps", "VLDuplex=BookletR" + kCovers},
        GoldenCase{"booklet-frame-rotated", "cgpdftops8.ps",
                   "VLDuplex=BookletD Rotate180=True com.apple.print.PrintSettings.PMBorder..b.=true "
                   "com.apple.print.PrintSettings.PMBorderType..n.=3"},
        // 12 tiles, showpage redirected after the header, "%%Pages: 3".
        GoldenCase{"poster-2x2-cgpdftops", "cgpdftops3.ps", "Combination=2x2"},
        GoldenCase{"poster-2x2-landscape", "cgpdftops3-landscape.ps", "Combination=2x2 orientation-requested=4"},
        GoldenCase{"poster-1x2-cgpdftops", "cgpdftops3.ps", "Combination=1x2"},
        GoldenCase{"poster-1x2-pictwpstops", "pictwpstops3.ps", "Combination=1x2"},
        // A turned page is tiled as any other: its page setup carries the turn.
        GoldenCase{"poster-2x2-rotated", "cgpdftops3.ps", "Combination=2x2 Rotate180=True"},
        GoldenCase{"poster-2x2-interleave-printed", "cgpdftops3.ps",
                   "Combination=2x2 OHPInterleave=True OHPInterOption=PrintedSingle OHPOpTray=Tray4"},
        GoldenCase{"poster-3x3-covers-frame", "pictwpstops3.ps",
                   "Combination=3x3 VLBorderLine=True FrontCoverPage=True FrontCoverOption=PrintedSingle "
                   "BackCoverPage=True BackCoverOption=PrintedSingle"},
        GoldenCase{"poster-4x4-pstops-form", "plain5.ps", "Combination=4x4"}),
    vltest::goldenCaseName<GoldenCase>);

}  // namespace
