// SPDX-License-Identifier: Apache-2.0
// Runs the built filter over labelled fixture documents with cover, interleave and layout options
// and compares the re-imposed print data byte for byte with the expected files under
// tests/fixtures/nup/expected. With VLQUILL_UPDATE_GOLDEN set the expected files are written
// instead (review the difference before keeping it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "golden_files.hpp"
#include "test_support.hpp"

namespace {

const std::string kFourUp =
    "com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
const std::string kTwoUp =
    "com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
const std::string kThreeUp =
    "com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=3";
const std::string kTotal = "com.apple.print.PrintSettings.PMTotalBeginPages..n.=";
const std::string kThinBorder =
    "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=3";

struct GoldenCase {
    const char* name;     // also the expected file's name (.prn)
    const char* input;    // under fixtures/nup/input
    std::string options;  // argv[5]
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

std::string fixture(const std::string& relative) {
    return vltest::sourceDir() + "/tests/fixtures/nup/" + relative;
}

class NupGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(NupGolden, OutputMatchesTheExpectedFile) {
    const GoldenCase& c = GetParam();
    vltest::TempDir root;
    vltest::TempDir spool;
    const vltest::ProcessResult result =
        vltest::runBuiltFilter(root.path(), spool.path(), c.options, fixture(std::string("input/") + c.input));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // No customization file here: the pass alone decides the output, and the misinstalled driver
    // is only warned about.
    EXPECT_EQ(vltest::logLines(result.err, "ERROR: "), "");
    EXPECT_TRUE(std::filesystem::is_empty(spool.path())) << "spool files left behind";

    const std::string expectedPath = fixture(std::string("expected/") + c.name + ".prn");
    vltest::expectGoldenFile(result.out, expectedPath);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, NupGolden,
    ::testing::Values(
        // The empty cover sheet between the front-cover and body media pairs, then a full sheet
        // and a sheet of one page that ends because the body is done.
        GoldenCase{"blank-front-4up", "pages-5.ps",
                   kFourUp + " " + kTotal + "5 FrontCoverPage=True FrontCoverOption=BlankPrinter FrontCoverTray=Tray2"},
        // P1 and P2 at full size, each a sheet of its own, between the cover's media pair with its
        // duplex switch and the body's with the duplex restored; P3 takes the first cell.
        GoldenCase{"printed-double-front-4up", "pages-6.ps",
                   kFourUp + " FrontCoverPage=True FrontCoverOption=PrintedDouble FrontCoverTray=Tray4 "
                             "VLDuplex=Duplex Binding=LongEdge"},
        // P1 to P8 fill two sheets, P9 is the back cover at full size from its tray.
        GoldenCase{"printed-single-back-4up", "pages-9.ps",
                   kFourUp + " " + kTotal + "9 BackCoverPage=True BackCoverOption=PrintedSingle BackCoverTray=Tray3"},
        // Each turned 2-up sheet is printed again on the manual-feed interleave sheet with the same
        // pages and "%%Page:" ordinals.
        GoldenCase{"printed-interleave-2up", "pages-3.ps",
                   kTwoUp + " OHPInterleave=True OHPInterOption=PrintedSingle OHPOpTray=Manual"},
        // One row of three: no placement table, every page at the origin at scale 1, the sheet
        // ended after the third; the frame takes the values of layouts without a table.
        GoldenCase{"three-up-frame-blank-back", "pages-4.ps",
                   kThreeUp + " " + kThinBorder + " BackCoverPage=True BackCoverOption=BlankPrinter"},
        // cgpdftops one-up without a frame: showpage moved to ESPshowpage after the header, every
        // page a sheet.
        GoldenCase{"cgpdftops-1up-blank-front", "cgpdftops-2.ps", "FrontCoverPage=True FrontCoverOption=BlankPrinter"},
        // pictwpstops: the ESP procedure set after the prolog, showpage put back before the trailer.
        GoldenCase{"pictwpstops-4up-blank-interleave", "pictwpstops-5.ps",
                   kFourUp + " OHPInterleave=True OHPInterOption=BlankPrinter"}),
    vltest::goldenCaseName<GoldenCase>);

}  // namespace
