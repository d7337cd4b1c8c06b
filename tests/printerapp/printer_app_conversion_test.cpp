// SPDX-License-Identifier: Apache-2.0
// How the Printer Application converts documents: landscape, mixed and rotated PDF pages laid
// out as cupsd's chain lays them out, a landscape turn made once, copies made once for every
// format, a document that does not convert leaving the device untouched, and PostScript from a
// client reaching the printer with its own code. The real server, jobs over IPP, the print data
// from the device rendered with Ghostscript.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "appsocket_listener.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;

#define START_SERVER(server)                                                                        \
    ASSERT_EQ((server).failure(), "");                                                              \
    if (::access("/usr/bin/gs", X_OK) != 0 || ::access("/usr/lib/cups/filter/pdftopdf", X_OK) != 0) \
    VLQUILL_SKIP_OR_FAIL("Ghostscript or cups-filters is not installed")

// One page of a test document: its label and its size in points.
struct Page {
    std::string label;
    int width = 595;
    int height = 842;
};

// A DSC document of labelled pages of their own sizes (each page sets its size, as a landscape
// page made by a word processor does).
std::string sizedDocument(const std::vector<Page>& pages) {
    std::string doc = "%!PS-Adobe-3.0\n%%Creator: vltest\n%%Pages: " + std::to_string(pages.size()) +
                      "\n%%EndComments\n%%BeginProlog\n"
                      "/L { /Helvetica findfont 100 scalefont setfont 72 300 moveto show } bind def\n"
                      "%%EndProlog\n";
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        doc += "%%Page: " + n + " " + n + "\n<< /PageSize [" + std::to_string(pages[i].width) + " " +
               std::to_string(pages[i].height) + "] >> setpagedevice\n(" + pages[i].label + ") L showpage\n";
    }
    return doc + "%%EOF\n";
}

// The same PDF with /Rotate 90 on every page.
std::string rotatedPdf(const vltest::TempDir& dir, const std::string& pdf) {
    const std::string rotated = dir.file("rotated.pdf");
    vltest::writeFile(rotated, std::regex_replace(vltest::readFile(pdf), std::regex("/Type /Page\\b(?!s)"),
                                                  "/Type /Page /Rotate 90"));
    return rotated;
}

// The copy count the PJL header asks the printer for (QTY collated, COPIES not); 0 when none.
int pjlCopies(const std::string& data) {
    std::smatch match;
    if (std::regex_search(data, match, std::regex("@PJL SET (QTY|COPIES) = ([0-9]+)\n")))
        return std::stoi(match[2].str());
    return 0;
}

ipp_attribute_t* addInteger(ipp_t* request, const char* name, int value) {
    return ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, name, value);
}

// Pages of both orientations and pages turned by /Rotate fill the sheets of number-up as they
// come: no sheet blank, every page once, in order. (Ghostscript's ps2write before pstops lost
// landscape pages there: blank sheets.)
TEST(PrinterAppConversion, LandscapeMixedAndRotatedPdfPagesFillTheirNumberUpSheets) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::vector<Page> portrait = {{"P1"}, {"P2"}, {"P3"}, {"P4"}};
    const std::vector<Page> landscape = {{"L1", 842, 595}, {"L2", 842, 595}, {"L3", 842, 595}, {"L4", 842, 595}};
    const std::vector<Page> mixed = {{"P1"}, {"P2"}, {"L1", 842, 595}, {"L2", 842, 595}, {"P3"}, {"P4"}};
    const std::string portraitPdf =
        vltest::ghostscriptConvert(dir, sizedDocument(portrait), "pdfwrite", "portrait.pdf");
    const std::string landscapePdf =
        vltest::ghostscriptConvert(dir, sizedDocument(landscape), "pdfwrite", "landscape.pdf");
    const std::string mixedPdf = vltest::ghostscriptConvert(dir, sizedDocument(mixed), "pdfwrite", "mixed.pdf");
    const std::string rotated = rotatedPdf(dir, portraitPdf);
    const struct {
        const char* name;
        std::string pdf;
        int numberUp;
        std::vector<std::string> sheets;
    } cases[] = {
        {"landscape-2up", landscapePdf, 2, {"L1 L2", "L3 L4"}},  {"landscape-4up", landscapePdf, 4, {"L1 L2 L3 L4"}},
        {"mixed-2up", mixedPdf, 2, {"P1 P2", "L1 L2", "P3 P4"}}, {"mixed-4up", mixedPdf, 4, {"P1 P2 L1 L2", "P3 P4"}},
        {"rotated-2up", rotated, 2, {"P1 P2", "P3 P4"}},         {"rotated-4up", rotated, 4, {"P1 P2 P3 P4"}},
    };
    for (const auto& c : cases) {
        const int job = server.printJob(c.pdf, "application/pdf", c.name,
                                        [&](ipp_t* request) { addInteger(request, "number-up", c.numberUp); });
        ASSERT_GT(job, 0) << c.name;
        const vltest::JobOutcome outcome = server.waitForJob(job);
        ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << c.name << ": " << outcome.message;
        const vltest::RenderResult rendered = vltest::renderPrinterData(server.printed(c.name));
        EXPECT_TRUE(rendered.ok) << c.name << ": " << rendered.errors;
        EXPECT_EQ(vltest::sheetTexts(rendered), c.sheets) << c.name;
        // Each sheet's pages are drawn at one size, within the sheet.
        for (const vltest::RenderedSheet& sheet : rendered.sheets)
            for (const vltest::TextSpan& span : sheet.spans) {
                EXPECT_NEAR(span.size, sheet.spans.front().size, 0.5) << c.name << ": " << span.text;
                EXPECT_TRUE(span.x0 >= 0 && span.x0 <= 595 && span.y0 >= 0 && span.y0 <= 842)
                    << c.name << ": " << span.text << " at " << span.x0 << "," << span.y0;
            }
    }
}

