// SPDX-License-Identifier: Apache-2.0
// In-process tests of the direct paths of pictwpstops and cgpdftops output: the flag transitions of the
// spooled cgpdftops branch line by line, the removal of the pictwpstops N-up code, the turned
// "/mT[" matrix and the turned cgpdftops placement line.
#include "filter/stream/direct_path.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/io/buffer_sizes.hpp"
#include "stream_harness.hpp"
#include "upstream_forms.hpp"

namespace {

using namespace vlfilter;

// The cgpdftops flags the routine reads and sets, named by letter: E "ep", N "end", R restore,
// P page comment due, O save reopened, S page seen, G sheet-end gsave, B border open.
std::string flagsOf(const StreamState& st) {
    // The letters come out in this fixed order, and the tests compare the result as a whole
    // string, so an expected value must list its flags as E N R P O S G B. "ENRP" can match;
    // "ENPR" cannot, whatever the state holds.
    std::string f;
    if (st.bEpSeen) f += 'E';
    if (st.bEndSeen) f += 'N';
    if (st.bSaveRestored) f += 'R';
    if (st.bPageCommentDue) f += 'P';
    if (st.bSaveReopened) f += 'O';
    if (st.bPageSeen) f += 'S';
    if (st.bGsaveSeen) f += 'G';
    if (st.bBorderOpen) f += 'B';
    return f;
}

// Assigns the eight flags outright, so a letter missing from f clears its flag rather than leaving
// it alone. The order of the letters is free here: "ENGP" sets the same flags that flagsOf would
// give back as "ENPG". Other members of the state, such as bWriteLine, are untouched.
void setFlags(StreamState& st, const std::string& f) {
    auto on = [&f](char c) -> uint8_t { return f.find(c) != std::string::npos ? 1 : 0; };
    st.bEpSeen = on('E');
    st.bEndSeen = on('N');
    st.bSaveRestored = on('R');
    st.bPageCommentDue = on('P');
    st.bSaveReopened = on('O');
    st.bPageSeen = on('S');
    st.bGsaveSeen = on('G');
    st.bBorderOpen = on('B');
}

// A job of the given upstream filter with its settings set directly; paper is 612 x 792 with
// 12-point margins (a custom size without a PPD).
struct DirectJob {
    // Faces go in as one row of that many columns, so the product of rows and columns is the
    // wanted count. The three switches are assigned after setOptions, so the constructor's
    // arguments have the last word over whatever the option string led to.
    explicit DirectJob(bool spool, bool rotate = false, bool layoutNup = false, int faces = 4) {
        // The face count comes in as the dialog's layout, so the record reads (and clamps) it.
        const std::string layout =
            "com.apple.print.PrintSettings.PMLayoutRows..n.=1 "
            "com.apple.print.PrintSettings.PMLayoutColumns..n.=" +
            std::to_string(faces);
        ctx.setOptions(("media=Custom.612x792 " + layout).c_str());
        ctx.options.spool = spool;
        ctx.options.rotate180 = rotate;
        ctx.options.layoutNup = layoutNup;
    }

    // Runs one line through the routine of the upstream filter; returns what it wrote and the
    // line itself when kept, in output order.
    std::string line(const std::string& text, UpstreamFilter filter = UpstreamFilter::Cgpdftops) {
        // The sink is new for each call, so the result holds this line's output alone. The
        // context, state and work buffer belong to the job and carry over, so successive calls act
        // like successive lines of one stream, and their order matters.
        OutputSink out = OutputSink::toMemory();
        // The routine drops a line by clearing this flag. It must be raised again before each
        // call, or one dropped line would make the following ones look dropped too.
        state.bWriteLine = 1;
        // The routine gets a writable copy ending in a NUL, but the length passed on is that of
        // the text without it. Text with a NUL inside therefore still reaches the routine whole,
        // which the matrix test relies on.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        if (filter == UpstreamFilter::Cgpdftops)
            vSupportedMainNupAndRotate180Cgpdftops(buffer.data(), text.size(), ctx, state, out);
        else
            vSupportedMainNupAndRotate180Pictwpstops(buffer.data(), text.size(), work, ctx, state, out);
        // What the routine wrote goes in front of the line it kept, so a test sees a page comment
        // inserted before a line in the place where it would stand in the print data.
        std::string result = out.contents();
        if (state.bWriteLine) result += text;
        return result;
    }
    // Runs every line feed-ended line of text; returns the whole output.
    std::string lines(const std::string& text, UpstreamFilter filter) {
        // Pieces keep their line feed, because the routines tell "ep\n" from "ep\r\n". A last
        // piece without a line feed is still run, up to the end of the text, and empty text runs
        // nothing.
        std::string result;
        for (size_t from = 0; from < text.size();) {
            size_t end = text.find('\n', from);
            end = end == std::string::npos ? text.size() : end + 1;
            result += line(text.substr(from, end - from), filter);
            from = end;
        }
        return result;
    }

