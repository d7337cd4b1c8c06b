// SPDX-License-Identifier: Apache-2.0
// Process tests of VLQuillPrinterApp: the real server on a free localhost port, jobs sent as an
// IPP client sends them, the print data read from the device and rendered with Ghostscript.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "appsocket_listener.hpp"
#include "netns.hpp"
#include "platform/cf/unique_fd.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"
#include "wake_capture.hpp"

namespace {

using vltest::PrinterAppServer;

// The local addresses (as /proc/net/tcp and tcp6 write them) of the sockets listening on port.
std::vector<std::string> listeningAddresses(int port) {
    std::vector<std::string> addresses;
    char portHex[8];
    // The kernel tables write a port as four upper-case hex digits, so port 8631 is looked for as
    // "21B7". The comparison below is of text, so the padding and the case have to match.
    std::snprintf(portHex, sizeof(portHex), "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(vltest::readFile(table));
        std::string line;
        // The first line of each table holds the column headings, so it is read and dropped before
        // the loop.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // An address field reads "0100007F:21B7". The addresses are plain hex in tcp6 too,
            // without colons of their own, so the first colon is the one before the port.
            const size_t colon = local.find(':');
            // State 0A is TCP_LISTEN. Without this test, connections that clients have open to the
            // same port would be taken for listening sockets.
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex)
                addresses.push_back(local.substr(0, colon));
        }
    }
    return addresses;
}

// ASSERT_EQ returns from the function it stands in, so this belongs directly in a test body, or in
// another function that returns void. It expands to two statements, so under an if it needs
// braces.
#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

TEST(PrinterApp, ServesTheLocalHostFromAPrivateStateFolder) {
    PrinterAppServer server;
    START_SERVER(server);
    struct stat st = {};
    ASSERT_EQ(::stat(server.stateDir().c_str(), &st), 0);
    // The mask drops the file type from st_mode but keeps the set-id and sticky bits with the
    // permissions, so the folder must have exactly mode 0700 and no bit more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((server.stateDir() + "/spool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const vltest::ProcessResult printers = server.command({"printers"});
    EXPECT_EQ(printers.exitStatus, 0);
    // The whole output is compared, so a second printer or a stray message on standard output
    // fails as well as a missing "vl540".
    EXPECT_EQ(printers.out, "vl540\n");
    const vltest::ProcessResult drivers = server.command({"drivers"});
    EXPECT_NE(drivers.out.find("vellora_540"), std::string::npos) << drivers.out << drivers.err;

    // Its listening sockets on the port are loopback ones only (127.0.0.1 and ::1).
    const std::vector<std::string> addresses = listeningAddresses(server.port());
    // With an empty list the loop below would check nothing and pass, so finding at least one
    // listening socket is a check of its own.
    EXPECT_FALSE(addresses.empty());
    for (const std::string& address : addresses)
        EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000") << address;
}

