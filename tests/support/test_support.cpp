// SPDX-License-Identifier: Apache-2.0
#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vltest {

// Gives the tests their common tools: temporary directories, child processes with captured output,
// free ports, polling, file access and log filtering. runProcess is the centre: it forks, sets up
// the child's environment and ids, then feeds its input and collects both outputs in one poll loop
// until they close or the deadline passes. TempDir owns a directory from construction to
// destruction, so paths inside it are valid only while the object lives. The remaining functions
// are independent helpers that keep no state between calls.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vlquill-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure without throwing, as a destructor must not
    // let an exception out.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the new program, while the copies made by
    // dup2 stay open. Otherwise the child would hold the write end of its own input and never see
    // end of file.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    // The pointers refer to argv's strings, which outlive the call. The first must be a path,
    // since execv does not search PATH.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // libcups 2.4 loses the duplex names it copies into a PPD's cache when cupsMarkOptions
        // meets a standard option (media, sides, print-color-mode): sanitizer builds of the
        // programs must not fail for that leak of the library. Leaks of our own code still do.
        ::setenv("LSAN_OPTIONS", "suppressions=" VLQUILL_SOURCE_DIR "/tests/support/libcups-leaks.supp", 0);
        // Applied after the LSAN_OPTIONS default, so a caller can replace or unset that as well;
        // an entry without a value removes the variable.
        for (const auto& [k, v] : options.env) {
            if (v)
                ::setenv(k.c_str(), v->c_str(), 1);
            else
                ::unsetenv(k.c_str());
        }
        // The group changes first because setgid and setgroups need the privilege that setuid
        // gives up. Status 126 means the ids could not be changed, 127 that the program could not
        // be started.
        if (options.gid && ::setgid(*options.gid) != 0) ::_exit(126);
        if (options.uid) {
            ::setgroups(0, nullptr);
            if (::setuid(*options.uid) != 0) ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProcessResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    // With nothing to send, closing at once lets the child read end of file instead of waiting.
    if (options.stdinData.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool outOpen = true, errOpen = true;
    char buf[65536];
    // Both outputs are polled together, so a program that fills one pipe does not stall while the
    // other is being waited on. Closed descriptors are left out, so n shrinks as streams end.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        int r = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = ::write(inFd, options.stdinData.data() + written, options.stdinData.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A write error, such as the child having closed its input, ends the feeding
                // without failing the run; SIGPIPE is ignored so that it arrives here as an error.
                if (w < 0 || written == options.stdinData.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            std::string& dest = fds[i].fd == outPipe[0] ? result.out : result.err;
            if (got > 0) {
                dest.append(buf, static_cast<size_t>(got));
            } else {
                (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported as the shell does it: a child killed at the deadline by
    // SIGKILL, signal 9, gives 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

int freeLoopbackPort(bool udp) {
    int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket is
    // closed before returning, so the number is not reserved; 0 means failure.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with a zero
        // timeout. With a timeout of 100 ms and an interval of 30 ms, the last test comes at about
        // 120 ms.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields "", the same as an empty one.
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string sourceDir() {
    // The macro has to be a string literal, because runProcess joins it to neighbouring literals.
    return VLQUILL_SOURCE_DIR;
}
std::string binaryDir() {
    return VLQUILL_BINARY_DIR;
}

std::string logLines(const std::string& log, const std::string& prefix) {
    std::string lines;
    size_t begin = 0;
    while (begin < log.size()) {
        size_t end = log.find('\n', begin);
        // end lies just past the newline, so lines keep their line ends and an unterminated last
        // line is still examined.
        end = end == std::string::npos ? log.size() : end + 1;
        if (log.compare(begin, prefix.size(), prefix) == 0) lines.append(log, begin, end - begin);
        begin = end;
    }
    return lines;
}

std::string problemLines(const std::string& log) {
    std::string lines;
    size_t begin = 0;
    while (begin < log.size()) {
        size_t end = log.find('\n', begin);
        end = end == std::string::npos ? log.size() : end + 1;
        // The counts 7 and 9 are the lengths of the two prefixes and must change with them. One
        // pass keeps errors and warnings in log order, which two logLines calls would not.
        if (log.compare(begin, 7, "ERROR: ") == 0 || log.compare(begin, 9, "WARNING: ") == 0)
            lines.append(log, begin, end - begin);
        begin = end;
    }
    return lines;
}

}  // namespace vltest