    JobContext ctx;
    StreamState state;
    // Scratch space for the pictwpstops routine only. Its size is the limit that decides whether a
    // turned matrix line still fits, so the length test further down depends on it being
    // kLineBufferSize.
    char work[kLineBufferSize] = {};
};

// Checks the spooled branch as a table of transitions: flags before, one line, flags after and
// output. A cell closes in steps: "ep" sets E, "end" sets N only once E is there, and the restore
// sets R only with both. From ENR, either a save put starts the next cell, or a gsave turns R into
// G and begins the end of the sheet, whose showpage then clears E, N and G.
TEST(CgpdftopsSpooled, EachMarkerMovesItsFlagsAndDropsOrWritesItsLines) {
    struct Case {
        const char* why;
        const char* before;  // flags
        std::string line;
        const char* after;
        std::string output;  // what the routine wrote, then the line when kept
    };
    // Expected output of a line that is neither kept nor replaced by anything.
    const std::string drop;
    // Two rows show how a page gets exactly one comment. From ENRP, a save put writes "%%Page: n "
    // in its own place and leaves PO. If the upstream comment comes first, it clears P, giving
    // ENR, and the same save put is then dropped without writing a second one. The CR LF rows pin
    // that these markers match only with a bare line feed.
    const std::vector<Case> cases = {
        {"ep ends a cell", "P", "ep\n", "EP", "ep\n"},
        {"ep with CR LF is 4 bytes", "P", "ep\r\n", "P", "ep\r\n"},
        {"ep again", "ENP", "ep\n", "ENP", "ep\n"},
        {"end after ep", "EP", "end\n", "ENP", "end\n"},
        {"end without ep", "P", "end\n", "P", "end\n"},
        {"restore after ep and end", "EN", "userdict /ESPsave get restore\n", "ENR", drop},
        {"restore of 31 bytes", "EN", "userdict /ESPsave get restore\r\n", "EN", "userdict /ESPsave get restore\r\n"},
        {"restore inside a cell", "", "userdict /ESPsave get restore\n", "", "userdict /ESPsave get restore\n"},
        {"gsave after a cell opens the sheet end", "ENR", "gsave\n", "ENG", drop},
        {"gsave inside a cell", "", "gsave\n", "", "gsave\n"},
        {"page comment between cells", "ENRP", "%%Page: (2) 2\n", "ENR", "%%Page: (2) 2\n"},
        {"page comment inside a cell", "P", "%%Page: 1 1\n", "P", "%%Page: 1 1\n"},
        {"next cell gets its page comment", "ENRP", "userdict/ESPsave save put\n", "PO", "%%Page: n \n"},
        {"next cell after its own comment", "ENR", "userdict/ESPsave save put\n", "PO", drop},
        {"first cell after the sheet's setup", "P", "userdict/ESPsave save put\n", "P", "userdict/ESPsave save put\n"},
        {"first cell after the sheet's comment", "PS", "userdict/ESPsave save put\n", "PS", drop},
        {"save put with CR LF is no cell", "ENRP", "userdict/ESPsave save put\r\n", "ENRP",
         "userdict/ESPsave save put\r\n"},
        {"placement of a reopened cell", "PO", "10 20 translate 0.5 0.5 scale\n", "PO", drop},
        {"clip of a reopened cell", "PO", "0 0 612 792 ESPrc\n", "PO", drop},
        {"placement after the sheet's comment", "S", "90 rotate 0 -612 translate\n", "S", drop},
        {"placement in a page body", "P", "10 20 translate\n", "P", "10 20 translate\n"},
        {"sheet orientation", "ENG", "612 0 translate 90 rotate\n", "ENG", drop},
        {"sheet hook", "ENG", "ESPwl\n", "ENG", drop},
        {"sheet hook in a page", "", "ESPwl\n", "", "ESPwl\n"},
        {"sheet-end grestore", "ENG", "grestore\n", "ENG", drop},
        {"sheet showpage clears the sheet", "ENGP", "ESPshowpage\n", "P", drop},
        {"sheet showpage with CR LF", "ENG", "ESPshowpage\r\n", "ENG", "ESPshowpage\r\n"},
        {"border lines open the border", "", "0.5 setlinewidth 0 setgray newpath\n", "B", drop},
        {"border rectangle", "B", "6 6 600 780 ESPrs\n", "B", drop},
        {"border grestore closes it and stays", "B", "grestore\n", "", "grestore\n"},
        {"rectangle without a border", "", "6 6 600 780 ESPrs\n", "", "6 6 600 780 ESPrs\n"},
    };
    for (const Case& c : cases) {
        // A new job for each row keeps the rows independent; setting the flags directly puts it in
        // the middle of a sheet without replaying the lines that lead there.
        DirectJob job(true);
        setFlags(job.state, c.before);
        EXPECT_EQ(job.line(c.line), c.output) << c.why;
        EXPECT_EQ(flagsOf(job.state), c.after) << c.why;
    }
}

// No flags are set beforehand, so a dropped showpage here comes from the face count and the frame,
// not from the sheet-end state that the table above sets up.
TEST(CgpdftopsSpooled, OneUpJobsWithABorderLoseTheSheetShowpage) {
    struct Case {
        int faces;
        FrameKind frame;
        bool kept;
    };
    // A border with one face, or with zero, loses the showpage. Taking the border away, or going
    // to two faces, keeps it, so both conditions are needed.
    for (const Case c : {Case{1, FrameKind::SingleHairline, false}, Case{0, FrameKind::DoubleThinLine, false},
                         Case{1, FrameKind::None, true}, Case{2, FrameKind::SingleHairline, true}}) {
        DirectJob job(true, false, false, c.faces);
        job.ctx.options.frame = c.frame;
        EXPECT_EQ(job.line("ESPshowpage\n"), c.kept ? "ESPshowpage\n" : "") << c.faces;
    }
}

// Counts the occurrences of text in where.
size_t count(const std::string& where, const std::string& text) {
    // The search resumes one byte after the last match, so overlapping matches count separately:
    // "aa" is found twice in "aaa". The markers searched for here do not overlap themselves.
    size_t n = 0;
    for (size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + 1)) ++n;
    return n;
}

