// SPDX-License-Identifier: Apache-2.0
// The built filter writing its print data into a non-blocking pipe whose reader is slow, as a
// spooler may hand standard output over: the job waits for the reader and prints whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace {

// A DSC document of pages long enough that its print data fill any pipe many times over.
std::string longDocument() {
    std::string document = "%!PS-Adobe-3.0\n%%Pages: 600\n%%EndComments\n";
    const std::string filler = "% " + std::string(8000, 'f') + "\n";
    for (int page = 1; page <= 600; ++page)
        document += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n" + filler + "showpage\n";
    return document + "%%EOF\n";
}

TEST(FilterOutput, ANonBlockingOutputWithASlowReaderIsWaitedFor) {
    vltest::TempDir dir;
    const std::string job = dir.file("job.ps");
    vltest::writeFile(job, longDocument());
    const std::vector<std::string> argv = {
        vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "7", "user", "title", "1", "", job};
    vltest::ProcessOptions options;
    options.env["PPD"] = vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
    options.env["VLQUILL_SYSTEM_ROOT"] = dir.path();
    options.env["TMPDIR"] = dir.path();
    // The same job into an ordinary pipe, for the bytes it must give.
    const vltest::ProcessResult plain = vltest::runProcess(argv, options);
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string log = dir.file("log");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 1);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value->c_str(), 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(100));  // the slow reader
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << vltest::readFile(log);
    EXPECT_EQ(got.size(), plain.out.size());
    EXPECT_TRUE(got == plain.out);
}

}  // namespace
