// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "common/common_util.hpp"
#include "filter/options/job_options_internal.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;

// The three keys are bare option names that contain dots of their own; the tests append "=" and a
// number to build an option text from them. Rows and columns are used as a pair in the N-up cases,
// for example 2 and 2 for four pages on a sheet.
constexpr const char* kRows = "com.apple.print.PrintSettings.PMLayoutRows..n.";
constexpr const char* kColumns = "com.apple.print.PrintSettings.PMLayoutColumns..n.";
constexpr const char* kDialogOrientation =
    "com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.";

using Options = vltest::CupsOptions;

using BoolReader = bool (*)(int, cups_option_t*);

// Each reader's cases: the option text and the value the reader gives for it.
template <class Value>
struct ReaderCase {
    // Printed when the row fails. All rows share one expectation, so without it a failure would
    // not tell which row it came from.
    const char* name;
    // Name=value pairs separated by spaces, as one job would give them. An empty text stands for a
    // job that leaves the option out.
    std::string options;
    Value expected;
};

// Runs one reader over its table. Each row gets an option set of its own, so nothing a row sets
// can leak into the next, and a mismatch is recorded without stopping the rows after it.
template <class Value>
void expectReads(Value (*reader)(int, cups_option_t*), std::initializer_list<ReaderCase<Value>> cases) {
    for (const auto& c : cases) {
        Options o(c.options.c_str());
        EXPECT_EQ(reader(o.count(), o.options()), c.expected) << c.name;
    }
}

