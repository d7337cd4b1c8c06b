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
#include "cups_scheduler.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

namespace fs = std::filesystem;

// A cupsd of the test's own: its configuration, spool and logs in a temporary folder, listening
// on a domain socket only.
class DriverlessCups {
public:
    // Writes the folders and both configuration files before it starts cupsd, then waits until the
    // scheduler answers or exits. The constructor does not report failure itself, so a test has to
    // check up() before it uses the object.
    DriverlessCups() {
        ::chmod(dir_.path().c_str(), 0755);
        // The folders are opened to other users because the configuration has cupsd run its
        // helpers as lp, which must be able to enter them.
        for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
            fs::create_directories(dir_.file(sub));
            ::chmod(dir_.file(sub).c_str(), 0755);
        }
        ::chmod(dir_.file("tmp").c_str(), 01777);
        // Set before the configuration is written, because the Listen line names it.
        socket_ = dir_.file("cups.sock");
        // With no authentication and a policy that sets no limits, lpadmin can add a queue without
        // a password. MaxLogSize 0 turns log rotation off, so errorLog() finds the whole log in
        // one file.
        vltest::writeFile(dir_.file("etc/cupsd.conf"),
                          "Listen " + socket_ +
                              "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\nLogLevel debug\n"
                              "DefaultAuthType None\nMaxLogSize 0\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        // Points the spool, cache, state and log paths into the temporary folder, apart from those
        // of a system cupsd.
        vltest::writeFile(dir_.file("etc/cups-files.conf"),
                          "ServerRoot " + dir_.file("etc") + "\nRequestRoot " + dir_.file("spool") + "\nTempDir " +
                              dir_.file("tmp") + "\nCacheDir " + dir_.file("cache") + "\nStateDir " +
                              dir_.file("state") + "\nErrorLog " + dir_.file("log/error_log") + "\nAccessLog " +
                              dir_.file("log/access_log") + "\nPageLog " + dir_.file("log/page_log") +
                              "\nUser lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n");
        cupsd_.emplace(dir_.file("etc/cupsd.conf"), dir_.file("etc/cups-files.conf"));
        // Tries every 50 ms for up to 60 seconds, since the socket does not accept connections the
        // moment the process starts.
        up_ = vltest::waitFor(
            [&] {
                // A scheduler that has exited will not answer any more, so the wait ends at once;
                // the check after it turns this case into a failure.
                if (!cupsd_->running()) return true;
                // A host that begins with a slash is taken as a domain socket path, and the port
                // is then unused. The connection is only a probe and is closed at once.
                http_t* http =
                    httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
                if (http == nullptr) return false;
                httpClose(http);
                return true;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(50));
        // The wait also succeeds when cupsd has died, so the process is checked again.
        up_ = up_ && cupsd_->running();
    }
    bool up() const { return up_; }
    const std::string& socket() const { return socket_; }
    std::string errorLog() const { return "cupsd error_log:\n" + vltest::readFile(dir_.file("log/error_log")); }

    // Prints with lp and waits for the job to end; returns its final state (0: never known).
    int print(const std::string& queue, const std::string& file, const std::vector<std::string>& options) {
        // The -h option sends lp to the private scheduler instead of the system's.
        std::vector<std::string> args = {"/usr/bin/lp", "-h", socket_, "-d", queue};
        for (const std::string& option : options) {
            args.push_back("-o");
            args.push_back(option);
        }
        args.push_back(file);
        const vltest::ProcessResult lp = vltest::runProcess(args);
        // lp answers with text such as "request id is VL540-12 (1 file(s))"; atoi reads from
        // behind the marker and stops at the space, giving 12.
        const std::string marker = "request id is " + queue + "-";
        const size_t at = lp.out.find(marker);
        if (lp.exitStatus != 0 || at == std::string::npos) return 0;
        const int jobId = std::atoi(lp.out.c_str() + at + marker.size());
        int state = 0;
        vltest::waitFor(
            [&] {
                // Each poll opens its own connection, and a failed one just means another try.
                http_t* http =
                    httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
                if (http == nullptr) return false;
                cups_job_t* jobs = nullptr;
                // Asks for the jobs of every user and in every state: a finished job would be
                // missing from the list of active ones.
                const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
                for (int i = 0; i < count; ++i)
                    if (jobs[i].id == jobId) state = jobs[i].state;
                cupsFreeJobs(count, jobs);
                httpClose(http);
                // The IPP states are ordered: pending, held and processing are below stopped,
                // while cancelled, aborted and completed are above it. A stopped job therefore
                // ends the wait too.
                return state >= IPP_JSTATE_STOPPED;
            },
            std::chrono::seconds(120), std::chrono::milliseconds(100));
        // After a timeout this is the last state seen, which a caller that expects
        // IPP_JSTATE_COMPLETED still rejects.
        return state;
    }

private:
    // Declared before cupsd_ and so destroyed after it: the folder outlasts the scheduler that
    // uses it.
    vltest::TempDir dir_;
    std::string socket_;
    // Optional because the scheduler can be started only once its configuration files exist.
    std::optional<vltest::CupsScheduler> cupsd_;
    bool up_ = false;
};

// Follows eight labelled pages from lp through cupsd and the Printer Application to the listener,
// then renders what arrived. Locals are destroyed in reverse order, so the scheduler goes first
// and the listener last.
TEST(PrinterAppCups, DriverlessQueuePrintsFourUpOnBothSides) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its backends as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::AppSocketListener printer;
    // A port of 0 means that the listener could not be made, and its URI would lead nowhere.
    ASSERT_GT(printer.port(), 0);
    vltest::PrinterAppServer app(printer.uri());
    ASSERT_EQ(app.failure(), "");
    DriverlessCups cups;
    ASSERT_TRUE(cups.up()) << cups.errorLog();

    // With -m everywhere, lpadmin asks the printer for its attributes to build the queue, so the
    // application has to be running by now. The -E after -p enables the queue and lets it accept
    // jobs.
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
    // CUPS can call the job completed before the last bytes reach the listener, so the test waits
    // for the end-of-job line before it takes the data.
    ASSERT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                std::chrono::seconds(30)));
    const std::string data = printer.received();
    EXPECT_NE(data.find("/Duplex true"), std::string::npos) << "two-sided";
    const vltest::RenderResult rendered = vltest::renderPrinterData(data);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    // Eight pages at four to a side make two sides; each entry is one side, not a sheet of paper.
    // The assertion also guards the indexing below.
    ASSERT_EQ(rendered.sheets.size(), 2u);
    for (int sheet = 0; sheet < 2; ++sheet) {
        for (int page = 1; page <= 4; ++page) {
            // Pages run on from side to side: the third page on the second side is 1 * 4 + 3,
            // label P7.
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