// Runs complete documents through the harness rather than single lines, so the flags have to come
// out right from the stream itself. Seven pages fill neither 2-up nor 4-up sheets evenly, which
// brings a partly filled last sheet into the test.
TEST(CgpdftopsSpooled, WholeJobsKeepEveryPageOnceWithAPageCommentOfItsOwn) {
    for (const bool ownComments : {false, true}) {
        for (const int faces : {2, 4}) {
            vltest::CgpdftopsForm form;
            form.pages = 7;
            form.faces = faces;
            form.cellPageComments = ownComments;
            // Borders are switched on so that the checks for "ESPrs" and "setlinewidth" below have
            // lines to catch.
            form.cellBorders = true;
            vlstreamtest::StreamHarness harness({.optionString = "FrontCoverPage=True FrontCoverOption=BlankPrinter"});
            const std::string out = harness.run(vltest::cgpdftopsDocument(form));
            SCOPED_TRACE(testing::Message() << faces << "-up, own comments " << ownComments);
            // The total stays at seven with the blank front cover as well, so the cover must not
            // bring a "%%Page:" comment of its own.
            EXPECT_EQ(count(out, "%%Page:"), 7u);
            // The first cell of a sheet uses the sheet's comment, so only the other cells need a
            // written one: pages minus sheets, with sheets rounded up. 2-up gives 7 - (7 + 1) / 2
            // = 3, and 4-up gives 7 - (7 + 3) / 4 = 5. When the cells bring their own comments,
            // none is written.
            EXPECT_EQ(count(out, "%%Page: n \n"),
                      ownComments ? 0u : 7u - (7u + static_cast<unsigned>(faces) - 1) / static_cast<unsigned>(faces));
            // Exactly one match per page catches a page lost with the removed lines as well as one
            // printed twice.
            for (int page = 1; page <= 7; ++page)
                EXPECT_EQ(count(out, "(P" + std::to_string(page) + ") L\n"), 1u) << page;
            // "ESPsave" is searched bare, which covers both the save put and the restore lines.
            // The names ending in a line feed count only where they end a line, so other uses of
            // them may remain.
            for (const char* gone :
                 {"ESPsave", "ESPshowpage\n", "ESPrc\n", "ESPwl\n", " translate", "ESPrs\n", "setlinewidth"})
                EXPECT_EQ(count(out, gone), 0u) << gone;
            // The page comment of a cell stands in front of its page setup.
            EXPECT_EQ(count(out, "%%Page: n \n%%BeginPageSetup\n"),
                      ownComments ? 0u : 7u - (7u + static_cast<unsigned>(faces) - 1) / static_cast<unsigned>(faces));
        }
    }
}