TEST(JobOptions, ReadersTable) {
    // Only the start of the value counts, and its case matters: BookletLeft still reads as
    // BookletL, while bookletL reads as None.
    expectReads<BookletKind>(readBooklet, {
                                              {"booklet L", "VLDuplex=BookletL", BookletKind::BookletL},
                                              {"booklet R", "VLDuplex=BookletR", BookletKind::BookletR},
                                              {"booklet D", "VLDuplex=BookletD", BookletKind::BookletD},
                                              {"booklet U", "VLDuplex=BookletU", BookletKind::BookletU},
                                              {"booklet prefix", "VLDuplex=BookletLeft", BookletKind::BookletL},
                                              {"booklet case", "VLDuplex=bookletL", BookletKind::None},
                                              {"booklet single", "VLDuplex=Single", BookletKind::None},
                                              {"booklet absent", "", BookletKind::None},
                                          });
    // Three sources are tried in turn. A VLDuplex other than Single decides together with Binding,
    // so BookletL with Short beats Duplex=DuplexNoTumble. VLDuplex=Single leaves the choice to the
    // standard Duplex, and sides counts last: Duplex=None keeps the job one-sided even beside
    // sides=two-sided-long-edge.
    expectReads<DuplexKind>(
        readDuplex,
        {
            {"duplex long", "VLDuplex=BookletL Binding=Long", DuplexKind::LongEdge},
            {"duplex short", "VLDuplex=DuplexOn Binding=Short", DuplexKind::ShortEdge},
            {"duplex single", "VLDuplex=Single Binding=Long", DuplexKind::OneSided},
            {"duplex no binding", "VLDuplex=BookletL", DuplexKind::OneSided},
            {"duplex no duplex", "Binding=Long", DuplexKind::OneSided},
            {"duplex standard long", "Duplex=DuplexNoTumble", DuplexKind::LongEdge},
            {"duplex standard short", "VLDuplex=Single Duplex=DuplexTumble", DuplexKind::ShortEdge},
            {"duplex standard off", "Duplex=None sides=two-sided-long-edge", DuplexKind::OneSided},
            {"duplex sides long", "sides=two-sided-long-edge", DuplexKind::LongEdge},
            {"duplex sides short", "sides=two-sided-short-edge", DuplexKind::ShortEdge},
            {"duplex sides one", "sides=one-sided", DuplexKind::OneSided},
            {"duplex model wins", "VLDuplex=BookletL Binding=Short Duplex=DuplexNoTumble", DuplexKind::ShortEdge},
        });
    // Only the square layouts and 1x2 are posters; 2x3 has the right shape but gives None. Text
    // after a known layout is ignored, as in 2x2Poster.
    expectReads<PosterKind>(readPoster, {
                                            {"poster 1x2", "Combination=1x2", PosterKind::OneByTwo},
                                            {"poster 2x2", "Combination=2x2", PosterKind::TwoByTwo},
                                            {"poster 3x3", "Combination=3x3", PosterKind::ThreeByThree},
                                            {"poster 4x4", "Combination=4x4", PosterKind::FourByFour},
                                            {"poster 2x3", "Combination=2x3", PosterKind::None},
                                            {"poster prefix", "Combination=2x2Poster", PosterKind::TwoByTwo},
                                            {"poster absent", "", PosterKind::None},
                                        });
    // A cover needs both its switch and a known kind. The kind alone gives None, and so does the
    // switch alone; Printed is too short to match either printed kind.
    expectReads<CoverKind>(
        readFrontCover,
        {
            {"front printed double", "FrontCoverPage=True FrontCoverOption=PrintedDouble", CoverKind::PrintedDouble},
            {"front printed single", "FrontCoverPage=true FrontCoverOption=PrintedSingle", CoverKind::PrintedSingle},
            {"front blank", "FrontCoverPage=TRUE FrontCoverOption=BlankPrinter", CoverKind::Blank},
            {"front off kind", "FrontCoverPage=True FrontCoverOption=Off", CoverKind::None},
            {"front unknown kind", "FrontCoverPage=True FrontCoverOption=Printed", CoverKind::None},
            {"front no kind", "FrontCoverPage=True", CoverKind::None},
            {"front switch off", "FrontCoverPage=False FrontCoverOption=BlankPrinter", CoverKind::None},
            {"front no switch", "FrontCoverOption=BlankPrinter", CoverKind::None},
        });
    // The back cover has its own pair of options. The last row turns on a complete front cover and
    // still expects None here.
    expectReads<CoverKind>(
        readBackCover,
        {
            {"back printed double", "BackCoverPage=True BackCoverOption=PrintedDouble", CoverKind::PrintedDouble},
            {"back blank", "BackCoverPage=True BackCoverOption=BlankPrinter", CoverKind::Blank},
            {"back ignores front", "FrontCoverPage=True FrontCoverOption=BlankPrinter", CoverKind::None},
        });
    // Unlike the covers, interleaved sheets have no double-sided kind, so PrintedDouble gives None
    // although the switch is on.
    expectReads<InterleaveKind>(
        readInterleave,
        {
            {"interleave blank", "OHPInterleave=True OHPInterOption=BlankPrinter", InterleaveKind::Blank},
            {"interleave printed", "OHPInterleave=True OHPInterOption=PrintedSingle", InterleaveKind::Printed},
            {"interleave double", "OHPInterleave=True OHPInterOption=PrintedDouble", InterleaveKind::None},
            {"interleave off", "OHPInterleave=yes OHPInterOption=BlankPrinter", InterleaveKind::None},
        });
    // An absent option reads as 0 rather than 1, so callers can tell it from a job that gives a
    // count.
    expectReads<int>(iGetBeginPages, {
                                         {"begin pages", "com.apple.print.PrintSettings.PMTotalBeginPages..n.=12", 12},
                                         {"begin pages absent", "", 0},
                                     });
    // The type counts only while the border switch is true. Type 4 gives a frame, while 5, -1 and
    // a missing type give None instead of an enum value out of range.
    expectReads<FrameKind>(
        readFrame,
        {
            {"border 4",
             "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=4",
             FrameKind::DoubleThinLine},
            {"border 5",
             "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=5",
             FrameKind::None},
            {"border -1",
             "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=-1",
             FrameKind::None},
            {"border no type", "com.apple.print.PrintSettings.PMBorder..b.=true", FrameKind::None},
            {"border off",
             "com.apple.print.PrintSettings.PMBorder..b.=false com.apple.print.PrintSettings.PMBorderType..n.=2",
             FrameKind::None},
        });
    // Only 3, 5 and 6 lead away from Z. The values 2, 4 and 7 and an absent option all end at Z,
    // so an unknown direction still gives a usable order.
    expectReads<PageOrder>(readPageOrder,
                           {
                               {"order 2", "com.apple.print.PrintSettings.PMLayoutDirection..n.=2", PageOrder::Z},
                               {"order 3", "com.apple.print.PrintSettings.PMLayoutDirection..n.=3", PageOrder::RZ},
                               {"order 4", "com.apple.print.PrintSettings.PMLayoutDirection..n.=4", PageOrder::Z},
                               {"order 5", "com.apple.print.PrintSettings.PMLayoutDirection..n.=5", PageOrder::N},
                               {"order 6", "com.apple.print.PrintSettings.PMLayoutDirection..n.=6", PageOrder::RN},
                               {"order 7", "com.apple.print.PrintSettings.PMLayoutDirection..n.=7", PageOrder::Z},
                               {"order absent", "", PageOrder::Z},
                           });
    // The result is rows times columns, 2 x 3 = 6. With one of the two missing it is 1, but a
    // value that is present and not a number counts as 0, so x and 3 give 0 and not 1.
    expectReads<int>(
        iGetNupFaces,
        {
            {"faces 2x3",
             "com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=3", 6},
            {"faces rows only", "com.apple.print.PrintSettings.PMLayoutRows..n.=2", 1},
            {"faces not a number",
             "com.apple.print.PrintSettings.PMLayoutRows..n.=x com.apple.print.PrintSettings.PMLayoutColumns..n.=3", 0},
        });
}

