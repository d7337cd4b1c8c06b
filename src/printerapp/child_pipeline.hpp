// SPDX-License-Identifier: Apache-2.0
// A chain of programs run for one job, each in a child process, the standard output of one the
// standard input of the next, all in one process group of their own: the job's conversion is
// isolated from the server (a crash ends the job, never the server) and can be stopped at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vlprinterapp {

// One program of a chain: its path, arguments (argv[0] included) and whole environment.
struct ChildCommand {
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string stderrPath;    // where its standard error goes (created 0600); empty: /dev/null
    bool limitMemory = false;  // runs under ChildLimits::memoryBytes (an interpreter of the document)
};

// Limits every program of a chain runs under.
struct ChildLimits {
    std::chrono::seconds wallTime{300};  // the whole chain, from start to the last byte
    long long memoryBytes = 2LL << 30;   // address space of each program
};

// Who the programs of a chain run as and where they may write, set in each child before its
// program starts.
struct ChildIdentity {
    bool switchUser = false;  // take uid and gid and no supplementary group (the server is root)
    uid_t uid = 0;
    gid_t gid = 0;
    int workFolder = -1;  // a descriptor of the folder they start in; -1: the server's own
    int writeRules = -1;  // a Landlock ruleset they are held to; -1: none
};

// How a chain ended.
struct ChainResult {
    enum class Outcome { Done, Failed, Canceled, TimedOut, WriteFailed } outcome = Outcome::Done;
    std::string failedProgram;  // the first program that did not end with status 0
    int status = 0;             // its exit status, or 128 + the signal that ended it
};

// Runs the chain on the input file (opened here, the first program's standard input) as
// identity says, with no_new_privs set, and hands the last program's output to sink piece by piece
// (sink returns false when the data could not be written). canceled is asked about ten times a
// second; when it says yes, the wall time runs out or the sink fails, the whole process group
// gets SIGTERM, then SIGKILL two seconds later, and nothing more reaches the sink. ended, when
// given, hears of each program (its place in the chain and exit status) as soon as it has ended,
// while the output still flows.
ChainResult runChain(const std::vector<ChildCommand>& chain, const std::string& inputPath, const ChildLimits& limits,
                     const ChildIdentity& identity, const std::function<bool(const char*, size_t)>& sink,
                     const std::function<bool()>& canceled,
                     const std::function<void(size_t, int)>& ended = std::function<void(size_t, int)>());

}  // namespace vlprinterapp