// A save put only arms bSavePut; the placement after it is the one replaced, and that disarms the
// flag, so a later translate and scale in the page body passes as it came. With page count 0 the
// upper left cell at 0.0 404.2 moves to the lower right one, at x = 612 * 0.48 = 293.8 and y = 0.
TEST(CgpdftopsStreamed, TheFirstPlacementOfEveryCellIsTurned) {
    DirectJob job(false, true, true, 4);
    job.ctx.pageCount = 0;
    EXPECT_EQ(job.line("userdict/ESPsave save put\n"), "userdict/ESPsave save put\n");
    EXPECT_EQ(job.state.bSavePut, 1);
    EXPECT_EQ(job.line("0.0 404.2 translate 0.480 0.480 scale\n"), "293.8 0.0 translate 0.480 0.480 scale\n");
    EXPECT_EQ(job.state.bSavePut, 0);
    EXPECT_EQ(job.line("1 2 translate 3 4 scale\n"), "1 2 translate 3 4 scale\n");
    // A save put that also places the cell is replaced at once.
    EXPECT_EQ(job.line("userdict/ESPsave save put 0 0 translate 0.48 0.48 scale\n"),
              "293.8 0.0 translate 0.480 0.480 scale\n");
}

TEST(CgpdftopsStreamed, NothingChangesWithoutRotationNupSwitchOrSeveralFaces) {
    struct Case {
        bool rotate;
        bool layoutNup;
        int faces;
    };
    // Each row breaks one condition: no rotation, no N-up switch, one face, and zero faces.
    for (const Case c : {Case{false, true, 4}, Case{true, false, 4}, Case{true, true, 1}, Case{true, true, 0}}) {
        DirectJob job(false, c.rotate, c.layoutNup, c.faces);
        const std::string cell = "userdict/ESPsave save put\n0.0 404.2 translate 0.480 0.480 scale\n";
        EXPECT_EQ(job.lines(cell, UpstreamFilter::Cgpdftops), cell) << c.rotate << c.layoutNup << c.faces;
        // The save put must not even arm the flag, or a later placement line could be taken for
        // the cell's.
        EXPECT_EQ(job.state.bSavePut, 0);
    }
}

