// SPDX-License-Identifier: Apache-2.0
// In-process tests of the streaming pass: each runs a few lines through it with the fixture
// customization file and checks the bytes it writes.
#include "filter/stream/streaming_pass.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "filter/core/upstream_form.hpp"
#include "filter/driver/job_flow.hpp"
#include "filter/driver/second_pass.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "stream_harness.hpp"

namespace {

using namespace vlfilter;
using vlstreamtest::HarnessSetup;
using vlstreamtest::StreamHarness;

const std::string kUel = "\x1b%-12345X";
// How the pass opens a PJL job, whether the job is its own or the input's: a JOB line without a
// name, whatever name the input's line carried.
const std::string kOwnJob = kUel + "@PJL JOB\n";
const std::string kEnter = "@PJL ENTER LANGUAGE = POSTSCRIPT\n";
// The header the fixture tables give for kTicket. JOBNAME and COLLATE come from the two options
// there; QTY is 1 because the ticket sets no copy count. Changing kTicket or the fixture file
// means changing this text too.
const std::string kHeader = "@PJL SET JOBNAME = \"Report\"\n@PJL SET QTY = 1\n@PJL SET COLLATE = ON\n";
const std::string kTicket = "com.apple.print.JobInfo.PMJobName=Report VLCollate=True";
// Both commands are taken from the function under use, so the tests check which one is chosen and
// where it stands, not its wording.
const std::string kOrientation0 = vlfilter::sPclOrientationCommand(0);
const std::string kOrientation1 = vlfilter::sPclOrientationCommand(1);
const std::string kBorderOn =
    "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=1";

// Each call builds a harness of its own, so no state passes from one input to the next. Tests that
// look at the context or the state afterwards, or change them first, build the harness themselves.
std::string runPass(const HarnessSetup& setup, const std::string& input) {
    StreamHarness harness(setup);
    return harness.run(input);
}

// Row order matters because some names contain others: "cgpdftops" also contains "pdftops" and
// "pictwpstops" also contains "pstops". They must give 1 and 5, not 4 and 6, so the longer name
// has to stand in front of the shorter one.
TEST(FilterNames, FirstRowWhoseNameOccursWins) {
    struct Case {
        const char* line;
        bool known;
        int kind;
    };
    const Case cases[] = {
        {"%%Creator: cgpdftops\n", true, 1},    {"%%Creator: hpgltops\n", true, 2},
        {"%%Creator: imagetops\n", true, 3},    {"%%Creator: pdftops\n", true, 4},
        {"%%Creator: pictwpstops\n", true, 5},  {"%%Creator: pstops\n", true, 6},
        {"%%Creator: texttops 2.4\n", true, 7}, {"%%Creator: Writer\n", false, 42},
    };
    for (const Case& c : cases) {
        // 42 is none of the kinds expected for a known name, so finding it again after the
        // "Writer" line shows that a failed lookup leaves the caller's value alone.
        auto filterType = static_cast<UpstreamFilter>(42);
        EXPECT_EQ(bSupportedMainSetFilterName(c.line, filterType), c.known) << c.line;
        EXPECT_EQ(static_cast<int>(filterType), c.kind) << c.line;
    }
    // The seven names above give the kinds 1 to 7; the row at index 7 has to keep a length of
    // zero.
    EXPECT_EQ(stFilterName[7].length, 0);
}

// "Writer" is unknown and leaves the question open, "cgpdftops" settles it, and "pstops" comes too
// late to change it. Without tables the lines themselves pass through as they are.
TEST(StreamingPass, OnlyTheFirstCreatorNamingAKnownFilterCounts) {
    StreamHarness harness({.optionString = "", .tables = false});
    std::string in = "%!PS-Adobe-3.0\n%%Creator: Writer 1.0\n%%Creator: cgpdftops\n%%Creator: pstops\n";
    EXPECT_EQ(harness.run(in), in);
    EXPECT_EQ(harness.ctx.filterType, UpstreamFilter::Cgpdftops);
    EXPECT_TRUE(harness.state.bCreatorKnown);
}

TEST(StreamingPass, PlainJobGetsTheOwnPjlJobAndHeaderInFrontOfTheFirstLine) {
    StreamHarness harness({.optionString = kTicket});
    // Guards against a fixture file that failed to load, which would otherwise show up below as a
    // puzzling difference in the bytes.
    ASSERT_TRUE(harness.ctx.tablesLoaded);
    std::string out = harness.run("%!PS-Adobe-3.0\n%%Pages: 1\n");
    // The expected text stops at the last input line because the harness only reads the job; the
    // lines that end an own PJL job are written by a separate call that it does not make.
    EXPECT_EQ(out, kOwnJob + kHeader + kEnter + "%!PS-Adobe-3.0\n%%Pages: 1\n");
    EXPECT_TRUE(harness.state.bOwnPjlJob);
}

// Without tables there is nothing to make a header from, so even the line that enters PostScript,
// where the header would otherwise go in, passes untouched and no own job is opened.
TEST(StreamingPass, TablesNotLoadedLeaveThePjlOfTheJobAlone) {
    StreamHarness harness({.optionString = kTicket, .tables = false});
    ASSERT_FALSE(harness.ctx.tablesLoaded);
    std::string in = "@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS\n";
    EXPECT_EQ(harness.run(in), in);
    EXPECT_FALSE(harness.state.bOwnPjlJob);
}

TEST(StreamingPass, JobWithItsOwnPjlKeepsItsEnvelopeAndGetsTheHeader) {
    StreamHarness harness({.optionString = kTicket});
    std::string out = harness.run(kUel + "@PJL JOB NAME = \"doc\"\n" + kEnter + "%!PS\n" + kUel + "@PJL EOJ\n");
    // The name in the input's JOB line is gone, and the header stands between that line and the
    // one that enters PostScript. The end of job is the input's own, which is why bOwnPjlJob stays
    // false: a second end must not be added.
    EXPECT_EQ(out, kOwnJob + kHeader + kEnter + "%!PS\n" + kUel + "@PJL EOJ\n");
    EXPECT_FALSE(harness.state.bOwnPjlJob);
}

// Two whole jobs in a row must come out as two handled jobs, so whatever marks the header as
// written has to be cleared at the first job's end. The system version makes no difference to
// this.
TEST(StreamingPass, EveryPjlJobOfTheInputGetsTheHeaderOnEverySystem) {
    const std::string job = kUel + "@PJL JOB NAME = \"doc\"\n" + kEnter + "%!PS\n" + kUel + "@PJL EOJ\n";
    const std::string handled = kOwnJob + kHeader + kEnter + "%!PS\n" + kUel + "@PJL EOJ\n";
    EXPECT_EQ(runPass({.optionString = kTicket}, job + job), handled + handled);
    EXPECT_EQ(runPass({.optionString = kTicket, .olderSystem = true}, job + job), handled + handled);
    // An end of job without its universal exit is no PJL for a printer reading PostScript: it
    // becomes a comment there, and the job goes on.
    const std::string split = kUel + "@PJL JOB NAME = \"doc\"\n" + kEnter + "%!PS\n@PJL EOJ\n";
    // Only the first JOB line is handled. As the first job never ended, the second JOB line is met
    // inside PostScript: it keeps its name and gets no header, and the EOJ line after it becomes a
    // comment too.
    EXPECT_EQ(runPass({.optionString = kTicket}, split + split), kOwnJob + kHeader + kEnter + "%!PS\n%PJL EOJ\n" +
                                                                     kUel + "@PJL JOB NAME = \"doc\"\n" + kEnter +
                                                                     "%!PS\n%PJL EOJ\n");
}

// The byte is dropped only when all three conditions hold: "%%EOF" came before it, it stands alone
// without a line feed, and the system is a newer one. Each of the last three checks breaks one of
// these conditions and expects the byte to stay.
TEST(StreamingPass, ControlDAfterEofIsDroppedOnNewerSystems) {
    const std::string body = "%!PS\nshowpage\n%%EOF\n";
    EXPECT_EQ(runPass({.optionString = "", .tables = false}, body + "\x04"), body);
    EXPECT_EQ(runPass({.optionString = "", .tables = false}, body + "\x04\n"), body + "\x04\n");
    EXPECT_EQ(runPass({.optionString = "", .tables = false}, "%!PS\n\x04"), "%!PS\n\x04");
    EXPECT_EQ(runPass({.optionString = "", .tables = false, .olderSystem = true}, body + "\x04"), body + "\x04");
}

// The input defines showpage three ways. The first two lines go wherever they stand, while the
// line that puts ESPshowpage in place of showpage goes only once a page count has been seen. That
// is why the same line is kept in front of "%%Pages: 2" and dropped behind it.
TEST(StreamingPass, ShowpageRedefinitionsAreDroppedForBookletsWithBorders) {
    const std::string in =
        "userdict/ESPshowpage/showpage load put\n"
        "userdict/showpage{}put\n"
        "userdict/showpage/ESPshowpage load put\n"
        "%%Pages: 2\n"
        "userdict/showpage/ESPshowpage load put\n";
    {
        StreamHarness harness({.optionString = "", .tables = false});
        // Booklet and frame are set on the context directly, after the options were read, so the
        // test does not depend on how option strings choose them.
        harness.ctx.options.booklet = BookletKind::BookletL;
        harness.ctx.options.frame = FrameKind::SingleHairline;
        EXPECT_EQ(harness.run(in), "userdict/showpage/ESPshowpage load put\n%%Pages: 2\n");
    }
    {
        StreamHarness harness({.optionString = "", .tables = false});
        harness.ctx.options.booklet = BookletKind::BookletL;
        // A booklet without a frame needs no redefinition dropped, so all five lines pass.
        EXPECT_EQ(harness.run(in), in);
    }
    {
        // A deferred page count does not count as seen.
        StreamHarness harness({.optionString = "", .tables = false});
        harness.ctx.options.booklet = BookletKind::BookletL;
        harness.ctx.options.frame = FrameKind::SingleHairline;
        const std::string deferred = "%%Pages: (atend)\nuserdict/showpage/ESPshowpage load put\n";
        EXPECT_EQ(harness.run(deferred), deferred);
    }
    {
        // A pictwpstops job whose title was seen keeps its redefinitions.
        StreamHarness harness({.optionString = "", .tables = false});
        harness.ctx.options.booklet = BookletKind::BookletL;
        harness.ctx.options.frame = FrameKind::SingleHairline;
        std::string pict = "%%Creator: pictwpstops\n/Title (x)\n" + in;
        EXPECT_EQ(harness.run(pict), pict);
    }
}

// One device unit is 1/scale in user space, with the scale taken from the last readable "translate
// ... scale" line and 1 before any is seen. At 0.5 the unit is 2, so 10 20 100 200 becomes 12 22
// 96 196: the corner moves in by one unit and each side loses two.
TEST(StreamingPass, BorderRectanglesShrinkByOneDeviceUnitOnNewerSystems) {
    struct Case {
        const char* name;
        std::string options;
        bool older;
        std::string in;
        std::string out;
    };
    const std::string scaled = "0 0 translate 0.5 0.5 scale\n";
    // A rewritten rectangle ends in CR LF whatever ended the input line, and its numbers have two
    // decimals. Lines that pass keep their bytes. A scale of zero has to pass because the device
    // unit would be a division by zero.
    const Case cases[] = {
        {"half scale", kBorderOn, false, scaled + "10 20 100 200 ESPrs\n",
         scaled + "12.00 22.00 96.00 196.00 ESPrs\r\n"},
        {"unit scale, CR end", kBorderOn, false, "10 20 100 200 ESPrs\r", "11.00 21.00 98.00 198.00 ESPrs\r\n"},
        {"zero width passes", kBorderOn, false, "10 20 0 200 ESPrs\n", "10 20 0 200 ESPrs\n"},
        {"too few numbers pass", kBorderOn, false, "10 20 ESPrs\n", "10 20 ESPrs\n"},
        {"no line end passes", kBorderOn, false, "10 20 100 200 ESPrs", "10 20 100 200 ESPrs"},
        {"scale unreadable keeps the last", kBorderOn, false, scaled + "x translate y scale\n10 20 100 200 ESPrs\n",
         scaled + "x translate y scale\n12.00 22.00 96.00 196.00 ESPrs\r\n"},
        {"zero scale passes", kBorderOn, false, "0 0 translate 0 0 scale\n10 20 100 200 ESPrs\n",
         "0 0 translate 0 0 scale\n10 20 100 200 ESPrs\n"},
        {"borders off", "", false, scaled + "10 20 100 200 ESPrs\n", scaled + "10 20 100 200 ESPrs\n"},
        {"older system", kBorderOn, true, scaled + "10 20 100 200 ESPrs\n", scaled + "10 20 100 200 ESPrs\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runPass({.optionString = c.options, .tables = false, .olderSystem = c.older}, c.in), c.out) << c.name;
    }
}

TEST(StreamingPass, PageSetupMovesToTheNextCgMdBeginOnNewerOneUpJobs) {
    // "%%BeginPageSetup" stands in front of the pagesave line, so a moved comment is told from an
    // unmoved one by which of the two lines comes first in the output.
    const std::string in = "%%Page: 1 1\n%%BeginPageSetup\n/pagesave save def\ncg_md begin\n%%EndPageSetup\n";
    {
        StreamHarness harness({.optionString = "", .tables = false});
        // The comment is held back while the pagesave line goes out and is written just in front
        // of "cg_md begin".
        EXPECT_EQ(harness.run("%%Creator: cgpdftops\n" + in),
                  "%%Creator: cgpdftops\n%%Page: 1 1\n/pagesave save def\n%%BeginPageSetup\ncg_md begin\n"
                  "%%EndPageSetup\n");
        // Holding the comment back must neither lose the page nor count it twice.
        EXPECT_EQ(harness.ctx.pageCount, 1);
    }
    {
        // With the rotation and cgpdftops output the rotation follows the moved comment.
        StreamHarness harness({.optionString = "Rotate180=True", .tables = false});
        // The rotation comes behind the "cg_md begin" line, not between it and the moved comment.
        EXPECT_EQ(harness.run("%%Creator: cgpdftops\n" + in),
                  "%%Creator: cgpdftops\n%%Page: 1 1\n/pagesave save def\n%%BeginPageSetup\ncg_md begin\n"
                  "currentpagedevice /PageSize get aload pop translate 180 rotate\n%%EndPageSetup\n");
    }
    {
        StreamHarness harness({.optionString = "", .tables = false, .olderSystem = true});
        EXPECT_EQ(harness.run(in), in);
        EXPECT_EQ(harness.ctx.pageCount, 1);
    }
    {
        StreamHarness harness({.optionString = "com.apple.print.PrintSettings.PMLayoutRows..n.=1 "
                                               "com.apple.print.PrintSettings.PMLayoutColumns..n.=2",
                               .tables = false});
        // In a two-up layout of one row and two columns the lines stay put, and these page setups
        // do not add to pageCount, unlike the one-up cases above.
        EXPECT_EQ(harness.run(in), in);
        EXPECT_EQ(harness.ctx.pageCount, 0);
    }
    {
        // Two-up: the comment stays and the rotation follows it (upright: N-up jobs count as portrait).
        StreamHarness harness({.optionString = "com.apple.print.PrintSettings.PMLayoutRows..n.=1 "
                                               "com.apple.print.PrintSettings.PMLayoutColumns..n.=2 Rotate180=True "
                                               "orientation-requested=4",
                               .tables = false});
        // Here orientation-requested=4 must not bring in the "exch" that a one-up landscape job
        // gets.
        EXPECT_EQ(harness.run("%%Creator: cgpdftops\n" + in),
                  "%%Creator: cgpdftops\n%%Page: 1 1\n%%BeginPageSetup\n"
                  "currentpagedevice /PageSize get aload pop translate 180 rotate\n"
                  "/pagesave save def\ncg_md begin\n%%EndPageSetup\n");
    }
    {
        // Without a "cg_md begin" the held comment goes out where the page setup ends, with the
        // rotation after it.
        StreamHarness harness({.optionString = "Rotate180=True", .tables = false});
        // The end of the page setup is the last chance to write a held comment. If it were still
        // held there, the page would lose its "%%BeginPageSetup" and the rotation that goes with
        // it.
        EXPECT_EQ(harness.run("%%Creator: cgpdftops\n%%BeginPageSetup\n/x 1 def\n%%EndPageSetup\n"),
                  "%%Creator: cgpdftops\n/x 1 def\n%%BeginPageSetup\n"
                  "currentpagedevice /PageSize get aload pop translate 180 rotate\n%%EndPageSetup\n");
    }
}

// Only cgpdftops writes "cg_md begin": the page setups of every other form stay where they stand,
// with whatever follows them, and are counted.
TEST(StreamingPass, PageSetupsOfTheOtherFormsStayWhereTheyStand) {
    // The page turns itself inside its page setup. Were the comment moved behind that line, the
    // turn would stand outside the page setup, so the exact order of the bytes matters here.
    const std::string page =
        "%%Page: 1 1\n%%BeginPageSetup\n595.0 0.0 translate 90 rotate\n%%EndPageSetup\n(P1) L showpage\n";
    // The empty entry is a job without any creator line, which must be treated like one whose
    // creator is unknown.
    for (const char* creator : {"%%Creator: pstops\n", "%%Creator: GPL Ghostscript 10000 (ps2write)\n",
                                "%%Creator: Writer\n", "%%Creator: pictwpstops\n", ""}) {
        // The cover options make the job a spooled one, so each form is checked both streamed and
        // spooled.
        for (const char* options : {"", "FrontCoverPage=True FrontCoverOption=BlankPrinter"}) {
            StreamHarness harness({.optionString = options, .tables = false});
            const std::string in = std::string(creator) + page + page;
            EXPECT_EQ(harness.run(in), in) << creator << options;
            // The page is fed twice, and each of its page setups counts once.
            EXPECT_EQ(harness.ctx.pageCount, 2) << creator << options;
        }
    }
}

TEST(StreamingPass, RotationAfterPageSetupDependsOnTheUpstreamFilter) {
    struct Case {
        const char* name;
        std::string options;
        std::string creator;
        std::string rotation;
    };
    // PageSize leaves width and height on the stack. Translating by them puts the origin in the
    // opposite corner, and the half turn then maps the page onto itself: on a page of 595 by 842,
    // the point 0 0 lands at 595 842.
    const std::string upright = "currentpagedevice /PageSize get aload pop translate 180 rotate\n";
    // With landscape the two lengths are swapped by "exch" before the translation, so the origin
    // moves by height and width instead.
    const std::string turned = "currentpagedevice /PageSize get aload pop exch translate 180 rotate\n";
    const std::string landscape = " orientation-requested=4";
    const std::string twoUp =
        "com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
    // An empty rotation means that the page setup gets nothing. For "pstops" that does not mean
    // the job stays unturned: a streamed job of that form gets its rotation in the document setup,
    // which this input does not have.
    const Case cases[] = {
        {"cgpdftops", "Rotate180=True", "cgpdftops", upright},
        {"cgpdftops landscape", "Rotate180=True" + landscape, "cgpdftops", turned},
        {"pictwpstops one-up", "Rotate180=True", "pictwpstops", upright},
        {"pstops", "Rotate180=True", "pstops", ""},
        {"pictwpstops two-up", "Rotate180=True " + twoUp, "pictwpstops", ""},
        {"not asked", "", "cgpdftops", ""},
    };
    for (const Case& c : cases) {
        std::string in = "%%Creator: " + c.creator + "\n%%BeginPageSetup\n%%EndPageSetup\n";
        // Older systems keep the comment where it stands, so the rotation follows it directly.
        EXPECT_EQ(runPass({.optionString = c.options, .tables = false, .olderSystem = true}, in),
                  "%%Creator: " + c.creator + "\n%%BeginPageSetup\n" + c.rotation + "%%EndPageSetup\n")
            << c.name;
    }
}

// Spooled pages of the macOS forms carry the rotation in their page setups, whatever the layout;
// the pages of the other forms are turned by the pass that places them, so their page setups get
// none.
TEST(StreamingPass, SpooledJobsOfTheMacFormsGetTheRotationInTheirPageSetups) {
    const std::string rotation = "currentpagedevice /PageSize get aload pop translate 180 rotate\n";
    // The leading space is needed because this text is appended to the other options.
    const std::string twoUp =
        " com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
    struct Case {
        std::string creator;
        std::string layout;
        bool rotated;
    };
    // The layout is varied for "pictwpstops" to show that two-up does not stop the rotation once
    // the job is spooled, although it does for a streamed job of the same form.
    const Case cases[] = {
        {"pictwpstops", twoUp, true},
        {"pictwpstops", "", true},
        {"pstops", "", false},
        {"Writer", twoUp, false},
    };
    for (const Case& c : cases) {
        StreamHarness harness(
            {.optionString = "Rotate180=True FrontCoverPage=True FrontCoverOption=BlankPrinter" + c.layout,
             .tables = false});
        // Without spooling the expected text would be that of the streamed path, so the test makes
        // sure that the cover options did turn it on.
        ASSERT_TRUE(harness.ctx.options.spool);
        const std::string head = "%%Creator: " + c.creator + "\n%%BeginSetup\n";
        // The setup gets the orientation command alone, 0 for one-up and 1 for two-up. No rotation
        // command for the device follows it, unlike in a streamed job of the other forms.
        EXPECT_EQ(harness.run(head + "%%BeginPageSetup\n%%EndPageSetup\n"),
                  head + (c.layout.empty() ? kOrientation0 : kOrientation1) + "%%BeginPageSetup\n" +
                      (c.rotated ? rotation : "") + "%%EndPageSetup\n")
            << c.creator << c.layout;
    }
}

// Streamed pages of the other forms are turned by the device as it begins each sheet: one command
// in the setup, none in the pages, so a page that keeps its graphics state for the next one (as
// ps2write's pages do) is not turned twice.
TEST(StreamingPass, StreamedPagesOfTheOtherFormsAreTurnedByTheDevice) {
    const std::string page = "%%Page: 1 1\n%%BeginPageSetup\n%%EndPageSetup\n";
    for (const char* creator : {"pstops", "GPL Ghostscript 10000 (ps2write)", "Writer"}) {
        StreamHarness harness({.optionString = "Rotate180=True", .tables = false});
        const std::string head = "%%Creator: " + std::string(creator) + "\n%%BeginSetup\n";
        // The device command comes right behind the orientation command and appears once for the
        // two pages, which themselves pass unchanged. One more rotation in a page setup would turn
        // that page back upright.
        EXPECT_EQ(harness.run(head + page + page), head + kOrientation0 + std::string(kRotateEverySheet) + page + page)
            << creator;
    }
    // The macOS forms keep their own rotation in the page setup.
    StreamHarness harness({.optionString = "Rotate180=True", .tables = false});
    // The same option on a macOS form: kRotateEverySheet must be absent from the setup, since the
    // page setup already carries the half turn and both together would cancel out.
    EXPECT_EQ(harness.run("%%Creator: pictwpstops\n%%BeginSetup\n" + page),
              "%%Creator: pictwpstops\n%%BeginSetup\n" + kOrientation0 +
                  "%%Page: 1 1\n%%BeginPageSetup\ncurrentpagedevice /PageSize get aload pop translate 180 "
                  "rotate\n%%EndPageSetup\n");
}

// Two kinds of state meet here. The dropped job name and the header belong to the PJL job and
// happen again in the second one. The orientation command belongs to the whole input, so the
// second "%%BeginSetup" gets none.
TEST(StreamingPass, OnlyTheFlagsOfThePjlJobAreResetAtAJobBoundary) {
    StreamHarness harness({.optionString = kTicket});
    const std::string first =
        kUel + "@PJL JOB NAME = \"a\"\n" + kEnter + "%%Creator: Writer\n%%BeginSetup\n" + kUel + "@PJL EOJ\n";
    const std::string second = kUel + "@PJL JOB NAME = \"b\"\n" + kEnter + "%%Creator: cgpdftops\n%%BeginSetup\n";
    EXPECT_EQ(harness.run(first + second), kOwnJob + kHeader + kEnter + "%%Creator: Writer\n%%BeginSetup\n" +
                                               kOrientation0 + kUel + "@PJL EOJ\n" + kOwnJob + kHeader + kEnter +
                                               "%%Creator: cgpdftops\n%%BeginSetup\n");
    // The creator question stayed open across the boundary; the setup stayed done.
    EXPECT_EQ(harness.ctx.filterType, UpstreamFilter::Cgpdftops);
}

TEST(StreamingPass, MarkersAreFoundAnywhereInTheTextUpToItsFirstZeroByte) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // The strings with a zero byte are built with an explicit length, as the text would otherwise
    // end at that byte: "a", the zero, five bytes of "%%EOF" and the line feed make 8. A wrong
    // length silently changes what is tested. The control-D behind them is a piece of its own and
    // is dropped only if the "%%EOF" was seen.
    const Case cases[] = {
        {"job name after spaces", "  @PJL JOB NAME = \"a\"\nx\n", "x\n"},
        {"universal exit inside the line", "junk" + kUel + "@PJL JOB NAME = \"a\"\n", kOwnJob},
        {"setup comment after text", "x %%BeginSetup\n", "x %%BeginSetup\n" + kOrientation0},
        {"page setup held to an indented cg_md", "%%Creator: cgpdftops\n%%BeginPageSetup\n  cg_md begin\n",
         "%%Creator: cgpdftops\n%%BeginPageSetup\ncg_md begin\n"},
        {"end of file after a zero byte", std::string("a\0%%EOF\n", 8) + "\x04", std::string("a\0%%EOF\n", 8) + "\x04"},
        {"end of file before a zero byte", std::string("%%EOF\0a\n", 8) + "\x04", std::string("%%EOF\0a\n", 8)},
        {"job name after a zero byte", std::string("a\0@PJL JOB NAME\n", 16), std::string("a\0@PJL JOB NAME\n", 16)},
        {"comment after a third percent sign", "%%%BeginSetup\n", "%%%BeginSetup\n" + kOrientation0},
        {"comment after another comment", "%%EOF %%BeginSetup\n", "%%EOF %%BeginSetup\n" + kOrientation0},
    };
    for (const Case& c : cases) {
        StreamHarness harness({.optionString = "", .tables = false});
        EXPECT_EQ(harness.run(c.in), c.out) << c.name;
    }
}

// The first entry has a name but no keyword. An empty keyword would fit the "* " in the first
// line, where a space directly follows the asterisk, so such entries must be passed over.
TEST(StreamingPass, FeatureEntriesWithoutAKeywordNameNoFeature) {
    OssFilterTables tables;
    tables.pstPsEntries.resize(2);
    std::snprintf(tables.pstPsEntries[0].szName, kNameSlotSize, "%s", "NoKeyword");
    std::snprintf(tables.pstPsEntries[1].szName, kNameSlotSize, "%s", "Duplex");
    std::snprintf(tables.pstPsEntries[1].szPsDsc, kNameSlotSize, "%s", "Duplex");
    // The vector's size alone is not enough in tables filled by hand: the count is a field of its
    // own and has to be set with it.
    tables.iPsEntryCount = 2;
    char keyword[kFeatureKeywordSize] = {};
    EXPECT_FALSE(bJudgementPsDscEntries("%%BeginFeature: * Other\n", keyword, tables));
    // This line also holds a "* " further on, yet the match has to be the entry with the keyword,
    // whose keyword is handed back in the buffer.
    EXPECT_TRUE(bJudgementPsDscEntries("%%BeginFeature: *Duplex DuplexTumble * x\n", keyword, tables));
    EXPECT_STREQ(keyword, "Duplex");
}

TEST(StreamingPass, FeatureEntriesOfOneKeywordAreExpandedUntilOneIsUnset) {
    // Two entries for the same PPD keyword, each with one template.
    OssFilterTables tables;
    tables.pstPsEntries.resize(2);
    const char* names[] = {"First", "Second"};
    const char* texts[] = {"first\n", "second\n"};
    for (size_t i = 0; i < 2; ++i) {
        JobTicketEntry& entry = tables.pstPsEntries[i];
        std::snprintf(entry.szName, kNameSlotSize, "%s", names[i]);
        std::snprintf(entry.szPsDsc, kNameSlotSize, "%s", "Duplex");
        // The entry's syntaxItems own the item and pstSyntax only points at it. The pointer is
        // taken before the move, which is sound because moving a unique_ptr leaves the object
        // where it is.
        auto item = std::make_unique<SyntaxItem>();
        // One byte more than strlen, so that the copy below takes the terminating zero along.
        item->pszString = std::make_unique<char[]>(std::strlen(texts[i]) + 1);
        std::memcpy(item->pszString.get(), texts[i], std::strlen(texts[i]) + 1);
        entry.pstSyntax = item.get();
        entry.iSyntaxCount = 1;
        entry.syntaxItems.push_back(std::move(item));
    }
    tables.iPsEntryCount = 2;
    struct Case {
        const char* options;
        int result;
        std::string text;
    };
    // The result is 0 as soon as one text was written and -1 if none was. With "First=a" the scan
    // writes the first text, then stops at the unset second entry and still reports 0.
    const Case cases[] = {
        {"First=a Second=b", 0, "first\nsecond\n"},
        {"First=a", 0, "first\n"},
        {"Second=b", -1, ""},  // the unset first entry ends the scan
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        CupsOptionArray options(c.options);
        OutputSink out = OutputSink::toMemory();
        EXPECT_EQ(iWritePS_DscEntry(readJobOptions(options.count(), options.options()), out, "Duplex", tables),
                  c.result)
            << c.options;
        EXPECT_EQ(out.contents(), c.text) << c.options;
    }
}

// Landscape (4 or 5) turns the page once, and a layout of 1 by 2 or 2 by 3 turns it once more, so
// two turns cancel: two-up landscape gives 0, two-up portrait 1. A 2 by 2 layout adds no turn. The
// value 44 must not be taken for a 4 and counts as portrait.
TEST(StreamingPass, OrientationCommandFollowsTheFirstBeginSetup) {
    struct Case {
        std::string options;
        const std::string& command;
    };
    const std::string twoUp =
        "com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
    const std::string sixUp =
        "com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=3";
    const Case cases[] = {
        {twoUp + " orientation-requested=4", kOrientation0},
        {twoUp, kOrientation1},
        {"orientation-requested=5", kOrientation1},
        {"orientation-requested=3", kOrientation0},
        {sixUp, kOrientation1},
        {sixUp + " orientation-requested=5", kOrientation0},
        {"com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=2 "
         "orientation-requested=4",
         kOrientation1},
        {"orientation-requested=44", kOrientation0},
        {"", kOrientation0},
    };
    for (const Case& c : cases) {
        // The second "%%BeginSetup" is there to show that the command is written only once.
        EXPECT_EQ(runPass({.optionString = c.options, .tables = false}, "%%BeginSetup\n%%EndSetup\n%%BeginSetup\n"),
                  "%%BeginSetup\n" + c.command + "%%EndSetup\n%%BeginSetup\n")
            << c.options;
    }
}

TEST(StreamingPass, FeatureBlocksKnownToTheTablesAreReplaced) {
    struct Case {
        const char* name;
        std::string options;
        bool tables;
        std::string in;
        std::string out;
    };
    // The body has two lines on purpose: a block that is not replaced although the tables know its
    // feature keeps the first of them and loses the "% second line".
    const std::string duplex =
        "%%BeginFeature: *Duplex DuplexTumble\n  <</Duplex true/Tumble true>>setpagedevice\n"
        "  % second line\n%%EndFeature\n";
    // Replacement needs the tables, a feature they know, the option set and a text for its value.
    // The text follows the job's option, not the block's body. "DuplexMode" starts with a known
    // keyword but must not match it, because a space has to follow.
    const Case cases[] = {
        {"replaced", "Duplex=DuplexTumble", true, duplex,
         "%%BeginFeature: *Duplex DuplexTumble\n<< /Duplex true /Tumble true >> setpagedevice\n%%EndFeature\n"},
        {"option unset: first line passes", "", true, duplex,
         "%%BeginFeature: *Duplex DuplexTumble\n  <</Duplex true/Tumble true>>setpagedevice\n%%EndFeature\n"},
        {"value without text: first line passes", "Duplex=Sideways", true, duplex,
         "%%BeginFeature: *Duplex DuplexTumble\n  <</Duplex true/Tumble true>>setpagedevice\n%%EndFeature\n"},
        {"unknown feature passes whole", "Duplex=DuplexTumble", true,
         "%%BeginFeature: *InputSlot Tray1\n<</MediaPosition 0>>setpagedevice\n%%EndFeature\n",
         "%%BeginFeature: *InputSlot Tray1\n<</MediaPosition 0>>setpagedevice\n%%EndFeature\n"},
        {"keyword needs the space", "Duplex=DuplexTumble", true, "%%BeginFeature: *DuplexMode On\nx\n%%EndFeature\n",
         "%%BeginFeature: *DuplexMode On\nx\n%%EndFeature\n"},
        {"tables not loaded", "Duplex=DuplexTumble", false, duplex, duplex},
        {"empty body", "MediaType=Thick", true, "%%BeginFeature: *MediaType Thick\n%%EndFeature\n",
         "%%BeginFeature: *MediaType Thick\n<< /MediaType (Thick) >> setpagedevice\n%%EndFeature\n"},
        {"body lines without a marker byte", "Duplex=DuplexTumble", true,
         "%%BeginFeature: *Duplex DuplexTumble\ntrue statusdict begin setduplexmode end\nfalse settumble\n"
         "%%EndFeature\n",
         "%%BeginFeature: *Duplex DuplexTumble\n<< /Duplex true /Tumble true >> setpagedevice\n%%EndFeature\n"},
    };
    for (const Case& c : cases) {
        StreamHarness harness({.optionString = c.options, .tables = c.tables});
        // Start past the first line so the PJL envelope does not take part.
        harness.state.bFirstLineDone = 1;
        harness.streaming.pjlMode = StreamingPassState::PjlMode::PostScript;
        // The line added behind the block shows that dropping body lines ended with
        // "%%EndFeature".
        EXPECT_EQ(harness.run(c.in + "after\n"), c.out + "after\n") << c.name;
    }
}

TEST(StreamingPass, BannerJobsAreRecognisedByTheirProcset) {
    struct Case {
        const char* line;
        int banner;
    };
    // Both halves are needed: the comment must be the one for supplied resources and the procset
    // must be "bannerprint". A job that merely needs that procset is no banner.
    const Case cases[] = {
        {"%%DocumentSuppliedResources: procset bannerprint/1.0\n", 1},
        {"%%DocumentSuppliedResources: procset other\n", 0},
        {"%%DocumentNeededResources: procset bannerprint\n", 0},
    };
    for (const Case& c : cases) {
        StreamHarness harness({.optionString = "", .tables = false});
        EXPECT_EQ(harness.run(c.line), c.line);
        EXPECT_EQ(harness.ctx.cupsBanner, c.banner != 0) << c.line;
    }
}

TEST(StreamingPass, BannerJobsTakeTheUnchangedCopyAsSecondPass) {
    const std::string banner = "%%DocumentSuppliedResources: procset bannerprint/1.0\n";
    {
        StreamHarness harness({.optionString = "", .tables = false});
        // The run has to come before the choice, because it is the pass that finds the procset and
        // sets cupsBanner in the context.
        harness.run(banner);
        harness.ctx.options.booklet = BookletKind::BookletL;
        // The booklet is asked for, as in the block below where it is chosen, but a banner page
        // goes first and is copied as it is.
        EXPECT_EQ(chooseSecondPass(harness.ctx), SecondPass::UnchangedCopy);
    }
    {
        StreamHarness harness({.optionString = "", .tables = false});
        harness.run("%%DocumentSuppliedResources: procset other\n");
        harness.ctx.options.booklet = BookletKind::BookletL;
        EXPECT_EQ(chooseSecondPass(harness.ctx), SecondPass::Booklet);
    }
}

TEST(StreamingPass, LinesAreWrittenWithTheirLengthAndBinarySectionsAreMarked) {
    StreamHarness harness({.optionString = "", .tables = false});
    // Nine bytes with a zero as the second. Were lines written up to their first zero byte, only
    // the "a" would come out.
    std::string zeroLine("a\0b%%EOF\n", 9);
    std::string in = zeroLine + "%%BeginBinary: 4\n\x01\x02\x03\n%%EndBinary\n";
    EXPECT_EQ(harness.run(in), in);
    EXPECT_FALSE(harness.state.bBinary);
}

// A binary section with a byte count is copied by its count, whatever its data hold, with the rest
// of the line its data end in; line handling resumes with the next line.
TEST(StreamingPass, CountedBinarySectionsAreCopiedByTheirCount) {
    // The data hold each marker that would cause harm if read as a line: an early end, a page
    // setup, a setup, a job name to drop, and zero bytes.
    constexpr char kData[] = "%%EndBinary\n%%BeginPageSetup\n%%BeginSetup\n@PJL JOB NAME\n\0\0x%%EndBinary";
    // The size of the array less one leaves out only the closing zero; a length from strlen would
    // stop at the first zero inside the data.
    const std::string data(kData, sizeof kData - 1);
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // What follows each section shows where line handling resumes. With a count of 3, "abc" is
    // data and the "@PJL JOB NAME" behind it is the rest of that line, so it stays; the same text
    // on the next line is dropped. With 2 for "a" and a carriage return, the line feed is still
    // copied as the rest of the line.
    const Case cases[] = {
        {"data holding markers and zero bytes",
         "%%BeginBinary: " + std::to_string(data.size()) + "\n" + data + "\n%%EndBinary\n%%BeginSetup\n",
         "%%BeginBinary: " + std::to_string(data.size()) + "\n" + data + "\n%%EndBinary\n%%BeginSetup\n" +
             kOrientation0},
        {"a count that ends inside a line", "%%BeginBinary: 3\nabc@PJL JOB NAME\n%%EndBinary\n@PJL JOB NAME\n",
         "%%BeginBinary: 3\nabc@PJL JOB NAME\n%%EndBinary\n"},
        {"a count that ends in a carriage return", "%%BeginBinary: 2\na\r\n@PJL JOB NAME\n", "%%BeginBinary: 2\na\r\n"},
        {"a count past the end of the job", "%%BeginBinary: 100\n%%BeginSetup\n", "%%BeginBinary: 100\n%%BeginSetup\n"},
        {"carriage return and line feed", "%%BeginBinary: 2\r\n\r\n%%EndBinary\r\n%%BeginSetup\n",
         "%%BeginBinary: 2\r\n\r\n%%EndBinary\r\n%%BeginSetup\n" + kOrientation0},
        {"a count of zero", "%%BeginBinary: 0\n%%BeginSetup\n", "%%BeginBinary: 0\n%%BeginSetup\n" + kOrientation0},
        // Not a count: the section is copied line by line up to "%%EndBinary".
        {"text after the count", "%%BeginBinary: 2 x\n%%BeginSetup\n%%EndBinary\n%%BeginSetup\n",
         "%%BeginBinary: 2 x\n%%BeginSetup\n%%EndBinary\n%%BeginSetup\n" + kOrientation0},
    };
    for (const Case& c : cases) {
        StreamHarness harness({.optionString = "", .tables = false});
        EXPECT_EQ(harness.run(c.in), c.out) << c.name;
        // The flag must be clear even where the job ends early, as with the count of 100 and only
        // 13 bytes of data.
        EXPECT_FALSE(harness.state.bBinary) << c.name;
    }
}

// A binary section starts only at a line that begins with "%%BeginBinary" and, without a count,
// ends only at one that begins with "%%EndBinary": the markers inside a line (a PostScript string,
// after a zero byte, past the first 4095 bytes of a long line) are text. The dropped job-name
// line shows where the pass saw a line; every page comment outside the sections is a sheet.
TEST(StreamingPass, BinarySectionsStartAndEndOnlyAtTheStartOfALine) {
    // Outside a section the first such line of a job is dropped, and inside one it is kept, so its
    // presence in the output tells which state the pass was in.
    const std::string jobName = "@PJL JOB NAME\n";
    // Long enough to push a marker behind it past the first 4095 bytes, although the marker still
    // belongs to the same line.
    const std::string longLine(4095, 'x');
    struct Case {
        const char* name;
        std::string in;
        std::string out;
        int sheets;
    };
    // In the last case the first job-name line is kept, as the marker in the long line did not end
    // the section. The second one is dropped after the real end, and the page comment behind it
    // counts as one sheet. The "%%Page: b 1" inside a section counts as none.
    const Case cases[] = {
        {"begin inside a string", "%%Page: 1 1\n(quota note: %%BeginBinary) pop\n" + jobName + "%%Page: 2 2\n",
         "%%Page: 1 1\n(quota note: %%BeginBinary) pop\n%%Page: 2 2\n", 2},
        {"begin after a zero byte", std::string("a\0%%BeginBinary\n", 16) + jobName,
         std::string("a\0%%BeginBinary\n", 16), 0},
        {"begin past the line buffer", longLine + "%%BeginBinary\n" + jobName, longLine + "%%BeginBinary\n", 0},
        {"end inside a line", "%%BeginBinary\n(x %%EndBinary) pop\n%%Page: b 1\n%%EndBinary\n" + jobName,
         "%%BeginBinary\n(x %%EndBinary) pop\n%%Page: b 1\n%%EndBinary\n", 0},
        {"end after a zero byte", "%%BeginBinary\n" + std::string("a\0%%EndBinary\n", 14) + jobName,
         "%%BeginBinary\n" + std::string("a\0%%EndBinary\n", 14) + jobName, 0},
        {"end past the line buffer",
         "%%BeginBinary\n" + longLine + "%%EndBinary\n" + jobName + "%%EndBinary\n" + jobName + "%%Page: 1 1\n",
         "%%BeginBinary\n" + longLine + "%%EndBinary\n" + jobName + "%%EndBinary\n%%Page: 1 1\n", 1},
    };
    for (const Case& c : cases) {
        StreamHarness harness({.optionString = "", .tables = false});
        EXPECT_EQ(harness.run(c.in), c.out) << c.name;
        EXPECT_EQ(harness.ctx.sheets, c.sheets) << c.name;
    }
}

TEST(StreamingPass, JobNameLineIsDroppedOncePerJob) {
    StreamHarness harness({.optionString = "", .tables = false});
    // No job boundary lies between the two lines, so the second one is ordinary text and keeps its
    // name.
    EXPECT_EQ(harness.run("@PJL JOB NAME = \"a\"\n@PJL JOB NAME = \"b\"\n"), "@PJL JOB NAME = \"b\"\n");
}

TEST(StreamingPass, LongLinesStayInsideTheirBuffers) {
    StreamHarness harness({.optionString = kBorderOn, .tables = false});
    // With the line feed added, the line is kLineBufferSize - 1 bytes long, which leaves exactly
    // one byte of a buffer of that size for a terminating zero.
    std::string longLine(kLineBufferSize - 2, '1');
    longLine += "\n";
    EXPECT_EQ(harness.run(longLine), longLine);
    // The spaces push the four numbers to the far end of the line: with the 14 bytes of text it is
    // kLineBufferSize - 6 bytes long, so it still fits whole.
    std::string rect = std::string(kLineBufferSize - 20, ' ') + "1 2 3 4 ESPrs\n";
    // No scale line was seen, so the unit is 1 and the first number goes from 1 to 2.00. It stands
    // at the very start of the output because the rewritten line does not keep the leading spaces.
    EXPECT_EQ(harness.run(rect).substr(0, 4), "2.00");
}

}  // namespace