// A landscape turn (orientation-requested 4 and 5) turns every page the same way, once (as
// pdftopdf or pstops turn it: pdftopdf then fits the turned page to the portrait sheet), and
// keeps it on the sheet, for PDF and PostScript alike. (The chain through ps2write turned each
// page 90 degrees further than the one before.)
TEST(PrinterAppConversion, LandscapeOrientationTurnsEveryPageOnce) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(4));
    const std::string pdf = vltest::ghostscriptConvert(dir, vltest::labelledDocument(4), "pdfwrite", "doc.pdf");
    for (const auto& [file, format] : {std::pair{pdf, "application/pdf"}, std::pair{ps, "application/postscript"}})
        for (const int orientation : {4, 5}) {
            const std::string name = std::string(format == std::string("application/pdf") ? "pdf" : "ps") + "-" +
                                     std::to_string(orientation);
            const int job = server.printJob(file, format, name, [&](ipp_t* request) {
                ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested", orientation);
            });
            ASSERT_GT(job, 0) << name;
            const vltest::JobOutcome outcome = server.waitForJob(job);
            ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << name << ": " << outcome.message;
            const vltest::RenderResult rendered = vltest::renderPrinterData(server.printed(name));
            ASSERT_TRUE(rendered.ok) << name << ": " << rendered.errors;
            ASSERT_EQ(vltest::sheetTexts(rendered), (std::vector<std::string>{"P1", "P2", "P3", "P4"})) << name;
            const vltest::TextSpan& first = rendered.sheets.front().spans.front();
            for (const vltest::RenderedSheet& sheet : rendered.sheets) {
                const vltest::TextSpan& label = sheet.spans.front();
                EXPECT_EQ(label.direction(), first.direction()) << name << ": " << label.text;
                EXPECT_NEAR(label.x0, first.x0, 1) << name << ": " << label.text;
                EXPECT_NEAR(label.y0, first.y0, 1) << name << ": " << label.text;
                for (const double v : {label.x0, label.x1}) EXPECT_TRUE(v >= 0 && v <= 595) << name << ": " << v;
                for (const double v : {label.y0, label.y1}) EXPECT_TRUE(v >= 0 && v <= 842) << name << ": " << v;
            }
        }
}

// An A3 page on the A4 sheet: shrunk to fit unless the job asks for print-scaling none, as
// pdftopdf fits it on a CUPS queue.
TEST(PrinterAppConversion, PrintScalingReachesThePageFitting) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string pdf = vltest::ghostscriptConvert(dir, sizedDocument({{"A3", 842, 1191}}), "pdfwrite", "a3.pdf");
    const struct {
        const char* scaling;  // empty: the job does not say
        bool shrunk;
    } cases[] = {{"", true}, {"fit", true}, {"none", false}};
    for (const auto& c : cases) {
        const std::string name = std::string("a3-") + (c.scaling[0] != '\0' ? c.scaling : "default");
        const int job = server.printJob(pdf, "application/pdf", name, [&](ipp_t* request) {
            if (c.scaling[0] != '\0')
                ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, c.scaling);
        });
        ASSERT_GT(job, 0) << name;
        const vltest::JobOutcome outcome = server.waitForJob(job);
        ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << name << ": " << outcome.message;
        const vltest::RenderResult rendered = vltest::renderPrinterData(server.printed(name));
        ASSERT_EQ(vltest::sheetTexts(rendered), std::vector<std::string>{"A3"}) << name;
        const double size = rendered.sheets.front().spans.front().size;
        if (c.shrunk)
            EXPECT_NEAR(size, 100 * 595.0 / 842, 3) << name;
        else
            EXPECT_NEAR(size, 100, 0.5) << name;
    }
}

