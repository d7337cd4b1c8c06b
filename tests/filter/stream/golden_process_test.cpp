// SPDX-License-Identifier: Apache-2.0
// Runs the built filter over fixture documents and compares its print data byte for byte with
// the expected files under tests/fixtures/stream/expected. With VLQUILL_UPDATE_GOLDEN set the
// expected files are written instead (review the difference before keeping it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "golden_files.hpp"
#include "test_support.hpp"

namespace {

const std::string kTicket = "com.apple.print.JobInfo.PMJobName=Report VLCollate=True Duplex=DuplexTumble";
const std::string kBorder =
    "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=1";
const std::string kSpooledCover = kTicket + " FrontCoverPage=True FrontCoverOption=BlankPrinter";

struct GoldenCase {
    const char* name;     // also the expected file's name (.prn)
    const char* input;    // under fixtures/stream/input
    std::string options;  // argv[5]
    bool tables;          // install the fixture customization file
    bool olderSystem;     // install a SystemVersion.plist of 10.4.11
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

std::string fixture(const std::string& relative) {
    return vltest::sourceDir() + "/tests/fixtures/stream/" + relative;
}

void install(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    vltest::writeFile(to, vltest::readFile(from));
}

class GoldenProcess : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenProcess, OutputMatchesTheExpectedFile) {
    const GoldenCase& c = GetParam();
    vltest::TempDir root;
    vltest::TempDir spool;
    if (c.tables)
        install(fixture("FilterCustomize.plist"),
                root.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"));
    if (c.olderSystem)
        install(fixture("SystemVersion-10.4.11.plist"), root.file("System/Library/CoreServices/SystemVersion.plist"));

    const vltest::ProcessResult result =
        vltest::runBuiltFilter(root.path(), spool.path(), c.options, fixture(std::string("input/") + c.input));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Without tables the driver is misinstalled and says so; nothing else is a problem.
    EXPECT_EQ(vltest::logLines(result.err, "ERROR: "), "");
    EXPECT_EQ(vltest::logLines(result.err, "WARNING: ").empty(), c.tables) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(spool.path())) << "spool files left behind";

    const std::string expectedPath = fixture(std::string("expected/") + c.name + ".prn");
    vltest::expectGoldenFile(result.out, expectedPath);
}

INSTANTIATE_TEST_SUITE_P(Streaming, GoldenProcess,
                         ::testing::Values(
                             // Own PJL job and header, Duplex block replaced, MediaType block (option unset) passed,
                             // page setups kept where they stand (only cgpdftops output moves them).
                             GoldenCase{"plain-newer", "plain.ps", kTicket, true, false},
                             GoldenCase{"plain-older", "plain.ps", kTicket, true, true},
                             GoldenCase{"plain-no-tables", "plain.ps", kTicket, false, false},
                             GoldenCase{"pjl-one-newer", "pjl-one.ps", kTicket, true, false},
                             GoldenCase{"pjl-one-older", "pjl-one.ps", kTicket, true, true},
                             GoldenCase{"pjl-two-newer", "pjl-two.ps", kTicket, true, false},
                             GoldenCase{"pjl-two-older", "pjl-two.ps", kTicket, true, true},
                             GoldenCase{"pjl-no-tables", "pjl-one.ps", kTicket, false, false},
                             GoldenCase{"cgpdftops-rotate-newer", "cgpdftops.ps", "Rotate180=True", true, false},
                             GoldenCase{"border-newer", "border.ps", kBorder, true, false},
                             GoldenCase{"border-older", "border.ps", kBorder, true, true},
                             // A spooled banner job is copied from the spool file unchanged.
                             GoldenCase{"banner-spooled", "banner.ps", kSpooledCover, true, false},
                             GoldenCase{"ctrld-newer", "ctrld.ps", "", true, false},
                             // Page overrides: page 1 from tray 1 on recycled paper, pages 3 and 4
                             // one-sided, the job's own tray, type and duplex put back on page 2 and
                             // after page 1 only; the embedded document's page is no page of the job.
                             GoldenCase{"page-overrides", "overrides.ps",
                                        "InputSlot=Tray2 MediaType=Plain Duplex=DuplexNoTumble "
                                        "VLPageOverrides=1-1:InputSlot=Tray1,MediaType=Recycled;3-4:Duplex=None",
                                        true, false},
                             // A page without a page setup gets no commands; the next page's are
                             // written against what the last page written stands for.
                             GoldenCase{"page-overrides-no-setup", "overrides-no-setup.ps",
                                        "InputSlot=Tray2 VLPageOverrides=1-2:InputSlot=Tray1", true, false},
                             GoldenCase{"ctrld-older", "ctrld.ps", "", true, true}),
                         vltest::goldenCaseName<GoldenCase>);

// A job whose page overrides cannot be printed as asked (a word out of form, or overrides with
// a pass that moves pages) is refused before anything goes out: no print data, one ERROR line.
TEST(GoldenProcessRefusal, PageOverridesThatCannotBePrintedWriteNothing) {
    for (const std::string options :
         {"VLPageOverrides=1-1:InputSlot=Tray9", "VLPageOverrides=2-1:Duplex=None",
          "VLPageOverrides=1-1:InputSlot=Tray1 FrontCoverPage=True FrontCoverOption=BlankPrinter"}) {
        SCOPED_TRACE(options);
        vltest::TempDir root;
        vltest::TempDir spool;
        install(fixture("FilterCustomize.plist"),
                root.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"));
        const vltest::ProcessResult result =
            vltest::runBuiltFilter(root.path(), spool.path(), options, fixture("input/overrides.ps"));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(vltest::logLines(result.err, "ERROR: ").find("VLPageOverrides"), std::string::npos) << result.err;
    }
}

}  // namespace