// The tests of ipptool's IPP Everywhere folder against the server: every test passes or skips,
// none fails (page overrides, which IPP Everywhere asks every printer for, included), and
// ipptool ends each suite with success.
TEST(PrinterApp, PassesTheIppEverywhereTestsOfIpptool) {
    PrinterAppServer server;
    START_SERVER(server);
    if (::access("/usr/bin/ipptool", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("ipptool (cups-ipp-utils) is not installed");
    vltest::TempDir dir;
    const std::string pdf = vltest::ghostscriptConvert(dir, vltest::labelledDocument(2), "pdfwrite", "doc.pdf");
    // The tests want a printer-up-time above 0: the server's first second must have passed.
    ASSERT_TRUE(vltest::waitFor([&] { return server.printerUpTime() > 0; }, std::chrono::seconds(10),
                                std::chrono::milliseconds(100)));
    vltest::ProcessOptions slow;
    // The limit holds for one run of ipptool, not for the seven suites together.
    slow.timeout = std::chrono::seconds(240);
    for (const char* suite : {"ipp-everywhere.test", "ipp-2.0.test", "print-job-password.test", "identify-printer.test",
                              "validate-job.test", "create-job.test", "print-job-media-col.test"}) {
        // The letters of -tf are two options: -t asks for a test report, whose [PASS] and [FAIL]
        // marks are counted below, and -f takes the PDF as the document that the suites print.
        const vltest::ProcessResult run =
            vltest::runProcess({"/usr/bin/ipptool", "-c", "-V", "2.0", "-tf", pdf, server.printerUri(),
                                std::string("/usr/share/cups/ipptool/") + suite},
                               slow);
        std::istringstream lines(run.out);
        // The failing lines are gathered so that the comparison with "" prints which tests failed,
        // ahead of the long output.
        std::string line, failed;
        int passed = 0;
        while (std::getline(lines, line)) {
            if (line.find("[PASS]") != std::string::npos) ++passed;
            if (line.find("[FAIL]") != std::string::npos) failed += line + "\n";
        }
        EXPECT_EQ(failed, "") << suite << ":\n" << run.out << server.log().substr(0, 20000);
        EXPECT_EQ(run.exitStatus, 0) << suite << ":\n" << run.out << run.err;
        // A suite that ran no test has no [FAIL] line either, so at least one pass is needed to
        // show that it ran.
        EXPECT_GT(passed, 0) << suite << ":\n" << run.out << run.err;
    }
    EXPECT_TRUE(server.running());
}

TEST(PrinterApp, PostScriptAndPdfJobsPrintThroughTheFilter) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string document = vltest::labelledDocument(3);
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, document);
    const std::string pdf = vltest::ghostscriptConvert(dir, document, "pdfwrite", "doc.pdf");
    // Both files are made from the same three pages, so the same list of page texts is expected
    // whichever format is sent.
    for (const auto& [file, format] : {std::pair{ps, "application/postscript"}, std::pair{pdf, "application/pdf"}}) {
        const std::string name = std::string("job-") + (format[12] == 'p' ? "pdf" : "ps");
        const int job = server.printJob(file, format, name);
        ASSERT_GT(job, 0) << format;
        const vltest::JobOutcome outcome = server.waitForJob(job);
        EXPECT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << format << ": " << outcome.message << server.log();
        const std::string data = server.printed(name);
        // A search with rfind from position 0 can match nowhere but at the start, so this asks
        // that the data open with the PJL exit sequence and the JOB line, with nothing before
        // them.
        EXPECT_EQ(data.rfind("\x1b%-12345X@PJL JOB\n", 0), 0u) << format;
        EXPECT_NE(data.find("@PJL SET JOBNAME = \"" + name + "\""), std::string::npos) << format;
        EXPECT_NE(data.find("@PJL SET USERNAME = \"tester\""), std::string::npos) << format;
        // sheetTexts gives the text of each printed side in order. Comparing the whole list
        // catches a lost, repeated or swapped page.
        EXPECT_EQ(vltest::sheetTexts(data), (std::vector<std::string>{"P1", "P2", "P3"})) << format;
    }
    EXPECT_EQ(server.spoolFiles(), std::vector<std::string>{});
}

TEST(PrinterApp, CopiesSidesTrayAndBookletReachTheJobTicket) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(4));
    const int job = server.printJob(ps, "application/postscript", "ticket", [](ipp_t* request) {
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2);
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "multiple-document-handling", nullptr,
                     "separate-documents-uncollated-copies");
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, "two-sided-long-edge");
        // Value 13 of the IPP finishings enum is booklet-maker. It is what puts the four pages on
        // one sheet, as checked at the end of the test.
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "finishings", 13);
        // The media-col value is a collection, built as a message of its own. Its members belong
        // to no attribute group, hence IPP_TAG_ZERO for media-source.
        ipp_t* media = ippNew();
        ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, "tray-2");
        ippAddCollection(request, IPP_TAG_JOB, "media-col", media);
        // ippAddCollection takes its own reference to the collection, so this gives up the one
        // from ippNew and leaves the request's value in place. Without it the collection would
        // leak.
        ippDelete(media);
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "vellora-output-method", nullptr, "proof");
    });
    ASSERT_GT(job, 0);
    const vltest::JobOutcome outcome = server.waitForJob(job);
    // This stops the test rather than noting a failure, as the checks below read print data that a
    // job without success need not have written.
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message << server.log();
    const std::string data = server.printed("ticket");
    EXPECT_NE(data.find("@PJL SET COPIES = 2"), std::string::npos);
    EXPECT_NE(data.find("@PJL SET HOLD = PROOF"), std::string::npos);
    EXPECT_NE(data.find("/MediaPosition 0"), std::string::npos) << "tray 2 is input position 0";
    // A booklet of four pages: one sheet, both sides, two pages a side.
    const std::vector<std::string> sides = vltest::sheetTexts(data);
    // The count is asserted because sides[0] and sides[1] are indexed next, which would run past
    // the end of a shorter list.
    ASSERT_EQ(sides.size(), 2u);
    // The outer side of a folded sheet carries the last and the first page, the inner side pages 2
    // and 3. Each label is searched for by itself, so the order in which a side's two labels are
    // read does not matter.
    EXPECT_NE(sides[0].find("P4"), std::string::npos);
    EXPECT_NE(sides[0].find("P1"), std::string::npos);
    EXPECT_NE(sides[1].find("P2"), std::string::npos);
    EXPECT_NE(sides[1].find("P3"), std::string::npos);
}