// Crosses every switch reader in the list with every value, since they must all agree on what
// counts as on.
TEST(JobOptions, SwitchesLookAtTheFirstFourBytes) {
    struct Case {
        const char* value;
        bool on;
    };
    // Accepted are true, True and TRUE, compared over four bytes: trueish passes because the rest
    // is not looked at, tru is one byte short, and tRUE is a mix of cases that is not among the
    // three.
    const Case values[] = {{"true", true}, {"True", true}, {"TRUE", true}, {"trueish", true}, {"tRUE", false},
                           {"yes", false}, {"1", false},   {"tru", false}, {"", false},       {"false", false}};
    // The readers share one signature, so a further switch is covered by adding its key and
    // function here.
    const std::pair<const char*, BoolReader> readers[] = {
        {"Rotate180", bGetRotate180},
        {"com.apple.print.PrintSettings.PMLayoutNUp..b.", bGetLayoutNup},
        {"VLBorderLine", bGetBorderLine},
        {"WoLEnable", bGetWakeOnLan},
    };
    for (const auto& [key, reader] : readers) {
        // An option set with nothing in it must read as off, which is a different case from the
        // empty value in the table.
        Options absent;
        EXPECT_FALSE(reader(absent.count(), absent.options())) << key;
        for (const auto& v : values) {
            // Key and value are handed over separately here, so the empty value is passed in the
            // same way as the others.
            Options o;
            o.set(key, v.value);
            EXPECT_EQ(reader(o.count(), o.options()), v.on) << key << "=" << v.value;
        }
    }
}

// Checks the spool flag of the complete options, which combines the results of several readers.
// One feature that is really in use is enough to set it.
TEST(JobOptions, SpoolingIsForBookletPosterCoverAndInterleaveOnly) {
    struct Case {
        const char* options;
        bool spool;
    };
    // The rows expecting false show that naming an option is not enough. Rotation with a 2 x 2
    // layout does not spool, and neither do Combination=2x3 or a front cover switched on with kind
    // Off, because those resolve to None.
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
        EXPECT_EQ(readJobOptions(o.count(), o.options()).spool, c.spool) << c.options;
    }
}

