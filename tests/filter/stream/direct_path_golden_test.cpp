// SPDX-License-Identifier: Apache-2.0
// Runs the built filter over jobs in the forms of the two upstream filters that lay out N-up
// sheets themselves, and compares its print data byte for byte with the expected files under
// tests/fixtures/direct/expected. With VLQUILL_UPDATE_GOLDEN set the expected files are written
// instead (review the difference before keeping it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter_fixtures.hpp"
#include "golden_files.hpp"
#include "test_support.hpp"

namespace {

const std::string kNup4 =
    "com.apple.print.PrintSettings.PMLayoutNUp..b.=true com.apple.print.PrintSettings.PMLayoutRows..n.=2 "
    "com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
const std::string kNup2 =
    "com.apple.print.PrintSettings.PMLayoutNUp..b.=true com.apple.print.PrintSettings.PMLayoutRows..n.=1 "
    "com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
const std::string kCover = " FrontCoverPage=True FrontCoverOption=BlankPrinter";
const std::string kRotate = " Rotate180=True";

struct GoldenCase {
    const char* name;   // also the expected file's name (.prn)
    const char* input;  // under fixtures/direct/input
    std::string options;
    bool olderSystem;                 // a system version file of 10.4.11 under the system root
    std::vector<std::string> absent;  // texts the print data must not hold
    int pageComments;                 // "%%Page:" comments the print data holds
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

std::string fixture(const std::string& relative) {
    return vltest::sourceDir() + "/tests/fixtures/" + relative;
}

size_t count(const std::string& where, const std::string& text) {
    size_t n = 0;
    for (size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + 1)) ++n;
    return n;
}

class DirectPathGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(DirectPathGolden, OutputMatchesTheExpectedFile) {
    const GoldenCase& c = GetParam();
    vltest::SystemRoot root;
    vltest::TempDir spool;
    const std::string tables = root.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
    std::filesystem::create_directories(std::filesystem::path(tables).parent_path());
    vltest::writeFile(tables, vltest::readFile(fixture("stream/FilterCustomize.plist")));
    if (c.olderSystem) root.writeVersion("10.4.11");

    const vltest::ProcessResult result =
        vltest::runBuiltFilter(root.path(), spool.path(), c.options, fixture(std::string("direct/input/") + c.input));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(vltest::problemLines(result.err), "");
    EXPECT_TRUE(std::filesystem::is_empty(spool.path())) << "spool files left behind";
    for (const std::string& text : c.absent) EXPECT_EQ(count(result.out, text), 0u) << text;
    EXPECT_EQ(count(result.out, "%%Page:"), static_cast<size_t>(c.pageComments));

    const std::string expectedPath = fixture(std::string("direct/expected/") + c.name + ".prn");
    vltest::expectGoldenFile(result.out, expectedPath);
}

INSTANTIATE_TEST_SUITE_P(
    UpstreamNup, DirectPathGolden,
    ::testing::Values(
        // The upstream N-up procedure file, its start and its final page call are gone; each
        // page is one "%%Page:" as it came, laid out again by the N-up pass.
        GoldenCase{"pictwpstops-spooled-older",
                   "pictwpstops-4up.ps",
                   kNup4 + kCover,
                   true,
                   {"%%BeginFile", "lw8_nup", "%%EndFile", "startNup", "finalpage"},
                   5},
        // Streamed, the layout stays; with rotation only the first matrix is turned (its
        // indentation is lost), the one the first page sets stays as it is.
        GoldenCase{"pictwpstops-streamed-older", "pictwpstops-4up.ps", kNup4, true, {"/mT[-1"}, 5},
        GoldenCase{"pictwpstops-rotate-older",
                   "pictwpstops-4up.ps",
                   kNup4 + kRotate,
                   true,
                   {"  /mT[", "/mT[1 0 0 -1 0 0] def\n/framewidth"},
                   5},
        // Every cell of a 2-up sheet becomes a page of its own, which the N-up pass lays out
        // again; the upstream borders are gone.
        GoldenCase{"cgpdftops-2up-spooled", "cgpdftops-2up.ps", kNup2 + kCover, false, {"setlinewidth", "ESPrs\n"}, 3},
        // Every cell is placed in its turned position and turned by the page rotation.
        GoldenCase{"cgpdftops-4up-rotate-older", "cgpdftops-4up.ps", kNup4 + kRotate, true, {}, 2}),
    vltest::goldenCaseName<GoldenCase>);

}  // namespace