// Calls the writer directly, past the line routine and its flags, so the output is the replacement
// alone and an empty result means that nothing was written. The position comes from the page count
// modulo the faces: count 5 in 4-up is position 1, and count 16 in 16-up is position 0.
TEST(RotatedPlacement, EachLayoutOrderAndOrientationFamilyTakesItsTurnedCell) {
    struct Case {
        const char* why;
        int faces;
        PageOrder order;
        Orientation orientation;
        int pageCount;
        std::string line;
        std::string expected;
    };
    // The 10 and 20 show up in none of the expected lines: only the scale is taken over from the
    // upstream line, while the offsets are worked out anew. In 2-up at page count 0 that gives x =
    // 612 * 0.5 = 306.0.
    const std::string half = "10 20 translate 0.5 0.5 scale\n";
    // Offsets are whole cells at the line's scale, plus the centring offset where the layout has
    // one. 16-up RZ at position 15 gives 3 * 612 * 0.24 = 440.6 and 3 * 792 * 0.24 = 570.2. In
    // landscape the sides swap, so 4-up uses 792 * 0.48 = 380.2 for x. A line without usable
    // numbers falls back to the fit scale, which for 4-up is the same 0.480.
    const std::vector<Case> cases = {
        // 2-up: fit scale 0.633 and a vertical offset of 51.1 on 612 x 792 with 12-point margins.
        {"2-up Z first sheet, page count 1: X[1] Y[1]", 2, PageOrder::Z, Orientation::Portrait, 1, half,
         "0.0 51.1 translate 0.500 0.500 scale\n"},
        {"2-up Z page count 0", 2, PageOrder::Z, Orientation::Portrait, 0, half,
         "306.0 51.1 translate 0.500 0.500 scale\n"},
        {"2-up RZ page count 0", 2, PageOrder::RZ, Orientation::ReversePortrait, 0, half,
         "0.0 51.1 translate 0.500 0.500 scale\n"},
        {"2-up landscape page count 0: Y[1] X[1]", 2, PageOrder::Z, Orientation::Landscape, 0, half,
         "51.1 0.0 translate 0.500 0.500 scale\n"},
        {"2-up landscape page count 1: Y[0] X[0]", 2, PageOrder::Z, Orientation::ReverseLandscape, 1, half,
         "51.1 306.0 translate 0.500 0.500 scale\n"},
        {"2-up, line without numbers: fit scale", 2, PageOrder::Z, Orientation::Portrait, 0, "x translate y scale\n",
         "387.2 51.1 translate 0.633 0.633 scale\n"},
        {"4-up Z", 4, PageOrder::Z, Orientation::Portrait, 0, "0 404 translate 0.48 0.48 scale\n",
         "293.8 0.0 translate 0.480 0.480 scale\n"},
        {"4-up Z position 1", 4, PageOrder::Z, Orientation::Portrait, 5, "0 404 translate 0.48 0.48 scale\n",
         "0.0 0.0 translate 0.480 0.480 scale\n"},
        {"4-up N position 1", 4, PageOrder::N, Orientation::Portrait, 1, "0 0 translate 0.48 0.48 scale\n",
         "293.8 380.2 translate 0.480 0.480 scale\n"},
        {"4-up RN position 1", 4, PageOrder::RN, Orientation::Portrait, 1, "0 0 translate 0.48 0.48 scale\n",
         "0.0 380.2 translate 0.480 0.480 scale\n"},
        {"4-up landscape: width and height swap", 4, PageOrder::Z, Orientation::Landscape, 0,
         "0 0 translate 0.48 0.48 scale\n", "380.2 0.0 translate 0.480 0.480 scale\n"},
        // 6-up: fit scale 0.367 and a horizontal offset of 46.9.
        {"6-up Z upright", 6, PageOrder::Z, Orientation::Portrait, 0, "x translate y scale\n",
         "496.4 0.0 translate 0.367 0.367 scale\n"},
        {"6-up landscape tables", 6, PageOrder::Z, Orientation::Landscape, 0, "0 0 translate 0.3 0.3 scale\n",
         "237.6 46.9 translate 0.300 0.300 scale\n"},
        {"6-up landscape RN position 3", 6, PageOrder::RN, Orientation::ReverseLandscape, 3,
         "0 0 translate 0.3 0.3 scale\n", "237.6 46.9 translate 0.300 0.300 scale\n"},
        {"9-up Z", 9, PageOrder::Z, Orientation::Portrait, 0, "0 0 translate 0.32 0.32 scale\n",
         "391.7 0.0 translate 0.320 0.320 scale\n"},
        {"16-up Z", 16, PageOrder::Z, Orientation::Portrait, 16, "0 0 translate 0.24 0.24 scale\n",
         "440.6 0.0 translate 0.240 0.240 scale\n"},
        {"16-up RZ last position", 16, PageOrder::RZ, Orientation::Portrait, 15, "0 0 translate 0.24 0.24 scale\n",
         "440.6 570.2 translate 0.240 0.240 scale\n"},
        // The numbers of the line are not trusted: fewer than four, or not finite, count as none.
        {"three numbers", 4, PageOrder::Z, Orientation::Portrait, 0, "0 0 translate 0.5 scale\n",
         "293.8 0.0 translate 0.480 0.480 scale\n"},
        {"infinite scale", 4, PageOrder::Z, Orientation::Portrait, 0, "0 0 translate inf 0.5 scale\n",
         "293.8 0.0 translate 0.480 0.480 scale\n"},
        {"nan scale", 4, PageOrder::Z, Orientation::Portrait, 0, "0 0 translate 0.5 nan scale\n",
         "293.8 0.0 translate 0.480 0.480 scale\n"},
        {"huge scale keeps the upstream line", 4, PageOrder::Z, Orientation::Portrait, 0,
         "0 0 translate 1e38 1e38 scale\n", "0 0 translate 1e38 1e38 scale\n"},
        {"3 faces: nothing", 3, PageOrder::Z, Orientation::Portrait, 0, half, ""},
        {"0 faces count as 1: nothing", 0, PageOrder::Z, Orientation::Portrait, 0, half, ""},
    };
    for (const Case& c : cases) {
        DirectJob job(false, true, true, c.faces);
        job.ctx.options.pageOrder = c.order;
        job.ctx.options.orientation = c.orientation;
        job.ctx.pageCount = c.pageCount;
        OutputSink out = OutputSink::toMemory();
        WritePS_Nup_Rotate180_with_cgpdftops(c.line.c_str(), c.line.size(), job.ctx, out);
        EXPECT_EQ(out.contents(), c.expected) << c.why;
    }
}

