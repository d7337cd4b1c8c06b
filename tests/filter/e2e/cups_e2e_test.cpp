// SPDX-License-Identifier: Apache-2.0
// End to end through the real scheduler: a private cupsd with the model's PPD and the built filter
// prints documents that Ghostscript made to a file device, and the test reads the printer data.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "private_cups.hpp"
#include "render_support.hpp"
#include "test_support.hpp"

namespace {

const std::string kUel = "\x1b%-12345X";

// The tools a private scheduler needs, or the reason to skip.
#define VLQUILL_REQUIRE_PRIVATE_CUPS()                                                                       \
    do {                                                                                                     \
        if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its filters as lp"); \
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})      \
            if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");    \
    } while (false)

std::string bodyBetween(const std::string& data, const std::string& from, const std::string& to) {
    size_t begin = data.find(from);
    if (begin == std::string::npos) return "";
    begin += from.size();
    size_t end = data.find(to, begin);
    return end == std::string::npos ? "" : data.substr(begin, end - begin);
}

TEST(CupsEndToEnd, PrintsThroughPstopsAndTheFilterIntoAPjlJob) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its filters as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");

    vltest::PrivateCups cups;
    ASSERT_EQ(cups.failure(), "");
    auto errorLog = [&] { return cups.errorLog(); };
    vltest::TempDir dir;

    // The document, made by Ghostscript: three pages of text, as PostScript with DSC comments.
    const std::string document = dir.file("doc.ps");
    vltest::ProcessResult gs =
        vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                            "-sPAPERSIZE=a4", "-sOutputFile=" + document, "-c",
                            "/Helvetica findfont 24 scalefont setfont "
                            "72 700 moveto (Page one) show showpage 72 700 moveto (Page two) show showpage "
                            "72 700 moveto (Page three) show showpage"});
    ASSERT_EQ(gs.exitStatus, 0) << gs.err;

    const vltest::PrivateCups::Printed printed =
        cups.print(document, {"Duplex=DuplexTumble", "VLCollate=True", "com.apple.print.PrintSettings.PMCopies..n.=2",
                              "Offset=True", "OutputMethod=Proof", "com.apple.print.JobInfo.PMJobName=E2EReport"});
    ASSERT_EQ(printed.state, IPP_JSTATE_COMPLETED) << errorLog();
    // Three pages, each printed twice by the printer from the PJL copy count.
    EXPECT_EQ(cups.loggedPages(printed.jobId), 6) << cups.pageLog();
    const std::string& data = printed.data;
    // The PJL envelope with the header lines of the options given, in serial order.
    const std::string header = kUel +
                               "@PJL JOB\n"
                               "@PJL SET JOBNAME = \"E2EReport\"\n"
                               "@PJL SET QTY = 2\n"
                               "@PJL SET OFFSET = ON\n"
                               "@PJL SET HOLD = PROOF\n"
                               "@PJL ENTER LANGUAGE = POSTSCRIPT\n"
                               "%!PS-Adobe-3.0";
    EXPECT_EQ(data.substr(0, header.size()), header) << data.substr(0, 400) << errorLog();
    const std::string end = kUel + "@PJL EOJ\n" + kUel + "\n";
    ASSERT_GE(data.size(), end.size());
    EXPECT_EQ(data.substr(data.size() - end.size()), end);

    // The PPD's duplex choice reached the output through the customization file's PS entry.
    EXPECT_NE(data.find("%%BeginFeature: *Duplex DuplexTumble\n<</Duplex true /Tumble true>>setpagedevice\n"),
              std::string::npos);
    EXPECT_EQ(data.find("<</Duplex true/Tumble true>>setpagedevice"), std::string::npos);
    EXPECT_NE(data.find("%%Pages: 3"), std::string::npos);
    EXPECT_NE(data.find("/VLOptions /ProcSet resourcestatus {pop pop <</PclOrientation 0>> /VLOptions /ProcSet "
                        "findresource /setVLoptions get exec} if\n"),
              std::string::npos);

    // The PostScript inside renders to the three pages (the printer's own procset stubbed).
    std::string body = bodyBetween(data, "@PJL ENTER LANGUAGE = POSTSCRIPT\n", kUel + "@PJL EOJ\n");
    ASSERT_FALSE(body.empty());
    const std::string stub = "/VLOptions << /setVLoptions { pop } bind >> /ProcSet defineresource pop\n";
    vltest::writeFile(dir.file("body.ps"), stub + body);
    vltest::ProcessResult text = vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                     "-sDEVICE=txtwrite", "-sOutputFile=-", dir.file("body.ps")});
    ASSERT_EQ(text.exitStatus, 0) << text.err << text.out;
    size_t one = text.out.find("Page one");
    size_t two = text.out.find("Page two");
    size_t three = text.out.find("Page three");
    EXPECT_TRUE(one != std::string::npos && two != std::string::npos && three != std::string::npos && one < two &&
                two < three)
        << text.out;

    // A secure-print job as a user gives it: the PIN typed for the PPD's custom option, the title
    // with -t. The printer holds it under that PIN; the title becomes the job name.
    const vltest::PrivateCups::Printed secure = cups.print(
        document, {"OutputMethod=SecurePrint", "VLSecurePIN=Custom.4711", "JobNameType=LoginName"}, "Quarterly report");
    ASSERT_EQ(secure.state, IPP_JSTATE_COMPLETED) << errorLog();
    const std::string secureHeader = kUel +
                                     "@PJL JOB\n"
                                     "@PJL SET USERNAME = \"root\"\n"
                                     "@PJL SET JOBNAME = \"Quarterly report\"\n"
                                     "@PJL SET QTY = 1\n"
                                     "@PJL SET OFFSET = OFF\n"
                                     "@PJL SET HOLD = ON\n"
                                     "@PJL SET HOLDTYPE = PRIVATE\n"
                                     "@PJL SET HOLDKEY = \"4711\"\n"
                                     "@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    EXPECT_EQ(secure.data.substr(0, secureHeader.size()), secureHeader) << secure.data.substr(0, 400) << errorLog();
    EXPECT_EQ(cups.loggedPages(secure.jobId), 3) << cups.pageLog();
}

