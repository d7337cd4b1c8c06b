// SPDX-License-Identifier: Apache-2.0
// The programs of a job's conversion as the running server starts them: as root, the server runs
// them as an unprivileged account and never as root; they write in the job's folder only, which
// goes with the job.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace fs = std::filesystem;

namespace {

// The account a root server converts as: the package's, else lp.
const passwd* conversionAccount() {
    if (const passwd* own = ::getpwnam("_vlquill")) return own;
    return ::getpwnam("lp");
}

// The fields of /proc/PID/status, by name.
std::map<std::string, std::string> processStatus(pid_t pid) {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

// Every process whose ancestors include root.
std::vector<pid_t> descendantsOf(pid_t root) {
    std::map<pid_t, pid_t> parents;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto status = processStatus(std::stoi(name));
        if (const auto ppid = status.find("PPid"); ppid != status.end())
            parents[std::stoi(name)] = std::stoi(ppid->second);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        for (pid_t up = parent; up > 1; up = parents.count(up) != 0 ? parents[up] : 0) {
            if (up != root) continue;
            found.push_back(pid);
            break;
        }
    }
    return found;
}

bool landlockAvailable() {
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

TEST(PrinterAppPrivilege, TheConversionRunsAsAnUnprivilegedAccountInTheJobsFolder) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("only a server run as root switches to another account");
    const passwd* account = conversionAccount();
    ASSERT_NE(account, nullptr) << "neither _vlquill nor lp exists";
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    vltest::PrinterAppServer server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();

    const int job = server.printEndlessJob();
    ASSERT_GT(job, 0) << server.log();
    // A child between its fork and its program is still the server (and still root): the
    // programs are looked at once each of them runs a program of its own.
    std::error_code ec;
    const fs::path serverProgram = fs::read_symlink("/proc/" + std::to_string(server.pid()) + "/exe", ec);
    std::vector<pid_t> programs;
    ASSERT_TRUE(vltest::waitFor(
        [&] {
            programs = descendantsOf(server.pid());
            return programs.size() >= 3 && std::none_of(programs.begin(), programs.end(), [&](pid_t pid) {
                       std::error_code missing;
                       return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", missing) == serverProgram;
                   });
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50)))
        << "gs, pstops and the filter did not all start\n"
        << server.log();

    const std::string idLine =
        std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid);
    const std::string gidLine =
        std::to_string(gid) + "\t" + std::to_string(gid) + "\t" + std::to_string(gid) + "\t" + std::to_string(gid);
    const fs::path spool = fs::path(server.stateDir()) / "spool";
    std::string folder;
    for (const pid_t pid : programs) {
        auto status = processStatus(pid);
        const std::string name = status["Name"];
        // Real, effective, saved and file-system ids all the account's; no group of root's.
        EXPECT_EQ(status["Uid"], idLine) << name;
        EXPECT_EQ(status["Gid"], gidLine) << name;
        EXPECT_EQ(status["Groups"], "") << name;
        EXPECT_EQ(status["NoNewPrivs"], "1") << name;
        EXPECT_EQ(status["CapEff"], "0000000000000000") << name;
        // Each starts in the job's folder, which the account owns while the job runs. The folder
        // is compared by its inode, through the process's own link to it: a server in a mount
        // namespace of its own (as its systemd unit gives it) names it by another path.
        const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
        const fs::path cwd = spool / fs::read_symlink(link, ec).filename();
        struct stat st = {};
        struct stat parent = {};
        struct stat spoolStat = {};
        ASSERT_EQ(::stat(link.c_str(), &st), 0) << name;
        ASSERT_EQ(::stat((link + "/..").c_str(), &parent), 0) << name;
        ASSERT_EQ(::stat(spool.c_str(), &spoolStat), 0) << name;
        EXPECT_TRUE(parent.st_dev == spoolStat.st_dev && parent.st_ino == spoolStat.st_ino) << name;
        EXPECT_EQ(st.st_uid, uid) << name;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << name;
        if (folder.empty()) folder = cwd.string();
        EXPECT_EQ(cwd.string(), folder) << name;
    }
    // The spool and the state folder stay the server's and closed to everyone else.
    for (const fs::path& dir : {spool, fs::path(server.stateDir())}) {
        struct stat st = {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }

    ASSERT_TRUE(server.cancelJob(job));
    EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_CANCELED);
    EXPECT_TRUE(vltest::waitFor([&] { return !fs::exists(folder); }, std::chrono::seconds(10))) << folder;
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();
}

// A stand-in for the filter that reports where it can write, one line per place, to the device.
std::string probeScript(const std::string& stateDir, const std::string& victim) {
    std::ostringstream script;
    script << "#!/bin/sh\n"
              "cat > /dev/null\n"
              "try() { if ( : > \"$2\" ) 2>/dev/null; then echo \"$1 written\"; else echo \"$1 refused\"; fi; }\n"
              "echo \"uid $(id -u)\"\n"
              "try tmpdir \"$TMPDIR/probe\"\n"
              "try parent ../probe\n"
              "try state \""
           << stateDir
           << "/probe\"\n"
              "try tmp /tmp/vlquill-probe-$$\n"
              "try shared \""
           << victim
           << "\"\n"
              "ls \"$TMPDIR\" | sed 's/^/listed /'\n"
              "echo \"@PJL EOJ\"\n";
    return script.str();
}

