// SPDX-License-Identifier: Apache-2.0
// A real client: a private cupsd adds the Printer Application as a driverless IPP Everywhere
// queue (lpadmin -m everywhere) and prints to it with lp; the printer's data arrives at a
// loopback AppSocket listener and is rendered with Ghostscript.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "appsocket_listener.hpp"
#include "driverless_cups.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::DriverlessCups;

TEST(PrinterAppCups, DriverlessQueuePrintsFourUpOnBothSides) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its backends as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    vltest::PrinterAppServer app(printer.uri());
    ASSERT_EQ(app.failure(), "");
    DriverlessCups cups;
    ASSERT_TRUE(cups.up()) << cups.errorLog();

    const vltest::ProcessResult admin = vltest::runProcess(
        {"/usr/sbin/lpadmin", "-h", cups.socket(), "-p", "VL540", "-E", "-v", app.printerUri(), "-m", "everywhere"});
    ASSERT_EQ(admin.exitStatus, 0) << admin.err << cups.errorLog();

    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    const std::string pdf = dir.file("doc.pdf");
    vltest::writeFile(ps, vltest::labelledDocument(8));
    ASSERT_EQ(vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, ps})
                  .exitStatus,
              0);
    EXPECT_EQ(cups.print("VL540", pdf, {"number-up=4", "sides=two-sided-long-edge"}), IPP_JSTATE_COMPLETED)
        << cups.errorLog() << app.log();
    ASSERT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                std::chrono::seconds(30)));
    const std::string data = printer.received();
    EXPECT_NE(data.find("/Duplex true"), std::string::npos) << "two-sided";
    // The job is the queue's user's (root here), not that of the account cupsd's backend runs as.
    EXPECT_NE(data.find("@PJL SET USERNAME = \"root\""), std::string::npos) << data.substr(0, 600);
    const vltest::RenderResult rendered = vltest::renderPrinterData(data);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), 2u);
    for (int sheet = 0; sheet < 2; ++sheet) {
        for (int page = 1; page <= 4; ++page) {
            const std::string label = "P" + std::to_string(sheet * 4 + page);
            const vltest::TextSpan* span = rendered.sheets[static_cast<size_t>(sheet)].find(label);
            ASSERT_NE(span, nullptr) << label << " on sheet side " << sheet + 1;
            EXPECT_LT(span->size, 60) << label << " is scaled into a quarter of the sheet";
        }
    }
}

// CUPS 2.4 sends a driverless queue's jobs only the attributes the printer lists as job
// creation attributes, which PAPPL 1.3.1 makes itself; booklet and covers reach such a queue's
// jobs as the printer's defaults, set over IPP as the web interface sets them.
TEST(PrinterAppCups, DriverlessQueuePrintsTheDefaultBookletWithItsCover) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its backends as lp");
    vltest::AppSocketListener printer;
    vltest::PrinterAppServer app(printer.uri());
    ASSERT_EQ(app.failure(), "");
    // Set before the queue is made and the job is sent. The job carries no options of its own, so
    // the booklet and the cover can come only from here.
    ASSERT_TRUE(app.setPrinterDefaults({{"vellora-booklet-default", "left-binding"},
                                        {"vellora-cover-front-default", "print-none"},
                                        {"vellora-cover-front-source-default", "tray-2"}}));
    DriverlessCups cups;
    ASSERT_TRUE(cups.up()) << cups.errorLog();
    ASSERT_EQ(vltest::runProcess({"/usr/sbin/lpadmin", "-h", cups.socket(), "-p", "VL540", "-E", "-v", app.printerUri(),
                                  "-m", "everywhere"})
                  .exitStatus,
              0);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    const std::string pdf = dir.file("doc.pdf");
    // Four pages fill exactly one folded sheet, two on each side, so the booklet needs no blank
    // padding pages.
    vltest::writeFile(ps, vltest::labelledDocument(4));
    ASSERT_EQ(vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, ps})
                  .exitStatus,
              0);
    EXPECT_EQ(cups.print("VL540", pdf, {}), IPP_JSTATE_COMPLETED) << cups.errorLog() << app.log();
    ASSERT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                std::chrono::seconds(30)));
    const std::string data = printer.received();
    EXPECT_NE(data.find("/MediaPosition 0"), std::string::npos) << "the cover comes from tray 2";
    const vltest::RenderResult rendered = vltest::renderPrinterData(data);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    std::vector<std::string> sides;
    // Keeps just the text of each side, which is enough to tell a blank side from one with labels.
    for (const vltest::RenderedSheet& sheet : rendered.sheets) sides.push_back(sheet.text());
    // A blank cover, then the booklet's one sheet: pages 4 and 1 on its front, 2 and 3 on its back.
    ASSERT_GE(sides.size(), 3u) << ::testing::PrintToString(sides);
    // No text at all on the first side shows that the cover comes first and is blank.
    EXPECT_EQ(sides.front(), "");
    // Counted from the end, so it does not matter how many sides the cover takes: with three sides
    // the booklet is at 1 and 2, with four at 2 and 3.
    const std::string front = sides[sides.size() - 2];
    const std::string back = sides.back();
    EXPECT_TRUE(front.find("P4") != std::string::npos && front.find("P1") != std::string::npos) << front;
    EXPECT_TRUE(back.find("P2") != std::string::npos && back.find("P3") != std::string::npos) << back;
}

}  // namespace