TEST(PrinterApp, SecurePrintReachesTheDeviceWithItsHoldKey) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    // The standard way: job-password as an operation attribute, as print-job-password.test sends it.
    const int standard = server.printJob(ps, "application/postscript", "secure-std", [](ipp_t* request) {
        // The value is an octet string, so its length is passed and no terminating zero is sent:
        // four bytes for four digits.
        ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", "4321", 4);
        // The keyword "none" says that the bytes of job-password are the digits themselves and not
        // a digest of them.
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "none");
    });
    // The vendor attribute, for clients that cannot send job-password.
    const int vendor = server.printJob(ps, "application/postscript", "secure-vendor", [](ipp_t* request) {
        // Unlike job-password this one travels in the job group, and as text. Its five digits
        // differ from the first job's PIN, so a key that reached the wrong job would show.
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "vellora-secure-pin", nullptr, "98765");
    });
    // A hashed job-password cannot become the panel's digits: refused at the request, not printed.
    std::string error;
    // printJob returns 0 when the request itself fails. A job that was accepted and aborted later
    // would have an id above 0 and fail here.
    EXPECT_EQ(server.printJob(
                  ps, "application/postscript", "secure-hashed",
                  [](ipp_t* request) {
                      ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", "0123456789abcdef", 16);
                      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr,
                                   "sha2-256");
                  },
                  &error),
              0);
    EXPECT_NE(error.find("hashed"), std::string::npos) << error;
    // Both ways of sending a PIN must end in the same PJL. The pairs checked are job "secure-std"
    // with 4321 and job "secure-vendor" with 98765.
    for (const auto& [job, name, key] :
         {std::tuple{standard, "secure-std", "4321"}, std::tuple{vendor, "secure-vendor", "98765"}}) {
        ASSERT_GT(job, 0);
        const vltest::JobOutcome outcome = server.waitForJob(job);
        ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message;
        const std::string data = server.printed(name);
        // The three lines are searched for as one string, so they must follow each other directly
        // and in this order.
        EXPECT_NE(data.find("@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = \"" +
                            std::string(key) + "\""),
                  std::string::npos)
            << data.substr(0, 400);
        // Neither PIN is kept by a job attribute.
        const std::string attributes = server.jobAttributes(job);
        // The job's name must be found first: an empty answer would hold no PIN either, and the
        // check after this one would pass without having looked at anything.
        EXPECT_NE(attributes.find(name), std::string::npos) << attributes;
        EXPECT_EQ(attributes.find(key), std::string::npos) << attributes;
    }
    // The file device names its output after the job, so print data of the refused job would be at
    // this path.
    EXPECT_EQ(vltest::readFile(server.outDir() + "/secure-hashed.prn"), "");
}