// Copies are made once, by the printer: the sheets of the print data times the PJL copy count
// are the copies asked, for every format the server takes. (A PNG with copies 2 printed two
// pages with QTY = 2.)
TEST(PrinterAppConversion, CopiesAreMadeOnceForEveryFormat) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string document = vltest::labelledDocument(1);
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, document);
    const struct {
        const char* name;
        std::string file;
        const char* format;
        int copies;
        bool collate;
    } cases[] = {
        {"copies-pdf", vltest::ghostscriptConvert(dir, document, "pdfwrite", "doc.pdf"), "application/pdf", 2, true},
        {"copies-pdf-uncollated", vltest::ghostscriptConvert(dir, document, "pdfwrite", "doc.pdf"), "application/pdf",
         3, false},
        {"copies-ps", ps, "application/postscript", 2, true},
        {"copies-ps-uncollated", ps, "application/postscript", 3, false},
        {"copies-png", vltest::ghostscriptConvert(dir, document, "pnggray", "page.png", {"-r50"}), "image/png", 2,
         true},
        {"copies-png-3", vltest::ghostscriptConvert(dir, document, "pnggray", "page.png", {"-r50"}), "image/png", 3,
         true},
        {"copies-jpeg", vltest::ghostscriptConvert(dir, document, "jpeggray", "page.jpg", {"-r50"}), "image/jpeg", 2,
         true},
        {"copies-pwg",
         vltest::ghostscriptConvert(dir, document, "pwgraster", "page.pwg", {"-r100", "-dcupsColorSpace=18"}),
         "image/pwg-raster", 2, true},
    };
    for (const auto& c : cases) {
        const int job = server.printJob(c.file, c.format, c.name, [&](ipp_t* request) {
            addInteger(request, "copies", c.copies);
            ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "multiple-document-handling", nullptr,
                         c.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
        });
        ASSERT_GT(job, 0) << c.name;
        const vltest::JobOutcome outcome = server.waitForJob(job);
        ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << c.name << ": " << outcome.message;
        const std::string data = server.printed(c.name);
        const vltest::RenderResult rendered = vltest::renderPrinterData(data);
        EXPECT_TRUE(rendered.ok) << c.name << ": " << rendered.errors;
        EXPECT_EQ(rendered.sheets.size() * static_cast<size_t>(pjlCopies(data)), static_cast<size_t>(c.copies))
            << c.name << ": " << rendered.sheets.size() << " sheets, PJL count " << pjlCopies(data);
        EXPECT_NE(data.find(c.collate ? "@PJL SET QTY = " : "@PJL SET COPIES = "), std::string::npos)
            << c.name << ": " << data.substr(0, 400);
        // Nor does the interpreter get a count of its own (pstops's feature code for it).
        EXPECT_EQ(data.find("*NumCopies"), std::string::npos) << c.name;
        EXPECT_EQ(data.find("/NumCopies exch def"), std::string::npos) << c.name;
    }
}

