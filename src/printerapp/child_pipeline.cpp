// SPDX-License-Identifier: Apache-2.0
#include "printerapp/child_pipeline.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace vlprinterapp {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when its owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    // Leaves other at -1, so exactly one of the two closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor in reset() and then store the
        // -1 that release() finds.
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The argument and environment vectors of one program, as execve takes them, made before the
// fork so that the child only calls async-signal-safe functions.
struct ExecVectors {
    std::vector<char*> argv;
    std::vector<char*> env;
    // The vectors hold pointers into the command's own strings, so the command must outlive them
    // and stay unchanged until execve. Both end with the null pointer execve needs to find their
    // end.
    explicit ExecVectors(const ChildCommand& command) {
        for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const std::string& var : command.env) env.push_back(const_cast<char*>(var.c_str()));
        env.push_back(nullptr);
    }
};

// Writes a fixed message to the standard error (already the program's) and ends the child.
[[noreturn]] void failChild(const char* message, size_t length) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, length);
    ::_exit(126);
}

// In the child: who it runs as and where: the work folder as its current folder, no
// supplementary group, the group then the user (irrevocably, as the server is root), no new
// privileges by any program it starts, and the Landlock ruleset.
void takeIdentity(const ChildIdentity& identity) {
    static constexpr char kFolder[] = "ERROR: cannot enter the job's folder\n";
    static constexpr char kAccount[] = "ERROR: cannot switch to the conversion account\n";
    static constexpr char kRules[] = "ERROR: cannot limit where the conversion writes\n";
    if (identity.workFolder >= 0 && ::fchdir(identity.workFolder) != 0) failChild(kFolder, sizeof(kFolder) - 1);
    if (identity.switchUser) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(identity.gid) != 0 || ::setuid(identity.uid) != 0)
            failChild(kAccount, sizeof(kAccount) - 1);
        // Both set for good: no way back to root.
        if (::getuid() != identity.uid || ::geteuid() != identity.uid || ::getegid() != identity.gid ||
            ::setuid(0) == 0)
            failChild(kAccount, sizeof(kAccount) - 1);
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) failChild(kAccount, sizeof(kAccount) - 1);
    if (identity.writeRules >= 0 && ::syscall(SYS_landlock_restrict_self, identity.writeRules, 0) != 0)
        failChild(kRules, sizeof(kRules) - 1);
}