// A booklet and a poster, asked for with the options a user gives lp: the folded page order on the
// sheets' halves, and every page tiled over four framed sheets.
TEST(CupsEndToEnd, PrintsABookletAndAPosterAsAsked) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its filters as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::PrivateCups cups;
    ASSERT_EQ(cups.failure(), "");

    std::string program = "/Helvetica findfont 60 scalefont setfont";
    for (int page = 1; page <= 8; ++page) program += " 72 400 moveto (Page" + std::to_string(page) + ") show showpage";
    const std::string document = cups.file("eight.ps");
    vltest::ProcessResult gs =
        vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                            "-sPAPERSIZE=a4", "-sOutputFile=" + document, "-c", program});
    ASSERT_EQ(gs.exitStatus, 0) << gs.err;

    const vltest::PrivateCups::Printed booklet = cups.print(document, {"VLDuplex=BookletL"}, "booklet");
    ASSERT_EQ(booklet.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
    const vltest::RenderResult folded = vltest::renderPrinterData(booklet.data);
    ASSERT_TRUE(folded.ok) << folded.errors;
    ASSERT_EQ(folded.sheets.size(), 4u);
    const int sides[4][2] = {{8, 1}, {2, 7}, {6, 3}, {4, 5}};
    for (size_t side = 0; side < 4; ++side) {
        const vltest::TextSpan* first = folded.sheets[side].find("Page" + std::to_string(sides[side][0]));
        const vltest::TextSpan* second = folded.sheets[side].find("Page" + std::to_string(sides[side][1]));
        ASSERT_TRUE(first != nullptr && second != nullptr) << "side " << side << ": " << folded.sheets[side].text();
        EXPECT_GT(first->y0, second->y0) << "side " << side;
    }

    const vltest::PrivateCups::Printed poster =
        cups.print(document, {"Combination=2x2", "VLBorderLine=True", "page-ranges=1"}, "poster");
    ASSERT_EQ(poster.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
    const vltest::RenderResult tiled = vltest::renderPrinterData(poster.data);
    ASSERT_TRUE(tiled.ok) << tiled.errors;
    ASSERT_EQ(tiled.sheets.size(), 4u);
    size_t frames = 0;
    for (size_t at = poster.data.find("[2.5 2.5] 0 setdash"); at != std::string::npos;
         at = poster.data.find("[2.5 2.5] 0 setdash", at + 1))
        ++frames;
    EXPECT_EQ(frames, 4u);
    // The label stands in the lower left quarter: only the third sheet shows it, twice as large.
    for (size_t sheet = 0; sheet < 4; ++sheet) {
        const vltest::TextSpan* label = tiled.sheets[sheet].find("Page1");
        const bool onSheet =
            label != nullptr && label->x0 >= 0 && label->x0 <= 595 && label->y0 >= 0 && label->y0 <= 842;
        EXPECT_EQ(onSheet, sheet == 2) << "sheet " << sheet << ": " << tiled.sheets[sheet].text();
        if (sheet == 2 && label != nullptr) {
            EXPECT_NEAR(label->size, 60 * 2 * 595.0 / 619, 3.0);
        }
    }
}

// A job with a printed front cover from its own tray, blank interleave sheets and a blank back
// cover, asked for as a user would: through pstops, the N-up pass puts the first page on the
// cover tray, every body sheet is followed by a blank interleave sheet, and the back cover ends
// the job.
TEST(CupsEndToEnd, PrintsCoversAndInterleaveSheetsAsAUserAsksForThem) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its filters as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::PrivateCups cups;
    ASSERT_EQ(cups.failure(), "");

    const std::string document = cups.file("labelled.ps");
    vltest::writeFile(document, vltest::labelledDocument(3));
    const vltest::PrivateCups::Printed printed = cups.print(
        document,
        {"FrontCoverPage=True", "FrontCoverOption=PrintedSingle", "FrontCoverTray=Tray2", "OHPInterleave=True",
         "OHPInterOption=BlankPrinter", "OHPOpTray=Manual", "BackCoverPage=True", "BackCoverOption=BlankPrinter"},
        "covers");
    ASSERT_EQ(printed.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
    const std::string& data = printed.data;
    // The cover's tray (Tray2 is the printer's position 0), the interleave sheets' manual feed.
    EXPECT_NE(data.find("/MediaPosition 0>>setpagedevice\n"), std::string::npos);
    EXPECT_NE(data.find("<</ManualFeed true /MediaPosition 3>>setpagedevice\n"), std::string::npos);

    const vltest::RenderResult rendered = vltest::renderPrinterData(data);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    std::vector<std::string> sheets;
    for (const vltest::RenderedSheet& sheet : rendered.sheets) sheets.push_back(sheet.text());
    EXPECT_EQ(sheets, (std::vector<std::string>{"P1", "P2", "", "P3", "", ""}));
}

// What a user leaves out is the queue's default, and an administrator's defaults set with lpadmin
// count; lp -n is the one copy count the printer gets, collated or not as the job says, and the
// page log counts every copy.
TEST(CupsEndToEnd, QueueDefaultsAndCopiesAsUsersAndAdministratorsSetThem) {
    VLQUILL_REQUIRE_PRIVATE_CUPS();
    vltest::PrivateCups cups;
    ASSERT_EQ(cups.failure(), "");
    const std::string document = cups.file("labelled.ps");
    vltest::writeFile(document, vltest::labelledDocument(3));
    using Sheets = std::vector<std::string>;

    // The switch alone: a cover of the PPD's default kind, a blank sheet.
    const vltest::PrivateCups::Printed cover = cups.print(document, {"FrontCoverPage=True"}, "cover");
    ASSERT_EQ(cover.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
    EXPECT_EQ(vltest::sheetTexts(cover.data), (Sheets{"", "P1", "P2", "P3"}));

    // The same document as PDF, which reaches the filter through pdftopdf and pdftops.
    const std::string pdf = cups.file("labelled.pdf");
    const vltest::ProcessResult made = vltest::runProcess(
        {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, document});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    struct CopyCase {
        std::string file;
        int copies;
        std::vector<std::string> options;
        std::string line;  // the PJL copy count
        int logged;        // the page log's total
    };
    const CopyCase copyCases[] = {
        {document, 3, {}, "@PJL SET QTY = 3\n", 9},
        {pdf, 3, {}, "@PJL SET QTY = 3\n", 9},
        {document, 2, {"Collate=False"}, "@PJL SET COPIES = 2\n", 6},
        // The standard count wins over the dialog's key.
        {document, 2, {"com.apple.print.PrintSettings.PMCopies..n.=3"}, "@PJL SET QTY = 2\n", 6},
    };
    for (const CopyCase& c : copyCases) {
        const vltest::PrivateCups::Printed printed = cups.print(c.file, c.options, "copies", c.copies);
        ASSERT_EQ(printed.state, IPP_JSTATE_COMPLETED) << c.line << cups.errorLog();
        EXPECT_NE(printed.data.find(c.line), std::string::npos) << c.line << printed.data.substr(0, 300);
        // The interpreter is not asked for the copies as well, and pstops did not repeat the pages.
        EXPECT_EQ(printed.data.find("*NumCopies"), std::string::npos) << c.line;
        EXPECT_EQ(printed.data.find("/NumCopies exch def"), std::string::npos) << c.line;
        EXPECT_EQ(vltest::sheetTexts(printed.data), (Sheets{"P1", "P2", "P3"})) << c.line;
        EXPECT_EQ(cups.loggedPages(printed.jobId), c.logged) << c.line << cups.pageLog();
    }

    // An administrator makes printed interleave sheets the queue's default.
    const vltest::ProcessResult admin = cups.lpadmin({"-o", "OHPInterOption-default=PrintedSingle"});
    ASSERT_EQ(admin.exitStatus, 0) << admin.err;
    const vltest::PrivateCups::Printed interleaved = cups.print(document, {"OHPInterleave=True"}, "interleave");
    ASSERT_EQ(interleaved.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
    EXPECT_EQ(vltest::sheetTexts(interleaved.data), (Sheets{"P1", "P1", "P2", "P2", "P3", "P3"}));
}

// An IPP client sees the trays, the booklet and jog-offset finishings and the PIN field, and a
// job that asks for a tray through media-col, a booklet through finishings and a PIN through
// job-password gets them.
TEST(CupsEndToEnd, IppClientsReachTheTrayTheBookletAndTheSecurePrintPin) {
    VLQUILL_REQUIRE_PRIVATE_CUPS();
    if (::access("/usr/bin/ipptool", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("ipptool (cups-ipp-utils) is not installed");
    vltest::PrivateCups cups;
    ASSERT_EQ(cups.failure(), "");

    const vltest::PrivateCups::IppRun attributes = cups.ipptool(R"({
	NAME "The standard attributes the queue supports"
	OPERATION Get-Printer-Attributes
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR language attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR keyword requested-attributes media-source-supported,media-type-supported,finishings-supported,job-password-supported,job-password-encryption-supported
	STATUS successful-ok
	DISPLAY media-source-supported
	DISPLAY media-type-supported
	DISPLAY finishings-supported
	DISPLAY job-password-supported
	DISPLAY job-password-encryption-supported
}
)");
    ASSERT_EQ(attributes.tool.exitStatus, 0) << attributes.tool.out << attributes.tool.err;
    for (const char* line : {
             "media-source-supported (1setOf keyword) = auto,tray-1,tray-2,tray-3,tray-4,tray-5,manual\n",
             "media-type-supported (1setOf keyword) = stationery,stationery-recycled,stationery-lightweight,"
             "stationery-heavyweight,labels,envelope,transparency\n",
             "finishings-supported (1setOf enum) = none,jog-offset,booklet-maker\n",
             "job-password-supported (integer) = 8\n",
             "job-password-encryption-supported (keyword) = none\n",
         })
        EXPECT_NE(attributes.tool.out.find(line), std::string::npos) << line << attributes.tool.out;

    const std::string document = cups.file("four.ps");
    vltest::writeFile(document, vltest::labelledDocument(4));
    const vltest::PrivateCups::IppRun job = cups.ipptool(R"({
	NAME "A booklet from tray 2, held under a PIN"
	OPERATION Print-Job
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR language attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR name requesting-user-name $user
	ATTR mimeMediaType document-format application/postscript
	ATTR octetString job-password 1234
	ATTR keyword job-password-encryption none
	GROUP job-attributes-tag
	ATTR enum finishings 13
	ATTR collection media-col {
		MEMBER keyword media-source tray-2
		MEMBER keyword media-type stationery-heavyweight
	}
	FILE $filename
	STATUS successful-ok
	EXPECT job-id
}
)",
                                                         document);
    ASSERT_EQ(job.tool.exitStatus, 0) << job.tool.out << job.tool.err;
    ASSERT_EQ(job.printed.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
    const std::string& data = job.printed.data;
    EXPECT_NE(data.find("@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = \"1234\"\n"),
              std::string::npos)
        << data.substr(0, 400);
    // Tray 2 is the printer's input position 0; thick paper; both sides, turned on the short edge.
    EXPECT_NE(data.find("%%BeginFeature: *InputSlot Tray2\n<</ManualFeed false /MediaPosition 0>>setpagedevice\n"),
              std::string::npos);
    EXPECT_NE(data.find("<</MediaType (thick)>>setpagedevice"), std::string::npos);
    EXPECT_NE(data.find("<</Duplex true /Tumble true>>setpagedevice"), std::string::npos);
    const vltest::RenderResult booklet = vltest::renderPrinterData(data);
    ASSERT_TRUE(booklet.ok) << booklet.errors;
    ASSERT_EQ(booklet.sheets.size(), 2u);
    const int sides[2][2] = {{4, 1}, {2, 3}};
    for (size_t side = 0; side < 2; ++side) {
        const vltest::TextSpan* first = booklet.sheets[side].find("P" + std::to_string(sides[side][0]));
        const vltest::TextSpan* second = booklet.sheets[side].find("P" + std::to_string(sides[side][1]));
        ASSERT_TRUE(first != nullptr && second != nullptr) << "side " << side << ": " << booklet.sheets[side].text();
    }
}

// CUPS 2.4 stops a job whose filter exits with status 1 (processing-stopped,
// job-completed-with-errors, whatever the printer-error-policy: that policy is for backends) and
// goes on with the next job. A refused secure-print job ends so, its reason shown by lpstat -l,
// and the job after it prints, under every error policy.
TEST(CupsEndToEnd, ARefusedJobEndsWithItsReasonAndTheNextJobPrints) {
    VLQUILL_REQUIRE_PRIVATE_CUPS();
    vltest::PrivateCups cups;
    ASSERT_EQ(cups.failure(), "");
    const std::string document = cups.file("one.ps");
    vltest::writeFile(document, vltest::labelledDocument(1));
    const std::string reason =
        "secure print needs a PIN of 4 to 8 digits (no VLSecurePIN given, for example -o VLSecurePIN=Custom.1234); "
        "the job is not printed.";
    for (const char* policy : {"stop-printer", "abort-job", "retry-job", "retry-current-job"}) {
        SCOPED_TRACE(policy);
        const vltest::ProcessResult admin = cups.lpadmin({"-o", std::string("printer-error-policy=") + policy});
        ASSERT_EQ(admin.exitStatus, 0) << admin.err;
        // The scheduler shows the filter's reason as the job's status. On a loaded machine it now
        // and then takes the filter's exit before its last line (and shows "Filter failed"), or
        // gets that line joined to one that pstops wrote in two pieces: a refused job is sent
        // again, at most three times, until one shows its reason.
        bool shown = false;
        std::string entry;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            const vltest::PrivateCups::Printed refused = cups.print(document, {"OutputMethod=SecurePrint"}, "refused");
            EXPECT_EQ(refused.state, IPP_JSTATE_STOPPED) << cups.errorLog();
            EXPECT_EQ(refused.data, "");
            const std::string listing = cups.lpstat({"-l", "-o"});
            const std::string job = "VL540-" + std::to_string(refused.jobId) + " ";
            const size_t at = listing.find(job);
            ASSERT_NE(at, std::string::npos) << listing;
            entry = listing.substr(at, listing.find("\nVL540-", at + 1) - at);
            EXPECT_NE(entry.find("Alerts: job-completed-with-errors"), std::string::npos) << entry;
            shown = entry.find("Status: " + reason) != std::string::npos;
        }
        EXPECT_TRUE(shown) << entry;

        const vltest::PrivateCups::Printed next = cups.print(document, {}, "next");
        EXPECT_EQ(next.state, IPP_JSTATE_COMPLETED) << cups.errorLog();
        EXPECT_EQ(vltest::sheetTexts(next.data), (std::vector<std::string>{"P1"}));
        // The queue was never stopped (the scheduler may still be finishing the job it printed).
        const std::string printer = cups.lpstat({"-p"});
        EXPECT_EQ(printer.find("disabled"), std::string::npos) << printer;
    }
}

}  // namespace