// With an authentication service the server still takes the job-password: a signed-in client's
// secure job reaches the device with its hold key, and a client that cannot sign in prints nothing.
TEST(PrinterApp, AuthenticationServiceKeepsTheJobPassword) {
    PrinterAppServer server("", 60, {"auth-service=vlquill-test"});
    START_SERVER(server);
    // The server already runs at this point. The folder and the service file have to be there
    // before the first client signs in, which happens further down.
    std::filesystem::create_directories(server.file("pam"));
    // A PAM service of the test's own that lets every account in with any password.
    vltest::writeFile(server.file("pam/vlquill-test"), "auth required pam_permit.so\naccount required pam_permit.so\n");
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    // Both requests below add the same attributes, so what sets them apart is whether the client
    // can answer the password prompt.
    const auto securePin = [](ipp_t* request) {
        ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", "2468", 4);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "none");
    };
    // The client answers a password prompt only while it has answers left, so a server that never
    // lets it in fails the test rather than keeping it asking.
    static int answers = 0;
    // libcups takes a plain function pointer, and a lambda converts to one only when it captures
    // nothing. That is why the counter it uses is static.
    const auto prompt = [](const char*, http_t*, const char*, const char*, void*) -> const char* {
        // With answers at 3 the prompt gives a password three times and then nullptr, which makes
        // libcups give up. The counter goes on below zero after that, so it is set anew before
        // each use.
        return answers-- > 0 ? "any-password" : nullptr;
    };
    // libcups keeps the callback and the user name for each thread separately, so they serve the
    // requests that this test's own thread sends.
    cupsSetPasswordCB2(prompt, nullptr);
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // The name is that of the account the test runs as, so it is one that exists on this machine
    // whoever runs the test.
    cupsSetUser(account->pw_name);

    std::string error;
    // The counter is still 0 here, so the first prompt already gets nullptr and the client never
    // signs in.
    EXPECT_EQ(server.printJob(ps, "application/postscript", "secure-anonymous", securePin, &error), 0) << error;
    answers = 3;
    const int job = server.printJob(ps, "application/postscript", "secure-signed-in", securePin, &error);
    ASSERT_GT(job, 0) << error << server.log();
    // waitForJob asks for the job's state again and again, and each of those requests may want the
    // password. Three answers could run out before the job ends.
    answers = 100000;
    const vltest::JobOutcome outcome = server.waitForJob(job);
    // The callback is taken away before the assertion below, which leaves the test when it fails
    // and would otherwise leave the callback to the tests that follow.
    cupsSetPasswordCB2(nullptr, nullptr);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message << server.log();
    const std::string data = server.printed("secure-signed-in");
    EXPECT_NE(data.find("@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = \"2468\""),
              std::string::npos)
        << data.substr(0, 400);
    EXPECT_EQ(vltest::readFile(server.outDir() + "/secure-anonymous.prn"), "");
}

TEST(PrinterApp, JpegPrintsAsOnePageThroughImagetopdf) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    // At 72 dots per inch one pixel is one point of the page, which keeps the image small.
    const std::string jpeg =
        vltest::ghostscriptConvert(dir, vltest::labelledDocument(1), "jpeggray", "page.jpg", {"-r72"});
    const int job = server.printJob(jpeg, "image/jpeg", "photo");
    ASSERT_GT(job, 0);
    const vltest::JobOutcome outcome = server.waitForJob(job);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message << server.log();
    const vltest::RenderResult rendered = vltest::renderPrinterData(server.printed("photo"));
    // The image has no text to read back, so the check is that Ghostscript renders the print data
    // without an error and gets one sheet from it.
    EXPECT_TRUE(rendered.ok) << rendered.errors;
    EXPECT_EQ(rendered.sheets.size(), 1u);
}

TEST(PrinterApp, PwgRasterPrintsAsImageData) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    // Color space 18 is CUPS_CSPACE_SW in the CUPS raster headers, a gray one, at 300 dots per
    // inch.
    const std::string raster = vltest::ghostscriptConvert(dir, vltest::labelledDocument(2), "pwgraster", "pages.pwg",
                                                          {"-r300", "-dcupsColorSpace=18"});
    const int job = server.printJob(raster, "image/pwg-raster", "raster");
    ASSERT_GT(job, 0);
    const vltest::JobOutcome outcome = server.waitForJob(job);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message << server.log();
    const std::string data = server.printed("raster");
    // The image operator reads its samples from the print data itself (currentfile), which shows
    // that the raster went out as an image in the PostScript.
    EXPECT_NE(data.find("/DataSource currentfile >> image"), std::string::npos);
    const vltest::RenderResult rendered = vltest::renderPrinterData(data);
    EXPECT_TRUE(rendered.ok) << rendered.errors;
    EXPECT_EQ(rendered.sheets.size(), 2u);
}

TEST(PrinterApp, SocketDeviceGetsThePrintData) {
    // The listener comes before the server because its port is part of the device URI. Being
    // declared first it is also destroyed last, so the server never outlives the printer it sends
    // to.
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    PrinterAppServer server(printer.uri());
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(2));
    const int job = server.printJob(ps, "application/postscript", "socket");
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << server.log();
    // The job may be completed while its last bytes are still on their way through the socket, so
    // the end of the job is waited for before the pages are read.
    EXPECT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(vltest::sheetTexts(printer.received()), (std::vector<std::string>{"P1", "P2"}));
}

