// SPDX-License-Identifier: Apache-2.0
// The driver's features chosen per job, as a desktop user chooses them: a private cupsd adds the
// Printer Application as a driverless queue (lpadmin -m everywhere), lpoptions -l shows the
// options CUPS made from the printer's attributes, and lp prints with them; the printer's data
// arrives at a loopback AppSocket listener and is rendered with Ghostscript, sheet by sheet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "appsocket_listener.hpp"
#include "driverless_cups.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

// The largest size at which label is drawn on the side, 0 when it is not.
double labelSize(const vltest::RenderedSheet& side, const std::string& label) {
    double size = 0;
    for (const vltest::TextSpan& span : side.spans)
        if (span.text.find(label) != std::string::npos) size = std::max(size, span.size);
    return size;
}

// The texts of the sides with their sizes, for messages.
std::string sidesText(const std::vector<vltest::RenderedSheet>& sides) {
    std::string text;
    for (size_t i = 0; i < sides.size(); ++i) {
        text += "[" + std::to_string(i + 1) + "]";
        for (const vltest::TextSpan& span : sides[i].spans)
            text += " " + span.text + "(" + std::to_string(static_cast<int>(span.size)) + ")";
        text += "\n";
    }
    return text;
}

// The choice of a line of lpoptions -l that is a template's keyword, or the PPD keyword CUPS
// makes of it (CUPS 2.4.11 and Debian's 2.4: "CoverFrontPrinted" for "cover-front-printed"); empty when
// the line has neither.
std::string offeredChoice(const std::string& line, const std::string& keyword) {
    std::string ppd;
    bool capital = true;
    for (char c : keyword) {
        if (c == '-') {
            capital = true;
            continue;
        }
        ppd += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    for (const std::string& choice : {keyword, ppd})
        for (const std::string& shown : {" " + choice, " *" + choice})
            if (const size_t at = line.find(shown + " "); at != std::string::npos || line.ends_with(shown))
                return choice;
    return {};
}

// One booklet sheet of four pages, laid out once: pages 4 and 1 on its front, 2 and 3 on its back,
// each in a half of the sheet's printable area, its label at about 48 points (laid out twice, by
// the desktop's filters and by the printer, it would be about 32).
void expectOneBookletSheet(const std::vector<vltest::RenderedSheet>& sides) {
    ASSERT_EQ(sides.size(), 2u) << sidesText(sides);
    for (const auto& [side, label] : {std::pair{0, "P4"}, {0, "P1"}, {1, "P2"}, {1, "P3"}})
        EXPECT_GT(labelSize(sides[static_cast<size_t>(side)], label), 40) << label << "\n" << sidesText(sides);
}

struct FeatureCase {
    const char* name;
    std::vector<std::string> options;  // lp's -o options
    const char* finishingTemplate;     // a cupsFinishingTemplate choice, by its keyword; empty for none
    int pages;                         // of the labelled document
    const char* deviceCommand;         // in the printer's data; empty for none
    std::function<void(const std::vector<vltest::RenderedSheet>&)> check;
};

// Pages are labelled "P1", "P2", ... in 100-point type; a page alone on an A4 side shows its
// label at that size, a quarter-sheet page (4-up) at half or less.
const FeatureCase kCases[] = {
    {"booklet from the Booklet option (finishings booklet-maker)",
     {"Booklet=True", "sides=two-sided-long-edge"},
     "",
     4,
     "",
     [](const std::vector<vltest::RenderedSheet>& sides) { expectOneBookletSheet(sides); }},
    {"booklet from finishings=13",
     {"finishings=13", "sides=two-sided-long-edge"},
     "",
     4,
     "",
     [](const std::vector<vltest::RenderedSheet>& sides) { expectOneBookletSheet(sides); }},
    {"booklet from the finishing template",
     {"sides=two-sided-long-edge"},
     "booklet-maker",
     4,
     "",
     [](const std::vector<vltest::RenderedSheet>& sides) { expectOneBookletSheet(sides); }},
    {"printed front cover from its tray",
     {},
     "cover-front-printed",
     3,
     "/MediaPosition 0",  // tray 2, the printer's front cover tray
     [](const std::vector<vltest::RenderedSheet>& sides) {
         ASSERT_EQ(sides.size(), 3u) << sidesText(sides);
         for (int page = 1; page <= 3; ++page)
             EXPECT_GE(labelSize(sides[static_cast<size_t>(page - 1)], "P" + std::to_string(page)), 90)
                 << sidesText(sides);
     }},
    {"2x2 poster",
     {},
     "poster-2x2",
     1,
     "",
     [](const std::vector<vltest::RenderedSheet>& sides) {
         // Four tiles, the page twice its size over them.
         ASSERT_EQ(sides.size(), 4u) << sidesText(sides);
         double largest = 0;
         for (const vltest::RenderedSheet& side : sides) largest = std::max(largest, labelSize(side, "P1"));
         EXPECT_GE(largest, 180) << sidesText(sides);
     }},
    {"blank interleave sheets",
     {},
     "interleave-blank",
     2,
     "/MediaPosition 1",  // tray 3, the printer's interleave sheet tray
     [](const std::vector<vltest::RenderedSheet>& sides) {
         ASSERT_EQ(sides.size(), 4u) << sidesText(sides);
         EXPECT_GE(labelSize(sides[0], "P1"), 90) << sidesText(sides);
         EXPECT_EQ(sides[1].text(), "") << sidesText(sides);
         EXPECT_GE(labelSize(sides[2], "P2"), 90) << sidesText(sides);
         EXPECT_EQ(sides[3].text(), "") << sidesText(sides);
     }},
    {"4-up with a blank cover",
     {"number-up=4"},
     "cover-front-blank",
     8,
     "/MediaPosition 0",
     [](const std::vector<vltest::RenderedSheet>& sides) {
         ASSERT_EQ(sides.size(), 3u) << sidesText(sides);
         EXPECT_EQ(sides[0].text(), "") << sidesText(sides);
         for (int sheet = 0; sheet < 2; ++sheet) {
             for (int page = 1; page <= 4; ++page) {
                 const std::string label = "P" + std::to_string(sheet * 4 + page);
                 const double size = labelSize(sides[static_cast<size_t>(sheet) + 1], label);
                 EXPECT_TRUE(size > 0 && size < 60) << label << " in a quarter of sheet " << sheet + 1 << "\n"
                                                    << sidesText(sides);
             }
         }
     }},
};

TEST(PrinterAppDriverless, EveryFeatureIsAnOptionOfTheQueueAndPrintsPerJob) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its backends as lp");
    for (const char* tool :
         {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/lpoptions", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    vltest::PrinterAppServer app(printer.uri());
    ASSERT_EQ(app.failure(), "");
    // The trays that hold cover paper are the printer's settings; the job asks for the cover.
    ASSERT_TRUE(app.setPrinterDefaults(
        {{"vellora-cover-front-source-default", "tray-2"}, {"vellora-interleave-source-default", "tray-3"}}));
    // The lists PAPPL makes itself hold what the driver adds, once each.
    const std::string lists = app.printerAttributes(
        {"finishings-supported", "finishing-template-supported", "job-creation-attributes-supported"});
    for (const char* value :
         {"finishings-supported=none,booklet-maker\n", "finishing-template-supported=none,booklet-maker,",
          ",poster-2x2,", ",finishings,finishings-col,", ",cover-front,", ",number-up,"})
        EXPECT_NE(lists.find(value), std::string::npos) << value << " in\n" << lists;
    vltest::DriverlessCups cups;
    ASSERT_TRUE(cups.up()) << cups.errorLog();
    const vltest::ProcessResult admin = vltest::runProcess(
        {"/usr/sbin/lpadmin", "-h", cups.socket(), "-p", "VL540", "-E", "-v", app.printerUri(), "-m", "everywhere"});
    ASSERT_EQ(admin.exitStatus, 0) << admin.err << cups.errorLog();

    // What a user is offered: the booklet as finishings, the rest as finishing templates.
    // cupsd writes the queue's PPD a moment after lpadmin returns.
    vltest::ProcessResult offered;
    vltest::waitFor(
        [&] {
            offered = cups.listOptions("VL540");
            return offered.exitStatus == 0 && offered.err.empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    ASSERT_EQ(offered.exitStatus, 0) << offered.err;
    EXPECT_NE(offered.out.find("Booklet/"), std::string::npos) << offered.out << offered.err << cups.errorLog();
    const size_t templates = offered.out.find("cupsFinishingTemplate/");
    ASSERT_NE(templates, std::string::npos) << offered.out;
    const std::string templateLine = offered.out.substr(templates, offered.out.find('\n', templates) - templates);

    vltest::TempDir dir;
    for (const FeatureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        if (*c.finishingTemplate != '\0') {
            const std::string choice = offeredChoice(templateLine, c.finishingTemplate);
            ASSERT_NE(choice, "") << c.finishingTemplate << " is not offered: " << templateLine;
            options.push_back("cupsFinishingTemplate=" + choice);
        }
        const std::string ps = dir.file("doc.ps");
        const std::string pdf = dir.file("doc.pdf");
        vltest::writeFile(ps, vltest::labelledDocument(c.pages));
        ASSERT_EQ(vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                      "-sOutputFile=" + pdf, ps})
                      .exitStatus,
                  0);
        const size_t before = printer.received().size();
        ASSERT_EQ(cups.print("VL540", pdf, options), IPP_JSTATE_COMPLETED) << cups.errorLog() << app.log();
        ASSERT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ", before) != std::string::npos; },
                                    std::chrono::seconds(60)));
        const std::string data = printer.received().substr(before);
        if (*c.deviceCommand != '\0') {
            EXPECT_NE(data.find(c.deviceCommand), std::string::npos) << c.deviceCommand;
        }
        const vltest::RenderResult rendered = vltest::renderPrinterData(data);
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        c.check(rendered.sheets);
    }
}

}  // namespace
