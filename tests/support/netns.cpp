// SPDX-License-Identifier: Apache-2.0
// Network namespaces for tests: a forked child per namespace, its result sent back over a pipe.
#include "netns.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "test_support.hpp"

namespace vltest {
namespace {

// Runs a function in a forked child that has moved into its own network namespace and hands the
// returned string back to the parent. expectInNamespace goes through runInNetworkNamespace, whose
// child sets itself up with enterNamespace and then sends one tag byte followed by text. The
// parent reads until the pipe closes or the deadline passes, reaps the child, and turns tag and
// exit status into an outcome. silentLink supplies commands for the setup, while allowPingSockets
// is called from within the body.
constexpr char kRan = 'R';
constexpr char kUnavailable = 'U';

// The text goes out in one write because the kernel takes each write to such a file as a complete
// setting; a short write counts as failure.
bool writeProcFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// runProcess uses execv, which does not search PATH, so the program is looked up here under
// absolute paths.
std::string ipProgram() {
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

// Enters the new namespaces and sets them up; an empty result means success, else the reason.
std::string enterNamespace(const std::vector<std::vector<std::string>>& ipCommands) {
    // Both ids are read before unshare: in a new user namespace without a mapping they would come
    // back as the overflow ids, and the maps below need the outside ones.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const int flags = uid == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (::unshare(flags) != 0) return std::string("cannot create a network namespace: ") + std::strerror(errno);
    if (uid != 0) {
        // The kernel refuses an unprivileged process's gid_map until setgroups is denied, so this
        // order matters. Each map covers a single id: for uid 1000 the text is "0 1000 1", which
        // makes the process root inside the namespace.
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user namespace";
    }
    const std::string ip = ipProgram();
    if (ip.empty()) return "the ip program (iproute2) is not installed";
    // A fresh namespace starts with lo down, so it is raised before the caller's commands, which
    // run in order until one fails.
    std::vector<std::vector<std::string>> commands{{"link", "set", "lo", "up"}};
    commands.insert(commands.end(), ipCommands.begin(), ipCommands.end());
    for (const auto& args : commands) {
        std::vector<std::string> argv{ip};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessResult r = runProcess(argv);
        if (r.exitStatus != 0) {
            std::string line;
            for (const auto& a : argv) line += a + " ";
            return "namespace setup failed: " + line + ": " + r.err;
        }
    }
    return {};
}

void writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

}  // namespace

NetnsRun runInNetworkNamespace(const std::vector<std::vector<std::string>>& ipCommands,
                               const std::function<std::string()>& body, std::chrono::seconds timeout) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {NetnsRun::Outcome::Unavailable, "pipe failed"};
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {NetnsRun::Outcome::Unavailable, "fork failed"};
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string reason = enterNamespace(ipCommands);
        if (!reason.empty()) {
            writeAll(fds[1], kUnavailable + reason);
        } else {
            // The child has its own copy of the test's memory, so a failed expectation in body
            // never reaches the parent; body has to report through its string.
            writeAll(fds[1], kRan + body());
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    char buf[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll that ran out of time returns to the top, where the deadline check kills the
        // child.
        if (r <= 0) continue;
        ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        data.append(buf, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Even a body that returns "" sends the byte R, so empty data means the child ended before it
    // could report.
    if (timedOut || !exitedCleanly || data.empty())
        return {NetnsRun::Outcome::Crashed, timedOut ? "namespace child timed out" : "namespace child failed"};
    NetnsRun::Outcome outcome = data[0] == kRan ? NetnsRun::Outcome::Ran : NetnsRun::Outcome::Unavailable;
    return {outcome, data.substr(1)};
}

bool allowPingSockets() {
    // The full range works where all groups are mapped, as for root without a user namespace.
    if (writeProcFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) return true;
    // In a user namespace only the mapped group may be named.
    const std::string gid = std::to_string(::getegid());
    return writeProcFile("/proc/sys/net/ipv4/ping_group_range", gid + " " + gid);
}

std::vector<std::vector<std::string>> silentLink() {
    return {
        {"link", "add", "echo0", "type", "veth", "peer", "name", "echo1"},
        {"link", "set", "echo0", "up"},
        {"link", "set", "echo1", "up"},
        {"addr", "add", "10.214.0.1/24", "dev", "echo0"},
    };
}

void expectInNamespace(const std::vector<std::vector<std::string>>& ipCommands,
                       const std::function<std::string()>& body, std::chrono::seconds timeout) {
    const NetnsRun run = runInNetworkNamespace(ipCommands, body, timeout);
    if (run.outcome == NetnsRun::Outcome::Unavailable) VLQUILL_SKIP_OR_FAIL(run.detail);
    // ASSERT_EQ returns from the function on failure, which is why this one is void.
    ASSERT_EQ(run.outcome, NetnsRun::Outcome::Ran) << run.detail;
    EXPECT_EQ(run.detail, "");
}

}  // namespace vltest