// In the child: the descriptors, the process group, default signal handling, the identity and
// the limits, then the program. Only async-signal-safe calls.
[[noreturn]] void execChild(const ChildCommand& command, const ExecVectors& vectors, pid_t group, int in, int out,
                            int err, const ChildLimits& limits, const ChildIdentity& identity) {
    ::setpgid(0, group);
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGXCPU, SIGXFSZ}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    takeIdentity(identity);
    if (command.limitMemory) {
        const rlimit memory = {static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    const auto cpu = static_cast<rlim_t>(limits.wallTime.count() + 1);
    const rlimit cpuLimit = {cpu, cpu + 1};
    ::setrlimit(RLIMIT_CPU, &cpuLimit);
    ::close_range(3, ~0U, 0);
    ::execve(command.path.c_str(), vectors.argv.data(), vectors.env.data());
    ::_exit(127);
}

// The exit status of a wait status: the code, or 128 + the signal.
int exitStatus(int status) {
    // An exit with 3 gives 3; death by SIGKILL (9) gives 137.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The children of one chain, waited for by the destructor at the latest.
class ChildGroup {
public:
    ~ChildGroup() { stop(); }
    ChildGroup() = default;
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    // Call it in chain order: the index of a child here is the index of its command in the chain,
    // and the first pid becomes the id of the whole group.
    void add(pid_t pid) {
        if (group_ == 0) group_ = pid;
        pids_.push_back(pid);
        // -1 means not reaped yet; exit codes and 128 + signal are never negative.
        statuses_.push_back(-1);
        // When the call fails, the entry holds -1 and awaitExit falls back to sleeping.
        pidfds_.emplace_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }
    pid_t group() const { return group_; }

    // Reaps what has ended; true when every child has.
    bool reap() {
        bool all = true;
        for (size_t i = 0; i < pids_.size(); ++i) {
            // Waiting again for a reaped child would fail with ECHILD and replace its real status
            // with 127.
            if (statuses_[i] >= 0) continue;
            int status = 0;
            // WNOHANG gives 0 for a child still running, which clears all. ECHILD means that the
            // status was lost to someone else's wait, so the child counts as failed with 127.
            const pid_t done = ::waitpid(pids_[i], &status, WNOHANG);
            if (done == pids_[i])
                statuses_[i] = exitStatus(status);
            else if (done < 0 && errno == ECHILD)
                statuses_[i] = 127;
            else
                all = false;
        }
        return all;
    }

    // Reports each child that has ended since the last report: its place and exit status.
    void reportEnded(const std::function<void(size_t, int)>& ended) {
        reported_.resize(pids_.size(), false);
        for (size_t i = 0; i < pids_.size(); ++i) {
            if (statuses_[i] < 0 || reported_[i]) continue;
            reported_[i] = true;
            if (ended) ended(i, statuses_[i]);
        }
    }

    // The pidfds of the children still running, for a poll that also wakes when one ends.
    void watchExits(std::vector<pollfd>& watched) const {
        for (size_t i = 0; i < pids_.size(); ++i)
            if (statuses_[i] < 0 && pidfds_[i].get() >= 0) watched.push_back({pidfds_[i].get(), POLLIN, 0});
    }

    // Waits until a child not yet reaped ends, at most timeout; without pidfds (an old kernel),
    // a short sleep instead.
    void awaitExit(std::chrono::milliseconds timeout) const {
        std::vector<pollfd> watched;
        for (size_t i = 0; i < pids_.size(); ++i) {
            if (statuses_[i] >= 0) continue;
            if (pidfds_[i].get() < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            watched.push_back({pidfds_[i].get(), POLLIN, 0});
        }
        // The result of poll does not matter: after an exit, a timeout or a signal alike, the
        // callers go back to reap(), which finds out what ended.
        if (!watched.empty()) ::poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
    }

    // SIGTERM to the group, SIGKILL after two seconds, every child reaped.
    void stop() {
        // Once every child is reaped, the group id may be reused by strangers, so no signal is
        // sent. This also makes a second call, such as the destructor's after runChain's own, do
        // nothing.
        if (group_ == 0 || reap()) return;
        ::kill(-group_, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (!reap() && Clock::now() < until) awaitExit(std::chrono::milliseconds(50));
        if (reap()) return;
        ::kill(-group_, SIGKILL);
        while (!reap()) awaitExit(std::chrono::milliseconds(50));
    }

    // The first child, in chain order, whose status is not 0; -1 when none.
    int firstFailure() const {
        // A status still at -1 counts as a failure too, so ask only after every child has been
        // reaped.
        for (size_t i = 0; i < statuses_.size(); ++i)
            if (statuses_[i] != 0) return static_cast<int>(i);
        return -1;
    }
    int status(size_t i) const { return statuses_[i]; }

private:
    pid_t group_ = 0;
    std::vector<pid_t> pids_;
    std::vector<int> statuses_;
    std::vector<Fd> pidfds_;
    std::vector<bool> reported_;
};

}  // namespace

ChainResult runChain(const std::vector<ChildCommand>& chain, const std::string& inputPath, const ChildLimits& limits,
                     const ChildIdentity& identity, const std::function<bool(const char*, size_t)>& sink,
                     const std::function<bool()>& canceled, const std::function<void(size_t, int)>& ended) {
    ChainResult result;
    const auto deadline = Clock::now() + limits.wallTime;
    Fd input(::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0 || chain.empty()) {
        result.outcome = ChainResult::Outcome::Failed;
        result.failedProgram = chain.empty() ? "" : chain.front().path;
        result.status = 127;
        return result;
    }

    // Every program's message file is made before the first program runs: once one runs, the
    // job's folder is no longer the server's alone.
    std::vector<Fd> errs;
    for (const ChildCommand& command : chain) {
        errs.emplace_back(::open(command.stderrPath.empty() ? "/dev/null" : command.stderrPath.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (errs.back().get() < 0) break;
    }

    ChildGroup children;
    Fd next = std::move(input);
    size_t startedCount = 0;
    for (const ChildCommand& command : chain) {
        std::array<int, 2> ends = {-1, -1};
        if (startedCount >= errs.size() || errs[startedCount].get() < 0) break;
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) break;
        Fd readEnd(ends[0]);
        Fd writeEnd(ends[1]);
        const ExecVectors vectors(command);
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0)
            execChild(command, vectors, children.group(), next.get(), writeEnd.get(), errs[startedCount].get(), limits,
                      identity);
        ::setpgid(pid, children.group() == 0 ? pid : children.group());
        children.add(pid);
        ++startedCount;
        next = std::move(readEnd);
    }

    bool stopped = startedCount != chain.size();
    if (stopped) {
        result.outcome = ChainResult::Outcome::Failed;
        result.failedProgram = chain[startedCount].path;
        result.status = 127;
    }
    // Sets the outcome when the job was cancelled or ran out of time; returns whether it did.
    const auto interrupted = [&] {
        if (canceled())
            result.outcome = ChainResult::Outcome::Canceled;
        else if (Clock::now() >= deadline)
            result.outcome = ChainResult::Outcome::TimedOut;
        else
            return false;
        return true;
    };
    std::vector<char> buffer(64 * 1024);
    std::vector<pollfd> watched;
    while (!stopped && !interrupted()) {
        // The output, and the programs still running, so that one that ends is heard of at once.
        watched.assign(1, {next.get(), POLLIN, 0});
        if (ended) children.watchExits(watched);
        const int ready = ::poll(watched.data(), watched.size(), 100);
        if (ready < 0 && errno != EINTR) break;
        if (ended) {
            children.reap();
            children.reportEnded(ended);
        }
        if (ready <= 0 || watched[0].revents == 0) continue;
        const ssize_t got = ::read(next.get(), buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        if (!sink(buffer.data(), static_cast<size_t>(got))) {
            result.outcome = ChainResult::Outcome::WriteFailed;
            break;
        }
    }
    next.reset();

    if (result.outcome == ChainResult::Outcome::Done) {
        while (!children.reap() && !interrupted()) {
            children.awaitExit(std::chrono::milliseconds(100));
        }
    }
    children.stop();
    children.reportEnded(ended);
    if (result.outcome == ChainResult::Outcome::Done) {
        const int failed = children.firstFailure();
        if (failed >= 0) {
            result.outcome = ChainResult::Outcome::Failed;
            result.failedProgram = chain[static_cast<size_t>(failed)].path;
            result.status = children.status(static_cast<size_t>(failed));
        }
    }
    return result;
}

}  // namespace vlprinterapp
