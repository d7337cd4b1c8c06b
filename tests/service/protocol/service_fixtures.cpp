// SPDX-License-Identifier: Apache-2.0
#include "service_fixtures.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "test_support.hpp"

// POSIX leaves it to the program to declare this variable; the constructor below copies the
// child's environment from it.
extern char** environ;

namespace svctest {

using namespace std::chrono_literals;

// Builds environment and arguments, forks, and lets the child arrange its descriptors, limits and
// user before execve. Problems in the child show up only as an exit status: 126 when the user
// cannot be changed, 127 when the program cannot be run.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath, const Options& options) {
    // Everything the child needs is prepared before fork; the child only calls async-signal-safe
    // functions, apart from formatting its own pid.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        // LISTEN_ variables of the test's own environment are dropped, so the child sees socket
        // activation only when the options ask for it.
        if (std::strncmp(*e, "LISTEN_", 7) != 0) envStrings.emplace_back(*e);
    }
    for (const auto& e : options.env) envStrings.push_back(e);
    if (options.socketActivation) {
        envStrings.emplace_back("LISTEN_FDS=1");
        // The 24 zero bytes are room for a pid not known before fork. This entry must stay the
        // last one, because the child finds it by its position.
        envStrings.emplace_back("LISTEN_PID=" + std::string(24, '\0'));
    }
    // Pointers are taken only now that envStrings is complete: adding another string could move
    // the ones already there.
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    std::vector<std::string> argCopies(argv);
    for (auto& a : argCopies) args.push_back(a.data());
    args.push_back(nullptr);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (options.inheritFd >= 0) {
            // dup2 onto the same descriptor does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand. A real dup2 copy starts without it.
            if (options.inheritFd == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(options.inheritFd, 3);
            }
        }
        if (options.socketActivation) {
            // At most 23 of the 24 bytes are written, so a zero byte always ends the value.
            char* value = envp[envStrings.size() - 1] + std::strlen("LISTEN_PID=");
            std::to_chars(value, value + 23, ::getpid());
        }
        if (options.fileSizeLimit) {
            struct rlimit limit = {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *options.fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.uid) {
            ::setgroups(0, nullptr);
            // The order matters: once the uid has changed, the process may no longer change its
            // groups.
            if (::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0) ::_exit(126);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (log >= 0) ::close(log);
}

// Finding the process ended also reaps it, keeps its status (exit 0 gives 0, SIGKILL gives 137)
// and sets pid_ to -1, so that later calls cannot touch a reused pid.
bool ChildProcess::running() {
    if (pid_ < 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    return true;
}

// May be called again after the process has ended: it then sends nothing and returns the kept
// status.
int ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!vltest::waitFor([this] { return !running(); }, 10s)) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = 128 + SIGKILL;
            pid_ = -1;
        }
    }
    return status_;
}

ChildProcess::~ChildProcess() {
    stop();
}

ProcessFigures processFigures(pid_t pid) {
    ProcessFigures figures;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error); !error && it != std::filesystem::end(it);
         it.increment(error))
        ++figures.descriptors;
    std::istringstream status(vltest::readFile(proc + "/status"));
    for (std::string line; std::getline(status, line);) {
        // Reads the number behind key when the line starts with it; stoul skips the white space
        // and stops before the unit.
        auto value = [&](std::string_view key, size_t& out) {
            if (line.starts_with(key)) out = std::stoul(line.substr(key.size()));
        };
        value("Threads:", figures.threads);
        value("VmRSS:", figures.residentKb);
        value("VmHWM:", figures.peakResidentKb);
    }
    return figures;
}

std::string serviceBinary() {
    return vltest::binaryDir() + "/src/service/protocol/MacQuillXPCService";
}
std::string clientBinary() {
    return vltest::binaryDir() + "/src/service/protocol/MacQuillXPCClient";
}

cf::UniqueFd rawConnect(const std::string& path) {
    cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

// A socket file may exist before anything listens on it, so a real connection is tried, and closed
// again at once.
bool waitForSocket(const std::string& socketPath) {
    return vltest::waitFor(
        [&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            return ok;
        },
        10s);
}

// Without snmpd or snmpget it returns early and ready() stays false. The port must be chosen
// before address() is used, which builds its text from it.
SnmpAgent::SnmpAgent(const std::string& dir) {
    const std::string snmpd = "/usr/sbin/snmpd";
    const std::string snmpget = "/usr/bin/snmpget";
    if (::access(snmpd.c_str(), X_OK) != 0 || ::access(snmpget.c_str(), X_OK) != 0) return;
    port_ = vltest::freeLoopbackPort(true);
    std::string conf = dir + "/snmpd.conf";
    vltest::writeFile(conf,
                      "rocommunity public 127.0.0.1\n"
                      "sysDescr VLQuill test agent\n"
                      "sysContact ABCDEF\n"
                      "sysLocation test bench\n"
                      "sysServices 72\n");
    ChildProcess::Options options;
    options.env = {"SNMP_PERSISTENT_DIR=" + dir, "MIBS="};
    // With -f snmpd stays in the foreground, so the pid held here is the agent's own and stopping
    // it works.
    process_.emplace(std::vector<std::string>{snmpd, "-f", "-C", "-c", conf, "-Lf", dir + "/snmpd.log", "-p",
                                              dir + "/snmpd.pid", "-I", "-smux", address()},
                     dir + "/snmpd.out", options);
    // Ready means that a real query was answered, not merely that the process runs.
    ready_ = vltest::waitFor(
        [&] {
            auto r = vltest::runProcess(
                {snmpget, "-v2c", "-cpublic", "-t", "0.2", "-r", "0", address(), ".1.3.6.1.2.1.1.1.0"}, {});
            return r.exitStatus == 0;
        },
        15s, 50ms);
}

}  // namespace svctest
