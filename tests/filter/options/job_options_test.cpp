// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/common_util.hpp"
#include "filter/options/job_options_internal.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;

// A grid counts only when both keys are given: iGetNupFaces multiplies 2 rows by 3 columns to 6
// faces, but 2 rows without columns stay at 1.
constexpr const char* kRows = "com.apple.print.PrintSettings.PMLayoutRows..n.";
constexpr const char* kColumns = "com.apple.print.PrintSettings.PMLayoutColumns..n.";
// Later systems read this key ahead of orientation-requested, while a 10.4.11 system passes over
// it, so the same key serves below as the winning option and as the ignored one.
constexpr const char* kDialogOrientation =
    "com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.";

using Options = vltest::CupsOptions;

using IntReader = int (*)(int, cups_option_t*);
using BoolReader = bool (*)(int, cups_option_t*);

// One row of the reader table. The readers share one signature, so a plain function pointer lets a
// single loop drive them all.
struct IntCase {
    const char* name;
    IntReader reader;
    // Written as one option string, with a space between options, so a row can show how several
    // options act together.
    std::string options;
    int expected;
};

TEST(JobOptions, IntegerReadersTable) {
    // The fallback differs by reader: 0 for booklet, poster, covers and border, but 1 for duplex
    // and N-up order. For duplex, a VLDuplex other than Single settles the matter together with
    // Binding, so BookletL with Binding=Short gives 3 even beside Duplex=DuplexNoTumble.
    // VLDuplex=Single leaves it to Duplex, and Duplex goes before sides: Duplex=None gives 1
    // although sides asks for two-sided-long-edge. A cover needs both its switch and a known kind,
    // and either one alone gives 0.
    const IntCase cases[] = {
        {"booklet L", iGetBooklet, "VLDuplex=BookletL", 2},
        {"booklet R", iGetBooklet, "VLDuplex=BookletR", 1},
        {"booklet D", iGetBooklet, "VLDuplex=BookletD", 3},
        {"booklet U", iGetBooklet, "VLDuplex=BookletU", 4},
        {"booklet prefix", iGetBooklet, "VLDuplex=BookletLeft", 2},
        {"booklet case", iGetBooklet, "VLDuplex=bookletL", 0},
        {"booklet single", iGetBooklet, "VLDuplex=Single", 0},
        {"booklet absent", iGetBooklet, "", 0},
        {"duplex long", iGetDuplex, "VLDuplex=BookletL Binding=Long", 2},
        {"duplex short", iGetDuplex, "VLDuplex=DuplexOn Binding=Short", 3},
        {"duplex single", iGetDuplex, "VLDuplex=Single Binding=Long", 1},
        {"duplex no binding", iGetDuplex, "VLDuplex=BookletL", 1},
        {"duplex no duplex", iGetDuplex, "Binding=Long", 1},
        {"duplex standard long", iGetDuplex, "Duplex=DuplexNoTumble", 2},
        {"duplex standard short", iGetDuplex, "VLDuplex=Single Duplex=DuplexTumble", 3},
        {"duplex standard off", iGetDuplex, "Duplex=None sides=two-sided-long-edge", 1},
        {"duplex sides long", iGetDuplex, "sides=two-sided-long-edge", 2},
        {"duplex sides short", iGetDuplex, "sides=two-sided-short-edge", 3},
        {"duplex sides one", iGetDuplex, "sides=one-sided", 1},
        {"duplex model wins", iGetDuplex, "VLDuplex=BookletL Binding=Short Duplex=DuplexNoTumble", 3},
        {"poster 1x2", iGetPoster, "Combination=1x2", 1},
        {"poster 2x2", iGetPoster, "Combination=2x2", 2},
        {"poster 3x3", iGetPoster, "Combination=3x3", 3},
        {"poster 4x4", iGetPoster, "Combination=4x4", 4},
        {"poster 2x3", iGetPoster, "Combination=2x3", 0},
        {"poster prefix", iGetPoster, "Combination=2x2Poster", 2},
        {"poster absent", iGetPoster, "", 0},
        {"front printed double", iGetFrontCoverPage, "FrontCoverPage=True FrontCoverOption=PrintedDouble", 3},
        {"front printed single", iGetFrontCoverPage, "FrontCoverPage=true FrontCoverOption=PrintedSingle", 2},
        {"front blank", iGetFrontCoverPage, "FrontCoverPage=TRUE FrontCoverOption=BlankPrinter", 1},
        {"front off kind", iGetFrontCoverPage, "FrontCoverPage=True FrontCoverOption=Off", 0},
        {"front unknown kind", iGetFrontCoverPage, "FrontCoverPage=True FrontCoverOption=Printed", 0},
        {"front no kind", iGetFrontCoverPage, "FrontCoverPage=True", 0},
        {"front switch off", iGetFrontCoverPage, "FrontCoverPage=False FrontCoverOption=BlankPrinter", 0},
        {"front no switch", iGetFrontCoverPage, "FrontCoverOption=BlankPrinter", 0},
        {"back printed double", iGetBackCoverPage, "BackCoverPage=True BackCoverOption=PrintedDouble", 3},
        {"back blank", iGetBackCoverPage, "BackCoverPage=True BackCoverOption=BlankPrinter", 1},
        {"back ignores front", iGetBackCoverPage, "FrontCoverPage=True FrontCoverOption=BlankPrinter", 0},
        {"interleave blank", iGetTransparencyInterleave, "OHPInterleave=True OHPInterOption=BlankPrinter", 1},
        {"interleave printed", iGetTransparencyInterleave, "OHPInterleave=True OHPInterOption=PrintedSingle", 2},
        {"interleave double", iGetTransparencyInterleave, "OHPInterleave=True OHPInterOption=PrintedDouble", 0},
        {"interleave off", iGetTransparencyInterleave, "OHPInterleave=yes OHPInterOption=BlankPrinter", 0},
        {"begin pages", iGetBeginPages, "com.apple.print.PrintSettings.PMTotalBeginPages..n.=12", 12},
        {"begin pages absent", iGetBeginPages, "", 0},
        {"border 4", iGetPMBorderLine,
         "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=4", 4},
        {"border 5", iGetPMBorderLine,
         "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=5", 0},
        {"border -1", iGetPMBorderLine,
         "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=-1", 0},
        {"border no type", iGetPMBorderLine, "com.apple.print.PrintSettings.PMBorder..b.=true", 0},
        {"border off", iGetPMBorderLine,
         "com.apple.print.PrintSettings.PMBorder..b.=false com.apple.print.PrintSettings.PMBorderType..n.=2", 0},
        {"order 2", iGetNupOrder, "com.apple.print.PrintSettings.PMLayoutDirection..n.=2", 1},
        {"order 3", iGetNupOrder, "com.apple.print.PrintSettings.PMLayoutDirection..n.=3", 3},
        {"order 4", iGetNupOrder, "com.apple.print.PrintSettings.PMLayoutDirection..n.=4", 1},
        {"order 5", iGetNupOrder, "com.apple.print.PrintSettings.PMLayoutDirection..n.=5", 5},
        {"order 6", iGetNupOrder, "com.apple.print.PrintSettings.PMLayoutDirection..n.=6", 6},
        {"order 7", iGetNupOrder, "com.apple.print.PrintSettings.PMLayoutDirection..n.=7", 1},
        {"order absent", iGetNupOrder, "", 1},
        {"faces 2x3", iGetNupFaces,
         "com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=3", 6},
        {"faces rows only", iGetNupFaces, "com.apple.print.PrintSettings.PMLayoutRows..n.=2", 1},
        {"faces not a number", iGetNupFaces,
         "com.apple.print.PrintSettings.PMLayoutRows..n.=x com.apple.print.PrintSettings.PMLayoutColumns..n.=3", 0},
    };
    for (const auto& c : cases) {
        // Each row parses into its own list, so no option of one row can reach the reader of the
        // next.
        Options o(c.options.c_str());
        // A failed row does not end the loop, and the name tells which one it was.
        EXPECT_EQ(c.reader(o.count(), o.options()), c.expected) << c.name;
    }
}