// A PDF that cannot be read ends the job aborted with pdftopdf's reason, and the device sees
// nothing: no PJL job, no blank page; a folder device makes no file, a socket device gets no byte.
TEST(PrinterAppConversion, ADocumentThatDoesNotConvertLeavesTheDeviceUntouched) {
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    vltest::TempDir dir;
    // Cut at its half, a 40-page PDF is beyond repair for the qpdf of Debian 12 and 13 alike (13's
    // rebuilds a short PDF cut there, and then prints it, as a CUPS queue does).
    const std::string pdf =
        vltest::readFile(vltest::ghostscriptConvert(dir, vltest::labelledDocument(40), "pdfwrite", "whole.pdf"));
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"corrupt", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nthis is no PDF at all\n"},
        {"truncated", pdf.substr(0, pdf.size() / 2)},
        {"cut-at-the-start", pdf.substr(0, 200)},
    };
    for (const std::string& uri : {std::string(), printer.uri()}) {
        PrinterAppServer server(uri);
        START_SERVER(server);
        for (const auto& c : cases) {
            const std::string file = dir.file(c.name);
            vltest::writeFile(file, c.document);
            const int job = server.printJob(file, "application/pdf", c.name);
            ASSERT_GT(job, 0) << c.name;
            const vltest::JobOutcome outcome = server.waitForJob(job);
            EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED) << c.name << ": " << outcome.message;
            // "The document could not be read: " and what pdftopdf said.
            EXPECT_NE(outcome.message.find("could not be read: "), std::string::npos)
                << c.name << ": " << outcome.message;
            EXPECT_GT(outcome.message.size(), std::string("The document could not be read: ").size() + 10)
                << c.name << ": " << outcome.message;
            EXPECT_NE(outcome.reasons.find("document-format-error"), std::string::npos) << c.name;
            if (uri.empty()) {
                EXPECT_FALSE(std::filesystem::exists(server.outDir() + "/" + c.name + ".prn"))
                    << c.name << ": the device made a file";
            }
        }
        // Nor does a job refused for its settings, before any program runs.
        const std::string ps = dir.file("refused.ps");
        vltest::writeFile(ps, vltest::labelledDocument(1));
        const int refused = server.printJob(ps, "application/postscript", "refused",
                                            [](ipp_t* request) { addInteger(request, "number-up", 3); });
        ASSERT_GT(refused, 0);
        EXPECT_EQ(server.waitForJob(refused).state, IPP_JSTATE_ABORTED);
        if (uri.empty()) {
            EXPECT_FALSE(std::filesystem::exists(server.outDir() + "/refused.prn")) << "the device made a file";
        }
        // The next job prints whole after them (on the socket: the only bytes it ever got).
        EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();
        if (!uri.empty()) {
            EXPECT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                        std::chrono::seconds(10)));
            const std::string received = printer.received();
            EXPECT_EQ(received.find("@PJL JOB"), received.rfind("@PJL JOB")) << "more than one PJL job arrived";
            EXPECT_NE(received.find("still-serving"), std::string::npos);
        }
    }
}

// DSC PostScript from a client goes to pstops and the filter as it came: its own device code
// (here a setup procedure and a feature) reaches the printer, and no interpreter runs it first.
// PostScript without DSC pages is made PDF first and laid out all the same.
TEST(PrinterAppConversion, PostScriptKeepsItsOwnDeviceCode) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    std::string document = vltest::labelledDocument(2, "vltest device code");
    const std::string deviceCode =
        "%%BeginFeature: *VLTestTray Upper\nuserdict /VLTestDeviceCode 42 put\n%%EndFeature\n";
    document.replace(document.find("%%EndSetup\n"), 0, deviceCode);
    const std::string ps = dir.file("device-code.ps");
    vltest::writeFile(ps, document);
    const int job = server.printJob(ps, "application/postscript", "device-code");
    ASSERT_GT(job, 0);
    ASSERT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED);
    const std::string data = server.printed("device-code");
    EXPECT_NE(data.find(deviceCode), std::string::npos) << data.substr(0, 2000);
    EXPECT_NE(data.find("%%Creator: vltest device code\n"), std::string::npos);
    EXPECT_EQ(data.find("Ghostscript"), std::string::npos) << "the document was interpreted before the printer";
    EXPECT_EQ(vltest::sheetTexts(vltest::renderPrinterData(data)), (std::vector<std::string>{"P1", "P2"}));

    // Without DSC: two pages, two up on one sheet.
    const std::string plain = dir.file("plain.ps");
    vltest::writeFile(plain,
                      "%!PS\n/Helvetica findfont 100 scalefont setfont\n72 400 moveto (N1) show showpage\n"
                      "72 400 moveto (N2) show showpage\n");
    const int plainJob = server.printJob(plain, "application/postscript", "plain",
                                         [](ipp_t* request) { addInteger(request, "number-up", 2); });
    ASSERT_GT(plainJob, 0);
    const vltest::JobOutcome outcome = server.waitForJob(plainJob);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message;
    EXPECT_EQ(vltest::sheetTexts(vltest::renderPrinterData(server.printed("plain"))),
              (std::vector<std::string>{"N1 N2"}));
}

}  // namespace