// Reads one chunk from fd within wait; empty on end of data or when nothing comes.
std::string readChunk(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    // A poll result of 0 is a timeout and a negative one an error. A closed connection counts as
    // readable: poll returns above 0 and the read that follows returns 0.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return "";
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    // A caller gets "" for a timeout, an error and the end of the data alike, so it cannot tell a
    // printer connection that fell silent from one that was closed.
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

// For each device URI the test takes the printer's side itself: it accepts the connection, notes
// which wake packet was there by then, reads the data to the end and looks for late packets.
// Findings are returned as text, where an empty string means success.
TEST(PrinterApp, WakeSocketDeviceWakesThePrinterBeforeThePrintData) {
    // Inside the namespace the limited broadcast leaves through a veth pair and comes back to the
    // capture on port 9; the printer's AppSocket port is a listener on the namespace's loopback.
    vltest::expectInNamespace(vltest::broadcastLink(), [] {
        // These are the bytes of the address that the first two URIs write, once with colons and
        // small letters and once with hyphens and capitals. Both spellings must give the same
        // magic packet.
        const std::array<uint8_t, 6> mac = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        const struct {
            std::string options, wakeTo;  // wakeTo empty: no magic packet
        } cases[] = {
            {"/?mac=00:1b:2c:3d:4e:5f", "255.255.255.255"},
            {"/?mac=00-1B-2C-3D-4E-5F&to=127.0.0.1", "127.0.0.1"},
            {"", ""},
            // An address that is not one is logged and the job still prints.
            {"/?mac=00:00:00:00:00:00", ""},
        };
        // The capture is bound before the first server starts, so no packet can be sent ahead of
        // it. It is shared by the cases, which are kept apart by emptying it at the end of each.
        vltest::WakeCapture capture;
        // The lambda returns a value, so gtest's ASSERT macros cannot be used in it. Its returns
        // must also have one type, which is why a bare literal is wrapped in std::string.
        if (!capture.ready()) return std::string("cannot bind port 9");
        vltest::TempDir dir;
        const std::string ps = dir.file("doc.ps");
        vltest::writeFile(ps, vltest::labelledDocument(1));
        std::string problems;
        for (const auto& c : cases) {
            cf::UniqueFd listener;
            const int port = vltest::listenOnLoopback(listener);
            if (port == 0) return std::string("no loopback listener");
            const std::string uri = "wakesocket://127.0.0.1:" + std::to_string(port) + c.options;
            PrinterAppServer server(uri);
            if (!server.failure().empty()) return uri + ": " + server.failure();
            const int job = server.printJob(ps, "application/postscript", "wake");
            if (job <= 0) return uri + ": the job was not accepted";

            // What the capture holds when the first print data arrive is what was sent before them.
            pollfd p{listener.get(), POLLIN, 0};
            // The server gets 60 seconds to connect. If it does not, the descriptor is -1 and the
            // check below reports it, where a bare accept would block for ever.
            const cf::UniqueFd connection(::poll(&p, 1, 60000) > 0 ? ::accept(listener.get(), nullptr, nullptr) : -1);
            if (!connection) return uri + ": the printer was never connected to\n" + server.log();
            std::string data = readChunk(connection.get(), std::chrono::seconds(60));
            // No time is allowed for the packet to arrive, since it has to be there already.
            // Waiting here would also accept one that was sent after the first data.
            const std::string before = vltest::describe(capture.next(std::chrono::milliseconds(0)));
            // Reading goes on until the server closes the connection or sends nothing for 30
            // seconds. The data must be drained before waitForJob, as a full socket buffer would
            // keep the job from finishing.
            for (std::string chunk; !(chunk = readChunk(connection.get(), std::chrono::seconds(30))).empty();)
                data += chunk;
            const vltest::JobOutcome outcome = server.waitForJob(job);
            const std::string expected =
                c.wakeTo.empty() ? "nothing"
                                 : vltest::describe(vltest::WakeCapture::Datagram{c.wakeTo, vltest::magicPacket(mac)});
            // Problems are added up rather than returned at once, so one run shows the result of
            // the remaining cases too.
            if (before != expected) problems += uri + ": before the print data " + before + "\n";
            if (data.find("@PJL EOJ") == std::string::npos || data.find("%!PS") == std::string::npos)
                problems += uri + ": the print data did not all arrive\n";
            if (outcome.state != IPP_JSTATE_COMPLETED) problems += uri + ": job " + outcome.message + "\n";
            // One packet was taken before the data, so another here means the printer was woken
            // twice, or woken when it should not have been. This read also keeps a late packet
            // from counting for the next case.
            const std::string after = vltest::describe(capture.next(std::chrono::milliseconds(200)));
            if (after != "nothing") problems += uri + ": after the job " + after + "\n";
        }
        return problems;
    });
}

// A PDF whose page tree holds 2^24 pages by naming each node twice.
std::string pageTreeBomb() {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string& body) {
        // The offset is noted before the text is added, as the cross-reference table needs the
        // first byte of the object. The number is the count of offsets so far, so objects are
        // numbered from 1 in the order of the calls, and the references below depend on that
        // order.
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    constexpr int kLevels = 24;
    object("<< /Type /Catalog /Pages 2 0 R >>");
    for (int level = 0; level < kLevels; ++level) {
        // Level 0 is object 2 and names object 3 twice, and so on to level 23, object 25, which
        // names object 26, the single page. Each level doubles the pages below it, so Count runs
        // from 16777216 at the top down to 2.
        const int kid = level + 3;
        object("<< /Type /Pages /Kids [" + std::to_string(kid) + " 0 R " + std::to_string(kid) + " 0 R] /Count " +
               std::to_string(1 << (kLevels - level)) + " >>");
    }
    // The page is object 26 and its content stream object 27, which is kLevels + 3. Adding an
    // object before these would shift the numbers.
    object("<< /Type /Page /MediaBox [0 0 595 842] /Contents " + std::to_string(kLevels + 3) + " 0 R >>");
    object("<< /Length 20 >>\nstream\n0 0 m 100 100 l S\nendstream");
    const size_t xref = pdf.size();
    // The table has one entry more than there are objects, 28 for 27, because entry 0 is the head
    // of the list of free objects.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // An entry is exactly 20 bytes long, with the space before the line end included, because
        // readers find entry n by multiplying.
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The requests are accepted and the jobs fail while they are processed. They run one after the
// other on the same server, so each case also shows that the one before it did no lasting harm.
TEST(PrinterApp, BadInputEndsAbortedWithAReasonAndTheServerGoesOn) {
    // The 8 is the limit in seconds for a conversion and appears again in the reason expected of
    // the endless-loop case, so the two have to change together.
    PrinterAppServer server("", 8);
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string pdf =
        vltest::readFile(vltest::ghostscriptConvert(dir, vltest::labelledDocument(40), "pdfwrite", "long.pdf"));
    // The name serves as file name, job name and label of a failed check. The reason is compared
    // with the message in small letters, so it must be written in small letters itself.
    struct BadCase {
        const char* name;
        std::string document;
        const char* format;
        std::function<void(ipp_t*)> attrs;
        const char* reason;
    };
    // An empty attrs is a std::function that holds nothing, meaning a job without attributes of
    // its own. The truncated PDF is cut in half and so loses its end, where the cross-reference
    // table and the trailer are.
    const BadCase cases[] = {
        {"not-a-pdf", "this is no PDF at all\n", "application/pdf", {}, "could not be read"},
        {"truncated-pdf", pdf.substr(0, pdf.size() / 2), "application/pdf", {}, "could not be read"},
        {"page-tree-bomb", pageTreeBomb(), "application/pdf", {}, "could not be read"},
        {"endless-loop", "%!PS\n{ 1 pop } loop\n", "application/postscript", {}, "longer than 8 seconds"},
        {"not-a-jpeg", "\xff\xd8\xff\xe0 no frame here", "image/jpeg", {}, "the image could not be read"},
        {"number-up-3", vltest::labelledDocument(1), "application/postscript",
         [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", 3); }, "number-up 3"},
        {"unknown-tray", vltest::labelledDocument(1), "application/postscript",
         [](ipp_t* r) {
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "vellora-cover-front-source", nullptr, "tray-9");
             ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "vellora-cover-front", nullptr, "print-none");
         },
         "not a tray"},
    };
    for (const BadCase& c : cases) {
        const std::string file = dir.file(c.name);
        vltest::writeFile(file, c.document);
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        const int job = server.printJob(file, c.format, c.name, c.attrs, &error);
        // An id above 0 is required here: these faults are to be reported by the job, unlike the
        // hashed password, which is refused with the request.
        ASSERT_GT(job, 0) << c.name << ": " << error;
        const vltest::JobOutcome outcome = server.waitForJob(job, std::chrono::seconds(60));
        EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED) << c.name << ": " << outcome.message;
        EXPECT_NE(lower(outcome.message).find(c.reason), std::string::npos) << c.name << ": " << outcome.message;
        // Though the wait allows 60 seconds, a case must be over in 30. That leaves the endless
        // loop its 8 seconds and room for stopping the programs and updating the job.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.name;
        EXPECT_TRUE(server.running()) << c.name;
    }
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << ::testing::PrintToString(server.spoolFiles());
}

TEST(PrinterApp, CancelStopsTheConversionAndWritesNothingMore) {
    // The limit of 300 seconds is far beyond the waits below, so it is the cancel that ends the
    // conversion and not the time limit.
    PrinterAppServer server("", 300);
    START_SERVER(server);
    const int job = server.printEndlessJob();
    ASSERT_GT(job, 0);
    const auto canceled = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.cancelJob(job));
    // The wait is longer than the 10 seconds allowed next, so a slow cancel is reported as slow
    // and not as a job in the wrong state.
    EXPECT_EQ(server.waitForJob(job, std::chrono::seconds(30)).state, IPP_JSTATE_CANCELED);
    EXPECT_LT(std::chrono::steady_clock::now() - canceled, std::chrono::seconds(10));
    // The output is read once the job counts as canceled and again when the spool is empty. A
    // program still writing in between would make the two differ.
    const std::string written = vltest::readFile(server.outDir() + "/endless.prn");
    EXPECT_TRUE(vltest::waitFor([&] { return server.spoolFiles().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(vltest::readFile(server.outDir() + "/endless.prn"), written);
    // The server takes the next job at once.
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty());
}

TEST(PrinterApp, AClientThatLeavesHalfwayThroughItsDocumentLeavesNothingBehind) {
    PrinterAppServer server;
    START_SERVER(server);
    // The document is long, so that half of it is a real piece of a job and not a few bytes.
    const std::string document = vltest::labelledDocument(200);
    // Half the document, then the client hangs up: with a Content-Length that is never reached,
    // and as one chunk of a chunked body that never gets its closing chunk.
    const struct {
        const char* name;
        bool chunked;
    } cases[] = {{"half-length", false}, {"half-chunked", true}};
    int jobId = 0;
    for (const auto& c : cases) {
        // The request is put together by hand and sent over a plain socket, because libcups would
        // finish the body that this test has to leave unfinished.
        ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
        const std::string uri = server.printerUri();
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, c.name);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "application/postscript");
        const std::string part = vltest::ippBytes(request) + document.substr(0, document.size() / 2);
        // ippBytes returned the request as a string of its own, so the message is no longer
        // needed.
        ippDelete(request);
        std::string sent = "POST /ipp/print/vl540 HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) +
                           "\r\nContent-Type: application/ipp\r\n";
        if (c.chunked) {
            char size[32];
            // A chunk starts with its size in hex on a line of its own: 300 bytes are announced as
            // "12c".
            std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
            // The line break after the part ends this chunk properly. What is lacking is the chunk
            // of size 0 that would end the body.
            sent += "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + part + "\r\n";
        } else {
            // The length promised counts the whole document on top of the part, which already
            // holds the request and the first half, so the server is left waiting for as many
            // bytes as the document has.
            sent += "Content-Length: " + std::to_string(part.size() + document.size()) + "\r\n\r\n" + part;
        }
        {
            // The block around the socket matters: its end closes the descriptor, and that is the
            // client hanging up. In an outer scope the connection would stay open during the wait
            // below.
            cf::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(server.port()));
            ASSERT_TRUE(client);
            ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            // With MSG_NOSIGNAL a connection closed by the server makes send fail and the
            // assertion report it, where SIGPIPE would end the whole test program.
            ASSERT_EQ(::send(client.get(), sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
        }
        // PAPPL makes the job before it reads the document; a fresh server numbers jobs from 1.
        ++jobId;
        // The IPP job states are ordered, with canceled 7, aborted 8 and completed 9, so this
        // waits for an end of whatever kind and the next check says which. A state of 0, when the
        // job cannot be asked about, keeps the wait going.
        EXPECT_TRUE(vltest::waitFor([&] { return server.jobStatus(jobId).state >= IPP_JSTATE_CANCELED; },
                                    std::chrono::seconds(30)))
            << c.name;
        EXPECT_EQ(server.jobStatus(jobId).state, IPP_JSTATE_ABORTED) << c.name << ": " << server.jobAttributes(jobId);
        EXPECT_FALSE(std::filesystem::exists(server.outDir() + "/" + c.name + ".prn")) << c.name;
        EXPECT_TRUE(server.running()) << c.name;
    }

    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << ::testing::PrintToString(server.spoolFiles());
}

// Many clients at once: every job prints once and whole, and the server goes on. PAPPL 1.3.1
// could start one job on two threads when jobs arrived together; the second closed the device
// under the first.
TEST(PrinterApp, JobsSentTogetherPrintOnceEach) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(2));
    constexpr int kJobs = 24;
    // The vector has its full size before the threads start, and each thread writes the one
    // element of its own number, so no lock is needed. The results are read after the joins.
    std::vector<int> ids(kJobs, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kJobs; ++i)
        clients.emplace_back([&, i] {
            ids[static_cast<size_t>(i)] =
                server.printJob(ps, "application/postscript", "together-" + std::to_string(i));
        });
    // The threads are joined before the first assertion. One that failed earlier would leave the
    // test with threads still joinable, and destroying those ends the program.
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_GT(ids[static_cast<size_t>(i)], 0) << i;
        EXPECT_EQ(server.waitForJob(ids[static_cast<size_t>(i)], std::chrono::seconds(60)).state, IPP_JSTATE_COMPLETED)
            << i;
        // This is checked for each job, so that a server that crashed is reported at the job where
        // it was noticed, before missing output of later jobs hides the cause.
        ASSERT_TRUE(server.running()) << "the server ended at job " << i;
        EXPECT_EQ(vltest::sheetTexts(server.printed("together-" + std::to_string(i))),
                  (std::vector<std::string>{"P1", "P2"}))
            << i;
    }
    ASSERT_TRUE(server.running());
    const std::string log = server.log();
    for (int id : ids) {
        // The closing bracket belongs to the text searched for, so "[Job 1]" does not match the
        // lines of job 12.
        const std::string started = "[Job " + std::to_string(id) + "] Starting print job.";
        const size_t first = log.find(started);
        EXPECT_NE(first, std::string::npos) << id;
        // The second search begins one character after the first match, so it finds a repeated
        // start and not the same line again.
        EXPECT_EQ(log.find(started, first + 1), std::string::npos) << "job " << id << " was started twice";
    }
}