// The accepted spellings are true, True and TRUE, compared over four bytes. So trueish is on,
// because nothing after the fourth byte counts, while tRUE is off, because the comparison does not
// ignore case in general.
TEST(JobOptions, SwitchesLookAtTheFirstFourBytes) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case values[] = {{"true", true}, {"True", true}, {"TRUE", true}, {"trueish", true}, {"tRUE", false},
                           {"yes", false}, {"1", false},   {"tru", false}, {"", false},       {"false", false}};
    // These four switches have unrelated keys but must keep the same rule, so every value above is
    // tried on every reader.
    const std::pair<const char*, BoolReader> readers[] = {
        {"Rotate180", bGetRotate180},
        {"com.apple.print.PrintSettings.PMLayoutNUp..b.", bGetLayoutNup},
        {"VLBorderLine", bGetBorderLine},
        {"WoLEnable", bGetWakeOnLan},
    };
    for (const auto& [key, reader] : readers) {
        // A list without the key must read as off, just like a value that is not accepted.
        Options absent;
        EXPECT_FALSE(reader(absent.count(), absent.options())) << key;
        for (const auto& v : values) {
            Options o;
            // The value is set under the key directly instead of being written into an option
            // string.
            o.set(key, v.value);
            EXPECT_EQ(reader(o.count(), o.options()), v.on) << key << "=" << v.value;
        }
    }
}