// Turning by 180 degrees flips the sign of both scale entries and leaves the offsets 20 30 alone.
TEST(PictwpstopsStreamed, TheFourMatrixHeadsAreTurned) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Text in front of "/mT[" is lost, as the "save" row shows, while the bytes after the matrix
    // head are copied as they are, including CR LF and a NUL. The last row needs explicit lengths
    // because of that NUL; its output is 27 bytes instead of 25, for the two added minus signs.
    const std::vector<Case> cases = {
        {"/mT[1 0 0 -1 20 30] def\n", "/mT[-1 0 0 1 20 30] def\n"},
        {"/mT[-1 0 0 1 20 30] def\n", "/mT[1 0 0 -1 20 30] def\n"},
        {"/mT[1 0 0 1 20 30] def\n", "/mT[-1 0 0 -1 20 30] def\n"},
        {"/mT[-1 0 0 -1 20 30] def\n", "/mT[1 0 0 1 20 30] def\n"},
        {"  save /mT[1 0 0 -1 0 0] def\r\n", "/mT[-1 0 0 1 0 0] def\r\n"},
        {std::string("/mT[1 0 0 1 ] def %\0tail\n", 25), std::string("/mT[-1 0 0 -1 ] def %\0tail\n", 27)},
    };
    for (const Case& c : cases) {
        DirectJob job(false, true, true);
        EXPECT_EQ(job.line(c.line, UpstreamFilter::Pictwpstops), c.expected) << c.line;
        EXPECT_EQ(job.state.bMatrixSeen, 1);
    }
}

TEST(PictwpstopsStreamed, OnlyTheFirstMatrixLineIsHandledAndOnlyWithRotation) {
    for (const bool rotate : {false, true}) {
        DirectJob job(false, rotate, true);
        const std::string first = "/mT[1 0 0 -1 0 792] def\n";
        const std::string other = "/mT[1 0 0 1 0 0] def\n";
        EXPECT_EQ(job.line("%%Page: 1 1\n", UpstreamFilter::Pictwpstops), "%%Page: 1 1\n");
        // A line without "/mT[" leaves the flag clear, so comments and setup ahead of the matrix
        // do not use up the one rewrite.
        EXPECT_EQ(job.state.bMatrixSeen, 0);
        EXPECT_EQ(job.line(first, UpstreamFilter::Pictwpstops), rotate ? "/mT[-1 0 0 1 0 792] def\n" : first);
        // This head is one of the four that can be turned, so it stays as it is only because a
        // matrix line has already gone by.
        EXPECT_EQ(job.line(other, UpstreamFilter::Pictwpstops), other);
        // A "/mT[" line without a known matrix ends the rewriting as well.
        DirectJob unknown(false, rotate, true);
        EXPECT_EQ(unknown.line("/mT[2 0 0 2 0 0] def\n", UpstreamFilter::Pictwpstops), "/mT[2 0 0 2 0 0] def\n");
        EXPECT_EQ(unknown.line(first, UpstreamFilter::Pictwpstops), first);
    }
}

