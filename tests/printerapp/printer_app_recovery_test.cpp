// SPDX-License-Identifier: Apache-2.0
// Process tests of how VLQuillPrinterApp comes back from a crash (SIGKILL), the order it prints
// queued jobs in, its subcommands when no server runs, and a client that stops sending its
// document but keeps the connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cf/unique_fd.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

namespace fs = std::filesystem;
using vltest::PrinterAppServer;

#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

// An IPP request sent on a fresh connection; the status of the answer and its job-id.
struct IppAnswer {
    int status = -1;
    int jobId = 0;
};

IppAnswer sendRequest(const PrinterAppServer& server, ipp_op_t op, int jobId = 0) {
    IppAnswer answer;
    http_t* http =
        httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return answer;
    ipp_t* request = ippNewRequest(op);
    const std::string uri = server.printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    if (jobId > 0) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    if (op == IPP_OP_CREATE_JOB)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "no-document");
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/vl540");
    answer.status = cupsLastError();
    answer.jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    httpClose(http);
    return answer;
}

// The job numbers the jobs subcommand lists, all jobs of the history included.
std::vector<int> listedJobs(const PrinterAppServer& server) {
    std::vector<int> ids;
    std::istringstream lines(server.command({"jobs"}).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) != 0) ids.push_back(std::stoi(line));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string stateFile(const PrinterAppServer& server) {
    return vltest::readFile(server.stateDir() + "/VLQuillPrinterApp.state");
}

// SIGKILL while a job prints, with a job queued behind it and a history that holds a job canceled
// before its document came: the next start shows the printing job aborted by the system (never
// printing for ever, never printed again), prints the queued one, keeps the whole history, leaves
// no document in the spool and numbers the next job past all of them.
TEST(PrinterAppRecovery, SigkillWhileAJobPrintsAbortsItAtTheNextStartAndKeepsTheHistory) {
    PrinterAppServer server("", 300);
    START_SERVER(server);
    const IppAnswer created = sendRequest(server, IPP_OP_CREATE_JOB);
    ASSERT_GT(created.jobId, 0);
    ASSERT_EQ(sendRequest(server, IPP_OP_CANCEL_JOB, created.jobId).status, IPP_STATUS_OK);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    const int done = server.printJob(ps, "application/postscript", "done");
    ASSERT_EQ(server.waitForJob(done).state, IPP_JSTATE_COMPLETED);
    const int printing = server.printEndlessJob();
    ASSERT_GT(printing, 0);
    const int queued = server.printJob(ps, "application/postscript", "queued");
    ASSERT_GT(queued, 0);
    ASSERT_TRUE(vltest::waitFor(
        [&] { return stateFile(server).find("id=\"" + std::to_string(queued) + "\"") != std::string::npos; },
        std::chrono::seconds(30)));
    const std::string endlessPrinted = vltest::readFile(server.outDir() + "/endless.prn");

    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(server.restart()) << server.failure();
    const vltest::JobOutcome aborted = server.jobStatus(printing);
    EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED) << aborted.message;
    EXPECT_NE(aborted.reasons.find("aborted-by-system"), std::string::npos) << aborted.reasons;
    EXPECT_NE(aborted.message.find("server ended"), std::string::npos) << aborted.message;
    EXPECT_EQ(server.waitForJob(queued).state, IPP_JSTATE_COMPLETED) << server.log();
    EXPECT_NE(server.printed("queued").find("@PJL EOJ"), std::string::npos);
    EXPECT_EQ(vltest::readFile(server.outDir() + "/endless.prn"), endlessPrinted);
    EXPECT_EQ(listedJobs(server), (std::vector<int>{created.jobId, done, printing, queued}));
    EXPECT_TRUE(vltest::waitFor([&] { return server.spoolFiles().empty(); }, std::chrono::seconds(10)))
        << ::testing::PrintToString(server.spoolFiles());
    const int next = server.printJob(ps, "application/postscript", "next");
    EXPECT_EQ(next, queued + 1);
    EXPECT_EQ(server.waitForJob(next).state, IPP_JSTATE_COMPLETED);

    // Once more, so the history written by the start after the crash is read back too.
    EXPECT_EQ(server.stop(SIGTERM), 0);
    ASSERT_TRUE(server.restart()) << server.failure();
    EXPECT_EQ(listedJobs(server), (std::vector<int>{created.jobId, done, printing, queued, next}));
    EXPECT_EQ(server.log().find("Unknown directive"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("Bad Job definition"), std::string::npos);
}

// Jobs made just before a crash, before any save of the state, keep their numbers: the next job
// after the restart gets a new one, and their documents do not stay in the spool.
TEST(PrinterAppRecovery, JobNumbersAreNotGivenAgainAfterACrash) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    server.command({"pause", "-d", "vl540"});
    int last = 0;
    for (int i = 0; i < 3; ++i) last = server.printJob(ps, "application/postscript", "before-" + std::to_string(i));
    ASSERT_GT(last, 0);
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(server.restart()) << server.failure();
    server.command({"resume", "-d", "vl540"});
    const int after = server.printJob(ps, "application/postscript", "after");
    EXPECT_GT(after, last);
    EXPECT_EQ(server.waitForJob(after).state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(vltest::waitFor(
        [&] {
            for (int id = 1; id <= last; ++id)
                if (server.jobStatus(id).state > 0 && server.jobStatus(id).state < IPP_JSTATE_CANCELED) return false;
            return server.spoolFiles().empty();
        },
        std::chrono::seconds(60)))
        << ::testing::PrintToString(server.spoolFiles());
}