TEST(JobOptions, SpoolingIsForBookletPosterCoverAndInterleaveOnly) {
    struct Case {
        const char* options;
        bool spool;
    };
    // Spooling follows what the readers make of a value, not whether the option is present. Single
    // is no booklet, 2x3 is no poster and a cover of kind Off is no cover, so the job naming all
    // three still streams. N-up and rotation do not ask for spooling either.
    const Case cases[] = {
        {"", false},
        {"Rotate180=true com.apple.print.PrintSettings.PMLayoutRows..n.=2 "
         "com.apple.print.PrintSettings.PMLayoutColumns..n.=2",
         false},
        {"VLDuplex=Single Combination=2x3 FrontCoverPage=True FrontCoverOption=Off", false},
        {"VLDuplex=BookletR", true},
        {"Combination=4x4", true},
        {"FrontCoverPage=True FrontCoverOption=BlankPrinter", true},
        {"BackCoverPage=True BackCoverOption=PrintedSingle", true},
        {"OHPInterleave=True OHPInterOption=PrintedSingle", true},
    };
    for (const auto& c : cases) {
        Options o(c.options);
        EXPECT_EQ(bSpoolSetting(o.count(), o.options()), c.spool) << c.options;
    }
}

// The orientation readers depend on the system version, taken from a fixture version file.
class OrientationTest : public ::testing::Test {
protected:
    // Call this before orient, because the readers choose their options by the version found in
    // the fixture root.
    void useOlderSystem() { root_.writeVersion("10.4.11"); }
    int orient(const std::string& options) {
        Options o(options.c_str());
        return iGetOrient(o.count(), o.options());
    }

    // GoogleTest builds a new fixture for each test, so a version written by one test does not
    // carry over. Left as it is, the root stands for a later system.
    vltest::SystemRoot root_;
};

TEST_F(OrientationTest, LaterSystemsReadTheDialogOptionThenTheIppOrientation) {
    const std::string dialog = std::string(kDialogOrientation) + "=";
    EXPECT_EQ(orient(""), 1);
    EXPECT_EQ(orient(dialog + "2"), 2);
    EXPECT_EQ(orient(dialog + "4"), 4);
    // Of the dialog's values, 2 and 4 pass through unchanged, but 3 falls back to 1.
    EXPECT_EQ(orient(dialog + "3"), 1);
    EXPECT_EQ(orient(dialog + "1 orientation-requested=4"), 1);  // the dialog option wins
    // IPP counts portrait 3, landscape 4, reverse landscape 5 and reverse portrait 6, which become
    // 1, 2, 4 and 3. Subtracting 2 would not do: it would turn 5 into 3 and 6 into 4, swapping the
    // last two.
    EXPECT_EQ(orient("orientation-requested=4"), 2);
    EXPECT_EQ(orient("orientation-requested=5"), 4);
    EXPECT_EQ(orient("orientation-requested=6"), 3);
    EXPECT_EQ(orient("orientation-requested=3"), 1);
    // The whole number counts: going by the first digit alone would give 2 here.
    EXPECT_EQ(orient("orientation-requested=44"), 1);
    EXPECT_EQ(orient("VLDocumentOrientation=2"), 1);  // the older systems' option
}

TEST_F(OrientationTest, LaterSystemsGivePortraitForNupJobs) {
    // The closing space lets the tests append a further option directly.
    const std::string nup4 = std::string(kRows) + "=2 " + kColumns + "=2 ";
    EXPECT_EQ(orient(nup4 + "orientation-requested=4"), 1);
    EXPECT_EQ(orient(nup4 + kDialogOrientation + "=2"), 1);
    // The layout keys alone do not make an N-up job. One row by one column is a single face, so
    // the requested landscape is kept as 2.
    EXPECT_EQ(orient(std::string(kRows) + "=1 " + kColumns + "=1 orientation-requested=4"), 2);
}

TEST_F(OrientationTest, OlderSystemsReadTheirOwnOptionAndKeepItForNup) {
    useOlderSystem();
    const std::string nup4 = std::string(kRows) + "=2 " + kColumns + "=2 ";
    EXPECT_EQ(orient("VLDocumentOrientation=4"), 4);
    EXPECT_EQ(orient(std::string(kDialogOrientation) + "=2"), 1);
    // The dialog key neither wins nor blocks the IPP option here: 5 gives 4, where a later system
    // would have answered 2.
    EXPECT_EQ(orient(std::string(kDialogOrientation) + "=2 orientation-requested=5"), 4);
    // The same options give 1 on a later system, where an N-up job is always portrait.
    EXPECT_EQ(orient(nup4 + "orientation-requested=4"), 2);
}

}  // namespace
