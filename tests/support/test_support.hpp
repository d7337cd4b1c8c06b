// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests: temporary directories, running a program with its own
// environment and input, free loopback ports, and waiting on a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vltest {

// Skips a test whose precondition the machine lacks; fails it instead when VLQUILL_REQUIRE_ALL
// is set (CI runs as root, where every test must really run).
#define VLQUILL_SKIP_OR_FAIL(message)                               \
    do {                                                            \
        if (std::getenv("VLQUILL_REQUIRE_ALL") != nullptr) {        \
            FAIL() << "required test could not run: " << (message); \
        }                                                           \
        GTEST_SKIP() << (message);                                  \
    } while (0)

// A fresh directory under $TMPDIR (or /tmp), removed with its content on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitStatus = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
    std::string stdinData;
    std::optional<uid_t> uid;  // run as this user (needs root)
    std::optional<gid_t> gid;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

// Runs argv[0] (a path) with argv, feeding stdinData and collecting both outputs.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A TCP or UDP port on 127.0.0.1 that was free a moment ago; 0 when none could be had.
int freeLoopbackPort(bool udp);

// Polls condition until it holds or the timeout passes; returns whether it held.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = std::chrono::milliseconds(5));

// Whole file content ("" when it cannot be read).
std::string readFile(const std::string& path);
// Writes content to path, replacing it.
void writeFile(const std::string& path, const std::string& content);

// The directories of the source tree and the build tree.
std::string sourceDir();
std::string binaryDir();

// The lines of a CUPS filter's message stream (filter(7)) that begin with prefix, each with its
// line feed, in order ("ERROR: ", "WARNING: ", "PAGE: ", "DEBUG: ").
std::string logLines(const std::string& log, const std::string& prefix);

// The "ERROR:" and "WARNING:" lines of a filter's message stream: empty for a job that printed
// on a correctly installed driver.
std::string problemLines(const std::string& log);

}  // namespace vltest