// Many clients asking for the printer's attributes at once each get the whole answer at once.
// Answers share nothing: libcups writing two answers that shared a collection cut one short,
// and its client waited for the rest until the server dropped the connection (30 s).
TEST(PrinterApp, PrinterAttributesAskedTogetherComeWhole) {
    PrinterAppServer server;
    START_SERVER(server);
    // Sixteen threads send eight requests each, 128 in all, each on a new connection.
    constexpr int kClients = 16;
    constexpr int kRequests = 8;
    // Each thread keeps its finding in its own element, and an empty string means that its
    // requests went well. The main thread compares them after the joins.
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int r = 0; r < kRequests; ++r) {
                http_t* http = httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                            30000, nullptr);
                if (http == nullptr) {
                    failures[static_cast<size_t>(c)] = "no connection";
                    return;
                }
                ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
                const std::string uri = server.printerUri();
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
                const auto asked = std::chrono::steady_clock::now();
                // cupsDoRequest frees the request whatever the outcome, so there is no ippDelete
                // for it here, while the response belongs to this code.
                ipp_t* response = cupsDoRequest(http, request, "/ipp/print/vl540");
                const auto took = std::chrono::steady_clock::now() - asked;
                // ippFindAttribute gives NULL for a NULL response, so the lookup can come before
                // the check for an answer.
                ipp_attribute_t* database =
                    ippFindAttribute(response, "finishing-col-database", IPP_TAG_BEGIN_COLLECTION);
                // The order of the checks gives the most basic fault: no answer, then an answer
                // cut short, then one that came whole but took over 10 seconds. The member
                // finishing-template is looked for because a collection can be there and yet lack
                // its contents.
                if (response == nullptr)
                    failures[static_cast<size_t>(c)] =
                        std::string("no answer: ") + cupsLastErrorString() + " after " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + " s";
                else if (database == nullptr ||
                         ippFindAttribute(ippGetCollection(database, 0), "finishing-template", IPP_TAG_ZERO) == nullptr)
                    failures[static_cast<size_t>(c)] = "an answer without its finishing-col-database";
                else if (took > std::chrono::seconds(10))
                    failures[static_cast<size_t>(c)] =
                        "an answer took " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + " s";
                ippDelete(response);
                httpClose(http);
                // The thread stops at its first failure, so a later request cannot overwrite the
                // message. The return comes after the response and the connection are released.
                if (!failures[static_cast<size_t>(c)].empty()) return;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[static_cast<size_t>(c)], "") << "client " << c;
}

}  // namespace
