// SPDX-License-Identifier: Apache-2.0
// Process tests of how VLQuillPrinterApp stops (SIGTERM, the shutdown subcommand) with jobs
// printing, what the next start finds, and the control socket the subcommands use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

namespace fs = std::filesystem;
using vltest::PrinterAppServer;

// The processes that work in a folder under folder (a job's): the programs of its jobs.
std::vector<pid_t> processesUsing(const std::string& folder) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cwd = fs::read_symlink(entry.path() / "cwd", ec).string();
        if (cwd.rfind(folder + "/", 0) == 0) pids.push_back(std::stoi(name));
    }
    return pids;
}

bool gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The names in the spool folder that are not PAPPL's job attribute files.
std::vector<std::string> spoolNames(const PrinterAppServer& server) {
    std::vector<std::string> names = server.spoolFiles();
    std::sort(names.begin(), names.end());
    return names;
}

#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

// SIGTERM while two printers each print an endless job and hold a PDF job pending: the server
// ends at once with status 0, the programs of the jobs with it, the job folders and the printed
// jobs' documents are gone; the next start shows the printing jobs aborted with a reason and
// prints the pending ones.
TEST(PrinterAppStop, SigtermStopsThePrintingJobsAndTheNextStartPrintsThePendingOnes) {
    PrinterAppServer server("", 300);
    START_SERVER(server);
    fs::create_directories(server.file("out2"));
    ASSERT_EQ(
        server.command({"add", "-d", "second", "-m", "vellora_540", "-v", "file://" + server.file("out2")}).exitStatus,
        0);
    vltest::TempDir dir;
    const std::string endless = dir.file("endless.ps");
    vltest::writeFile(endless, "%!PS\n{ 1 pop } loop\n");
    const std::string pdf = dir.file("pending.pdf");
    vltest::writeFile(dir.file("pending.ps"), vltest::labelledDocument(3));
    ASSERT_EQ(vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, dir.file("pending.ps")})
                  .exitStatus,
              0);
    const int printing = server.printJob(endless, "application/postscript", "endless");
    const int pending = server.printJob(pdf, "application/pdf", "pending");
    ASSERT_GT(printing, 0);
    ASSERT_GT(pending, 0);
    for (const std::string& file : {endless, pdf})
        ASSERT_EQ(server.command({"submit", "-d", "second", file}).exitStatus, 0);
    const std::string spool = server.stateDir() + "/spool";
    // Both endless jobs convert (Ghostscript, pstops and the filter each) before the stop: with
    // fewer, the second printer's endless job may still be pending and stay queued.
    std::vector<pid_t> programs;
    ASSERT_TRUE(vltest::waitFor(
        [&] {
            programs = processesUsing(spool);
            return programs.size() >= 6 && server.jobStatus(printing).state == IPP_JSTATE_PROCESSING;
        },
        std::chrono::seconds(30)))
        << server.log();

    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    for (pid_t pid : programs) EXPECT_TRUE(gone(pid)) << pid;
    EXPECT_TRUE(processesUsing(spool).empty());
    // Left: the pending jobs' documents, nothing of the stopped ones.
    const std::vector<std::string> left = spoolNames(server);
    EXPECT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    for (const std::string& name : left) EXPECT_NE(name.find("j000000002-"), std::string::npos) << name;
    EXPECT_NE(server.log().find("Aborted: The server stopped while the job printed"), std::string::npos);
    EXPECT_NE(server.log().find("Stopped."), std::string::npos);

    ASSERT_TRUE(server.restart()) << server.failure();
    const vltest::JobOutcome aborted = server.jobStatus(printing);
    EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(aborted.reasons.find("aborted-by-system"), std::string::npos) << aborted.reasons;
    EXPECT_EQ(server.waitForJob(pending).state, IPP_JSTATE_COMPLETED) << server.log();
    EXPECT_NE(server.printed("pending").find("@PJL EOJ"), std::string::npos);
    EXPECT_TRUE(vltest::waitFor(
        [&] {
            const std::string jobs = server.command({"jobs", "-d", "second"}).out;
            return jobs.find("aborted") != std::string::npos && jobs.find("completed") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << server.command({"jobs", "-d", "second"}).out;
    EXPECT_TRUE(vltest::waitFor([&] { return spoolNames(server).empty(); }, std::chrono::seconds(10)))
        << ::testing::PrintToString(spoolNames(server));
}

// A job that waits for its printer's connection (nothing listens at the device's address) does
// not hold the stop up, and the next start does not find it processing for ever.
TEST(PrinterAppStop, JobWaitingForAnUnreachablePrinterEndsWithTheStop) {
    PrinterAppServer server("socket://127.0.0.1:" + std::to_string(vltest::freeLoopbackPort(false)));
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    const int job = server.printJob(ps, "application/postscript", "unreachable");
    ASSERT_GT(job, 0);
    ASSERT_TRUE(vltest::waitFor([&] { return server.log().find("Unable to open device") != std::string::npos; },
                                std::chrono::seconds(30)))
        << server.log();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(15));
    ASSERT_TRUE(server.restart()) << server.failure();
    EXPECT_EQ(server.jobStatus(job).state, IPP_JSTATE_CANCELED);
    EXPECT_TRUE(spoolNames(server).empty()) << ::testing::PrintToString(spoolNames(server));
}

// The shutdown subcommand ends the server every time, at once, with a job printing or idle.
TEST(PrinterAppStop, ShutdownSubcommandEndsTheServerEveryTime) {
    PrinterAppServer server("", 300);
    START_SERVER(server);
    ASSERT_GT(server.printEndlessJob(), 0);
    for (int round = 0; round < 4; ++round) {
        if (round > 0) {
            ASSERT_TRUE(server.restart()) << server.failure();
        }
        const auto asked = std::chrono::steady_clock::now();
        const vltest::ProcessResult shutdown = server.command({"shutdown"});
        EXPECT_EQ(shutdown.exitStatus, 0) << shutdown.err;
        EXPECT_EQ(server.awaitExit(), 0) << round << server.log();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << round;
        EXPECT_FALSE(fs::exists(server.controlSocket())) << round;
    }
    EXPECT_TRUE(processesUsing(server.stateDir() + "/spool").empty());
}

// A job-password sent through the control socket, where the subcommands connect, reaches the
// device with its hold key; PAPPL's own local socket, which would lose it, cannot be reached.
TEST(PrinterAppStop, JobPasswordThroughTheControlSocketKeepsItsHold) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    std::string error;
    const int job = server.printJobThroughControlSocket(
        ps, "application/postscript", "secure-local",
        [](ipp_t* request) { ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", "1357", 4); }, &error);
    ASSERT_GT(job, 0) << error;
    const vltest::JobOutcome outcome = server.waitForJob(job);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message;
    const std::string data = server.printed("secure-local");
    EXPECT_NE(data.find("@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = \"1357\""),
              std::string::npos)
        << data.substr(0, 400);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(server.stateDir() + "/pappl", ec)) << ec.message();
}

// A second server on the same state folder refuses to start and leaves the control socket to the
// server that runs; the subcommands go on reaching that one.
TEST(PrinterAppStop, SecondServerOnTheSameStateFolderRefusesToStart) {
    PrinterAppServer server;
    START_SERVER(server);
    const vltest::ProcessResult second =
        server.command({"server", "-o", "server-port=" + std::to_string(vltest::freeLoopbackPort(false))});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.err.find("already runs"), std::string::npos) << second.err;
    EXPECT_TRUE(server.running());
    EXPECT_NE(server.command({"printers"}).out.find("vl540"), std::string::npos);
}

}  // namespace

namespace {

// A listening TCP socket on a loopback address, closed on destruction; fd is -1 when it could not
// be made.
struct HeldPort {
    HeldPort(int family, int port) : fd(::socket(family, SOCK_STREAM, 0)) {
        sockaddr_storage address{};
        socklen_t size = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_port = htons(static_cast<uint16_t>(port));
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof(*in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<uint16_t>(port));
            in6->sin6_addr = in6addr_loopback;
            size = sizeof(*in6);
        }
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int fd;
};

}  // namespace

// A server whose port another program holds ends and says why in its log, rather than run on
// with its control socket alone while its clients reach the other program.
TEST(PrinterAppStop, AServerThatCannotListenOnItsPortEnds) {
    const int port = vltest::freeLoopbackPort(false);
    HeldPort v4(AF_INET, port);
    HeldPort v6(AF_INET6, port);
    ASSERT_GE(v4.fd, 0);
    if (v6.fd < 0) GTEST_SKIP() << "no IPv6 loopback address to hold the port on";
    PrinterAppServer server("", 60, {"server-port=" + std::to_string(port)});
    EXPECT_FALSE(server.running());
    EXPECT_NE(server.failure().find("Unable to create listener socket"), std::string::npos) << server.failure();
}