TEST(PrinterAppPrivilege, TheConversionWritesOnlyInTheJobsFolderWhichGoesWithTheJob) {
    if (::geteuid() != 0 && !landlockAvailable())
        VLQUILL_SKIP_OR_FAIL("without Landlock, a plain user's conversion writes wherever that user may");
    // The probe and a file that every account may write, reachable by the conversion's account.
    vltest::TempDir probeDir;
    fs::permissions(probeDir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string victim = probeDir.file("shared");
    vltest::writeFile(victim, "untouched");
    fs::permissions(victim, fs::perms::all);
    const std::string probe = probeDir.file("probe");

    vltest::PrinterAppServer server("", 60, {}, {{"VLQUILL_PRINTERAPP_FILTER", probe}});
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    vltest::writeFile(probe, probeScript(server.stateDir(), victim));
    fs::permissions(probe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);

    const std::string document = server.file("probe.ps");
    vltest::writeFile(document, vltest::labelledDocument(1));
    const int job = server.printJob(document, "application/postscript", "probe");
    ASSERT_GT(job, 0);
    ASSERT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << server.log();
    const std::string report = server.printed("probe");

    if (::geteuid() == 0) {
        const std::string uid = std::to_string(conversionAccount()->pw_uid);
        EXPECT_NE(report.find("uid " + uid + "\n"), std::string::npos) << report;
    }
    EXPECT_NE(report.find("tmpdir written\n"), std::string::npos) << report;
    // The programs' messages and the probe's file are in the folder it writes in.
    EXPECT_NE(report.find("listed probe\n"), std::string::npos) << report;
    EXPECT_NE(report.find("listed filter.log\n"), std::string::npos) << report;
    EXPECT_NE(report.find("parent refused\n"), std::string::npos) << report;
    EXPECT_NE(report.find("state refused\n"), std::string::npos) << report;
    if (landlockAvailable()) {
        EXPECT_NE(report.find("tmp refused\n"), std::string::npos) << report;
        EXPECT_NE(report.find("shared refused\n"), std::string::npos) << report;
        EXPECT_EQ(vltest::readFile(victim), "untouched");
    }
    EXPECT_FALSE(fs::exists(server.stateDir() + "/probe"));
    EXPECT_TRUE(vltest::waitFor([&] { return server.spoolFiles().empty(); }, std::chrono::seconds(10)));
}

TEST(PrinterAppPrivilege, WithoutAnAccountFitToConvertTheJobIsAbortedNotConvertedAsRoot) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("only a server run as root switches to another account");
    struct Case {
        const char* user;
        const char* reason;
    };
    for (const Case& c : {Case{"vlquill-no-such-account", "does not exist"}, Case{"root", "is root"}}) {
        SCOPED_TRACE(c.user);
        vltest::PrinterAppServer server("", 60, {std::string("conversion-user=") + c.user});
        ASSERT_TRUE(server.failure().empty()) << server.failure();
        const std::string document = server.file("refused.ps");
        vltest::writeFile(document, vltest::labelledDocument(1));
        const int job = server.printJob(document, "application/postscript", "refused");
        ASSERT_GT(job, 0);
        const vltest::JobOutcome outcome = server.waitForJob(job);
        EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED);
        EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
        EXPECT_EQ(vltest::readFile(server.outDir() + "/refused.prn"), "");
        EXPECT_TRUE(vltest::waitFor([&] { return server.spoolFiles().empty(); }, std::chrono::seconds(10)));
    }
}

// The job's folder belongs to the programs while they run, so what the server reads back from
// it afterwards may have been replaced: a program that fails after turning its message file into
// a link to a file it may not read, or into a FIFO, neither shows that file in the job's message
// nor holds the job up.
TEST(PrinterAppPrivilege, AReplacedMessageFileNeitherLeaksNorHangsTheJob) {
    vltest::TempDir probeDir;
    fs::permissions(probeDir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string secret = probeDir.file("secret");
    vltest::writeFile(secret, "ERROR: the server's secret\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const std::string probe = probeDir.file("probe");
    vltest::writeFile(probe,
                      "#!/bin/sh\n"
                      "cat > /dev/null\n"
                      "cd \"$TMPDIR\" && rm -f filter.log\n"
                      "case \"$3\" in\n"
                      "link) ln -s \"" +
                          secret +
                          "\" filter.log ;;\n"
                          "fifo) mkfifo filter.log ;;\n"
                          "esac\n"
                          "exit 3\n");
    fs::permissions(probe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    vltest::PrinterAppServer server("", 60, {}, {{"VLQUILL_PRINTERAPP_FILTER", probe}});
    ASSERT_TRUE(server.failure().empty()) << server.failure();

    const std::string document = server.file("replaced.ps");
    vltest::writeFile(document, vltest::labelledDocument(1));
    for (const char* kind : {"link", "fifo"}) {
        SCOPED_TRACE(kind);
        const int job = server.printJob(document, "application/postscript", kind);
        ASSERT_GT(job, 0);
        const vltest::JobOutcome outcome = server.waitForJob(job, std::chrono::seconds(60));
        EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED) << server.log();
        EXPECT_EQ(outcome.message.find("secret"), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find("exit status 3"), std::string::npos) << outcome.message;
    }
}

}  // namespace
