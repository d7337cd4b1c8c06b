#include "snmp_agents.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

// Supplies the two kinds of peer that the query tests talk to, and the helper that runs one query
// against either. The real agent is a forked snmpd with its own temporary directory and port:
// start() calls spawn(), then polls with a real GET until one succeeds or the child ends, and
// stop() ends and collects the child. The silent agent is a bound UDP socket whose requests queue
// in the kernel until a test drains or answers them, so a query against it stays pending
// meanwhile.
extern char** environ;

namespace vltest {

namespace {

constexpr const char* kSnmpdPath = "/usr/sbin/snmpd";

// Whether the process has ended (and is reaped).
bool bReaped(pid_t pid) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so only the call that collects it
    // yields true; asking again for the same child gives -1 and so false.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

SnmpdAgent::~SnmpdAgent() {
    stop();
}

bool SnmpdAgent::available() {
    return ::access(kSnmpdPath, X_OK) == 0;
}

std::string SnmpdAgent::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string SnmpdAgent::start() {
    std::string why;
    // The free port may be taken again before snmpd binds it: then snmpd ends, try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!spawn(why)) return why;
        bool exited = false;
        const bool answered = waitFor(
            [&] {
                // The child is checked before the query, so an snmpd that has ended costs no
                // further 0.2 s probe. Returning true only stops the polling; exited tells this
                // case from an answer.
                if (bReaped(pid_)) {
                    exited = true;
                    return true;
                }
                return runSnmpGet({"-v2c", "-c", "public", "-t", "0.2", "-r", "0", address(), kOidSysDescr},
                                  kSnmpTypeOctetString)
                           .code == kSnmpOk;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(20));
        if (exited) {
            // bReaped has already collected the child. Keeping the number would let stop() signal
            // an unrelated process that has since been given it.
            pid_ = -1;
            why = "snmpd ended at start: " + readFile(dir_->file("snmpd.log"));
            continue;
        }
        if (answered) return "";
        why = "snmpd did not answer: " + readFile(dir_->file("snmpd.log"));
        stop();
        return why;
    }
    return why;
}

bool SnmpdAgent::spawn(std::string& why) {
    dir_ = std::make_unique<TempDir>();
    port_ = freeLoopbackPort(true);
    // The persistent directory must not hold the configuration: snmpd rewrites its own
    // snmpd.conf there when it stops.
    const std::string persist = dir_->file("persist");
    std::filesystem::create_directory(persist);
    const std::string conf = dir_->file("agent.conf");
    writeFile(conf, readFile(sourceDir() + "/tests/fixtures/snmp/snmpd.conf") + "override " + kOidLongString +
                        " octet_str " + std::string(kLongStringLength, 'L') + "\n");

    // -f keeps snmpd in the foreground, so the forked pid is the agent itself and kill and waitpid
    // reach it. -Lo logs to standard output, which the child redirects to snmpd.log for the error
    // texts of start().
    std::vector<std::string> args = {kSnmpdPath, "-f", "-Lo", "-C", "-c", conf, "udp:" + address()};
    std::vector<char*> argv;
    // The pointers borrow the strings' own storage, so args must be complete before this loop and
    // stay alive until execve.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + persist, "MIBS="};
    for (char** e = environ; *e != nullptr; ++e) {
        // Inherited copies are dropped so that each name occurs once with the value set above. The
        // compared lengths include the equals sign, so MIBDIRS, for example, is kept.
        if (std::strncmp(*e, "SNMP_PERSISTENT_DIR=", 20) != 0 && std::strncmp(*e, "MIBS=", 5) != 0)
            env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // fork rather than posix_spawn, to ask for SIGTERM when the test process dies: a crashed
    // test must not leave its agent running. The child makes only async-signal-safe calls.
    const std::string log = dir_->file("snmpd.log");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        why = std::string("cannot start snmpd: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test process died between fork and prctl, the death signal would never come; the
        // changed parent pid reveals that.
        if (::getppid() != parent) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        ::execve(kSnmpdPath, argv.data(), envp.data());
        ::_exit(127);
    }
    return true;
}

void SnmpdAgent::stop() {
    // This guard also protects the kill below: pid -1 would signal every process the user may
    // signal, and 0 the whole process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!waitFor([&] { return bReaped(pid_); }, std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

SilentAgent::SilentAgent() {
    cf::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 in addr lets the kernel choose a free port, which getsockname reads back. fd_ is set
    // last, so after a failure ok() is false.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return;
    }
    port_ = ntohs(addr.sin_port);
    fd_ = std::move(fd);
}

std::string SilentAgent::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

bool SilentAgent::waitForRequest(std::chrono::milliseconds timeout) const {
    pollfd p{fd_.get(), POLLIN, 0};
    // poll leaves the datagram queued, so a later drainRequests() still counts it. A timeout (0)
    // and an error (-1) both count as no request.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

int SilentAgent::drainRequests() {
    int count = 0;
    char buffer[2048];
    while (::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
    return count;
}

std::string SnmpReply::text() const {
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

int32_t SnmpReply::integer() const {
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

SnmpReply runSnmpGet(const std::vector<std::string>& args, int expectedType, int charFlag,
                     const std::atomic<int32_t>* cancelFlag) {
    std::vector<std::string> storage = {"snmpget"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    SnmpReply reply;
    reply.code = PdeSnmpGet(static_cast<int>(storage.size()), argv.data(), reply.buffer.data(), expectedType,
                            cancelFlag, charFlag, &reply.type);
    return reply;
}

}  // namespace vltest