// Jobs queued behind a printing one print in the order they came, oldest first.
TEST(PrinterAppRecovery, QueuedJobsPrintInTheOrderTheyCame) {
    PrinterAppServer server("", 300);
    START_SERVER(server);
    const int blocking = server.printEndlessJob();
    ASSERT_GT(blocking, 0);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i)
        queued.push_back(server.printJob(ps, "application/postscript", "q" + std::to_string(i)));
    ASSERT_TRUE(server.cancelJob(blocking));
    for (int id : queued) ASSERT_EQ(server.waitForJob(id).state, IPP_JSTATE_COMPLETED) << id;
    const std::string log = server.log();
    std::vector<size_t> started;
    for (int id : queued) started.push_back(log.find("[Job " + std::to_string(id) + "] Starting print job."));
    for (size_t i = 1; i < started.size(); ++i) {
        ASSERT_NE(started[i], std::string::npos);
        EXPECT_LT(started[i - 1], started[i]) << "job " << queued[i] << " printed before job " << queued[i - 1];
    }
}

// A subcommand that needs the server, run when none runs, says so and fails; it starts no
// private server (PAPPL's would stay up, on a port of its own).
TEST(PrinterAppRecovery, SubcommandsWithoutAServerSaySoAndStartNone) {
    PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(server.stop(SIGTERM), 0);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    const std::vector<std::vector<std::string>> commands = {
        {"jobs"}, {"printers"}, {"submit", ps}, {"cancel", "-j", "1"}, {ps}};
    for (const auto& command : commands) {
        const vltest::ProcessResult result = server.command(command);
        EXPECT_NE(result.exitStatus, 0) << command.front();
        EXPECT_NE(result.err.find("No server runs"), std::string::npos) << command.front() << ": " << result.err;
        const bool started = fs::exists(server.controlSocket());
        EXPECT_FALSE(started) << command.front();
        if (started) server.command({"shutdown"});
    }
    // A server PAPPL starts for a subcommand all the same (one that found the server gone just
    // after this program looked) refuses to run.
    const vltest::ProcessResult autoStarted =
        server.command({"server", "-o", "private-server=true"}, {{"VLQUILL_PRINTERAPP_SUBCOMMAND", "1"}});
    EXPECT_EQ(autoStarted.exitStatus, 1);
    EXPECT_NE(autoStarted.err.find("found no server"), std::string::npos) << autoStarted.err;
    // What needs no server still works.
    EXPECT_EQ(server.command({"drivers"}).exitStatus, 0);
}

// The program refuses to start, saying why, when a function it defines in a library's place
// does not reach the library's own definition (here a preloaded library's comes first).
TEST(PrinterAppRecovery, RefusesToStartWhenAMendIsNotBoundToTheLibrary) {
    const std::string program = vltest::binaryDir() + "/src/printerapp/VLQuillPrinterApp";
    vltest::ProcessOptions options;
    const vltest::ProcessResult plain = vltest::runProcess({program, "--version"}, options);
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    options.env["LD_PRELOAD"] = vltest::binaryDir() + "/tests/printerapp/libinterposed_elsewhere.so";
    // A sanitizer build wants its runtime first; the preloaded library is put before it here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    const vltest::ProcessResult refused = vltest::runProcess({program, "--version"}, options);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("httpRead2"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("not starting"), std::string::npos) << refused.err;
}

// A client that sends half the document its Content-Length promised and then sends nothing more,
// its connection left open: the job ends aborted, nothing is printed, and the server goes on.
TEST(PrinterAppRecovery, AClientThatStopsSendingHalfwayGetsNoHalfJobPrinted) {
    PrinterAppServer server;
    START_SERVER(server);
    const std::string document = vltest::labelledDocument(200);
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    const std::string uri = server.printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "stalled");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/postscript");
    const std::string part = vltest::ippBytes(request) + document.substr(0, document.size() / 2);
    ippDelete(request);
    const std::string sent =
        "POST /ipp/print/vl540 HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) +
        "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(part.size() + document.size()) +
        "\r\n\r\n" + part;
    cf::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(client);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::send(client.get(), sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    // The connection stays open all along; a fresh server numbers its first job 1.
    EXPECT_TRUE(
        vltest::waitFor([&] { return server.jobStatus(1).state >= IPP_JSTATE_CANCELED; }, std::chrono::seconds(90)));
    EXPECT_EQ(server.jobStatus(1).state, IPP_JSTATE_ABORTED) << server.jobAttributes(1);
    EXPECT_FALSE(fs::exists(server.outDir() + "/stalled.prn"));
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << ::testing::PrintToString(server.spoolFiles());
}

}  // namespace