// Turning "1 0 0 1" adds two bytes, and one more is kept free at the end of the buffer. Of the
// three lengths, only kLineBufferSize - 3 still fits: it grows to kLineBufferSize - 1. The other
// two must come out whole and unturned, not cut short.
TEST(PictwpstopsStreamed, ALineWhoseTurnedFormWouldNotFitPassesUnchanged) {
    // The line as the reader hands it on: at most one byte less than its buffer.
    for (const size_t length : {kLineBufferSize - 3, kLineBufferSize - 2, kLineBufferSize - 1}) {
        // The head takes 11 bytes and the line feed one, so length - 12 spaces bring the line to
        // exactly the wanted length.
        std::string line = "/mT[1 0 0 1" + std::string(length - 12, ' ') + "\n";
        ASSERT_EQ(line.size(), length);
        DirectJob job(false, true, true);
        const std::string out = job.line(line, UpstreamFilter::Pictwpstops);
        if (length + 2 <= kLineBufferSize - 1)
            EXPECT_EQ(out, "/mT[-1 0 0 -1" + line.substr(11)) << length;
        else
            EXPECT_EQ(out, line) << length;
        // A line too long to turn still counts as the first matrix, so a later one is not turned
        // in its place.
        EXPECT_EQ(job.state.bMatrixSeen, 1);
    }
    // The buffer given is never written past its end.
    char small[8];
    // The filler makes a stray byte visible. The turned line would need 15 bytes and the buffer
    // has 8, so the call must return 0 and leave the buffer as it was, without a partial result.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(detail::uTurnNupMatrix("/mT[1 0 0 1]\n", 13, small, sizeof small), 0u);
    EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, 'x'));
}

TEST(PictwpstopsSpooled, TheNupProcedureFileStartAndFinalPageAreRemoved) {
    vltest::PictwpstopsForm form;
    DirectJob job(true);
    const std::string doc = vltest::pictwpstopsDocument(form);
    const std::string out = job.lines(doc, UpstreamFilter::Pictwpstops);
    for (const char* gone : {"%%BeginFile", "lw8nup", "%%EndFile", "startNup", "finalpage"})
        EXPECT_EQ(count(out, gone), 0u) << gone;
    // Only those lines go.
    EXPECT_EQ(count(out, "\n"), count(doc, "\n") - 16);
    // The job is spooled without rotation, so the matrix line must come through unturned.
    EXPECT_EQ(count(out, "/mT[1 0 0 -1 0 0] def\n"), 1u);
    EXPECT_EQ(count(out, "%%Trailer\n%%EOF\n"), 1u);
}

TEST(PictwpstopsSpooled, SectionsOnOneLineUnendedSectionsAndLaterFinalPages) {
    struct Case {
        const char* why;
        std::string input;
        std::string expected;
    };
    // After the trailer exactly one "finalpage" line is removed: of the three in the long row, the
    // one before the trailer and the last one stay. When it shares the trailer's line, that whole
    // line goes and counts as the one, so the next stays. A procedure file that is never closed
    // swallows the rest of the job, trailer included.
    const std::vector<Case> cases = {
        {"begin and end on one line", "a\n%%BeginFile: lw8_nup-2.1 %%EndFile\nb\n", "a\nb\n"},
        {"no end: the rest of the job goes", "a\n%%BeginFile: lw8_nup-2.0\nb\n%%Trailer\n", "a\n"},
        {"other files stay", "%%BeginFile: other\nb\n%%EndFile\n", "%%BeginFile: other\nb\n%%EndFile\n"},
        {"framewidth alone stays", "/framewidth 2 def\n", "/framewidth 2 def\n"},
        {"finalpage before the trailer stays", "finalpage\n%%Trailer\nx\nfinalpage\nfinalpage\n",
         "finalpage\n%%Trailer\nx\nfinalpage\n"},
        {"finalpage on the trailer line", "%%Trailer finalpage\nfinalpage\n", "finalpage\n"},
    };
    for (const Case& c : cases) {
        // One job takes the whole input of a row, since being inside a section or past the trailer
        // has to carry over from line to line; the next row starts clean.
        DirectJob job(true);
        EXPECT_EQ(job.lines(c.input, UpstreamFilter::Pictwpstops), c.expected) << c.why;
    }
}

}  // namespace