// The orientation readers depend on the system version, taken from a fixture version file.
class OrientationTest : public ::testing::Test {
protected:
    // Call this before orient in a test: the version file has to be in place when the options are
    // read. Tests that leave it out run as a later system.
    void useOlderSystem() { root_.writeVersion("10.4.11"); }
    // Returns the orientation as its number, so that expectations can be compared with the numbers
    // in the option texts. Each call starts from fresh options; only the system version carries
    // over between calls.
    int orient(const std::string& options) {
        Options o(options.c_str());
        return static_cast<int>(readOrientation(o.count(), o.options()));
    }

    // GoogleTest builds a new fixture object for each test, so this member is constructed anew for
    // each one.
    vltest::SystemRoot root_;
};

// The two sources number the orientations differently, so their values can't be swapped for one
// another: dialog value 4 gives 4, while orientation-requested=4 gives 2.
TEST_F(OrientationTest, LaterSystemsReadTheDialogOptionThenTheIppOrientation) {
    const std::string dialog = std::string(kDialogOrientation) + "=";
    EXPECT_EQ(orient(""), 1);
    EXPECT_EQ(orient(dialog + "2"), 2);
    EXPECT_EQ(orient(dialog + "4"), 4);
    // The dialog value 3 is not taken over and falls back to 1, although 3 is a result the IPP
    // option can give.
    EXPECT_EQ(orient(dialog + "3"), 1);
    EXPECT_EQ(orient(dialog + "1 orientation-requested=4"), 1);  // the dialog option wins
    EXPECT_EQ(orient("orientation-requested=4"), 2);
    EXPECT_EQ(orient("orientation-requested=5"), 4);
    // The IPP values do not map in sequence: 3, 4, 5 and 6 become 1, 2, 4 and 3.
    EXPECT_EQ(orient("orientation-requested=6"), 3);
    EXPECT_EQ(orient("orientation-requested=3"), 1);
    // The whole value is compared, not its first digit; otherwise 44 would read as 4 and give 2.
    EXPECT_EQ(orient("orientation-requested=44"), 1);
    EXPECT_EQ(orient("VLDocumentOrientation=2"), 1);  // the older systems' option
}

// With 2 x 2 = 4 pages on a sheet both sources are overruled, and the result is 1 where each alone
// would give 2.
TEST_F(OrientationTest, LaterSystemsGivePortraitForNupJobs) {
    const std::string nup4 = std::string(kRows) + "=2 " + kColumns + "=2 ";
    EXPECT_EQ(orient(nup4 + "orientation-requested=4"), 1);
    EXPECT_EQ(orient(nup4 + kDialogOrientation + "=2"), 1);
    // One row and one column make a single page per sheet, which is no N-up job, so the requested
    // 4 still gives 2.
    EXPECT_EQ(orient(std::string(kRows) + "=1 " + kColumns + "=1 orientation-requested=4"), 2);
}

// Here the dialog key has no effect, and an N-up layout does not reset the orientation.
TEST_F(OrientationTest, OlderSystemsReadTheirOwnOptionAndKeepItForNup) {
    useOlderSystem();
    const std::string nup4 = std::string(kRows) + "=2 " + kColumns + "=2 ";
    EXPECT_EQ(orient("VLDocumentOrientation=4"), 4);
    EXPECT_EQ(orient(std::string(kDialogOrientation) + "=2"), 1);
    // The dialog key is passed over, so the IPP value 5 decides and gives 4. On a later system the
    // dialog's 2 would win.
    EXPECT_EQ(orient(std::string(kDialogOrientation) + "=2 orientation-requested=5"), 4);
    // The same options give 1 on a later system.
    EXPECT_EQ(orient(nup4 + "orientation-requested=4"), 2);
}

}  // namespace
