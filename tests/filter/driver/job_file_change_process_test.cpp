// SPDX-License-Identifier: Apache-2.0
// The built filter on a job file that changes while the job runs: the filter reads the file
// again where its bytes go out as they stand there (streamed, and as pieces of spool file A for
// covers, booklets, posters and interleave sheets), so a file overwritten in place, or shrunk
// and grown back, would mix old and new content (or zero bytes) into the print data. Such a job
// fails with an ERROR line. The print data are read through a pipe, so that the filter waits
// for its reader partway through the job: the file is changed then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "test_support.hpp"

extern char** environ;

namespace {

// A document of many pages, each of many lines of the word given, about 8 MB in all.
std::string document(const std::string& word) {
    std::string line;
    while (line.size() < 60) line += word;
    line += "\n";
    std::string text = "%!PS-Adobe-3.0\n%%Pages: 8\n%%EndComments\n";
    for (int page = 1; page <= 8; ++page) {
        text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
        for (int i = 0; i < 16000; ++i) text += line;
        text += "showpage\n";
    }
    return text + "%%EOF\n";
}

struct PipedRun {
    int exitStatus = -1;
    std::string printerData;
    std::string log;
};

// Runs the filter on the job file with options, its print data through a pipe; once the first
// 64 KiB of them arrived, change() changes the file; then the rest is read.
template <typename Change>
PipedRun runChangingTheFile(const std::string& job, const std::string& options, Change change) {
    vltest::TempDir root;
    const std::string plistDir = root.file("Library/Printers/VELLORA/540/Plist");
    std::filesystem::create_directories(plistDir);
    std::filesystem::copy_file(vltest::sourceDir() + "/model/540/FilterCustomize.plist",
                               plistDir + "/FilterCustomize.plist");
    const std::string log = root.file("log");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env = {"PPD=" + vltest::modelPpd(), "VLQUILL_SYSTEM_ROOT=" + root.path(),
                                    "TMPDIR=" + root.path()};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {
        vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "1", "u", "t", "1", options, job};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    PipedRun run;
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[65536];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.printerData.append(buffer, static_cast<size_t>(n));
        if (!changed && run.printerData.size() >= sizeof buffer) {
            change();
            changed = true;
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.log = vltest::readFile(log);
    return run;
}

// Writes content over the file where it stands, without truncating it.
void overwriteInPlace(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

TEST(JobFileChange, AJobFileChangedWhileItIsReadFailsTheJob) {
    const std::string old = document("old ");
    const std::string replacement = document("new ");
    ASSERT_EQ(old.size(), replacement.size());
    for (const char* options : {"", "FrontCoverPage=True FrontCoverOption=PrintedSingle", "VLDuplex=BookletL",
                                "Combination=1x2", "OHPInterleave=True OHPInterOption=PrintedSingle"}) {
        for (const bool shrink : {false, true}) {
            SCOPED_TRACE(std::string(options) + (shrink ? " shrunk and grown back" : " overwritten in place"));
            vltest::TempDir dir;
            const std::string job = dir.file("job.ps");
            vltest::writeFile(job, old);
            const PipedRun run = runChangingTheFile(job, options, [&] {
                if (shrink) {
                    ASSERT_EQ(::truncate(job.c_str(), 0), 0);
                    ASSERT_EQ(::truncate(job.c_str(), static_cast<off_t>(old.size())), 0);
                } else {
                    overwriteInPlace(job, replacement);
                }
            });
            EXPECT_EQ(run.exitStatus, 1) << run.log;
            // A file cut short may show first as a short read of the file or of spool file A.
            const std::string error = vltest::logLines(run.log, "ERROR: ");
            EXPECT_TRUE(error.find("changed while it was read") != std::string::npos || (shrink && !error.empty()))
                << run.log;
            EXPECT_EQ(vltest::logLines(run.log, "PAGE: "), "");
        }
    }
}

// A job file left as it is prints whole through the same pipe.
TEST(JobFileChange, AnUnchangedJobFilePrintsWhole) {
    vltest::TempDir dir;
    const std::string job = dir.file("job.ps");
    vltest::writeFile(job, document("old "));
    const PipedRun run = runChangingTheFile(job, "", [] {});
    EXPECT_EQ(run.exitStatus, 0) << run.log;
    EXPECT_EQ(vltest::problemLines(run.log), "");
    EXPECT_NE(run.printerData.find(document("old ").substr(100)), std::string::npos);
}

}  // namespace
