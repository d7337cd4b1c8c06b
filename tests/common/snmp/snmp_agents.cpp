// SPDX-License-Identifier: Apache-2.0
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

// Gives tests two kinds of SNMP peer and one way to query them. SnmpdAgent runs the system's snmpd
// as a child process in a temporary directory and polls it through runSnmpGet until it answers.
// SilentAgent is a UDP socket inside the test process, where requests stay queued until a test
// counts them or answers one. Both hand out an address() for the query's argument list, and
// runSnmpGet collects the code, type and buffer of PdeSnmpGet in one SnmpReply. While a child is
// unreaped its pid_ is above zero, which stop() relies on.
extern char** environ;

namespace vltest {

using namespace vlsnmp;

namespace {

constexpr const char* kSnmpdPath = "/usr/sbin/snmpd";

// Whether the process has ended (and is reaped).
bool bReaped(pid_t pid) {
    int status = 0;
    // WNOHANG gives 0 while the child runs and its pid once it has ended. That success reaps the
    // child, so a second call for the same pid returns false; the caller must remember the first
    // true.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

SnmpdAgent::~SnmpdAgent() {
    // Runs while dir_ still exists, since members are destroyed after this body.
    stop();
}

bool SnmpdAgent::available() {
    return ::access(kSnmpdPath, X_OK) == 0;
}

std::string SnmpdAgent::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Only an agent that exits early leads to another attempt, with a new directory and port. A failed
// spawn or an agent that stays silent for 20 seconds ends the start at once.
std::string SnmpdAgent::start(const std::string& configuration, const std::string& community) {
    std::string why;
    // The free port may be taken again before snmpd binds it: then snmpd ends, try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!spawn(configuration, why)) return why;
        bool exited = false;
        const bool answered = waitFor(
            [&] {
                // Checked before each probe, so that a dead child ends the wait at once instead of
                // after 20 seconds.
                if (bReaped(pid_)) {
                    exited = true;
                    return true;
                }
                // The short timeout without retries brings the loop back to the exit check
                // quickly. The community must be allowed to read sysDescr, or a running agent
                // counts as silent.
                return runSnmpGet({"-v2c", "-c", community, "-t", "0.2", "-r", "0", address(), kOidSysDescr},
                                  kSnmpTypeOctetString)
                           .code == kSnmpOk;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(20));
        // Tested before answered, which is also true when the wait ended because the child exited.
        if (exited) {
            // The child is already reaped, so its pid may be reused; stop() must not signal it.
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

bool SnmpdAgent::spawn(const std::string& configuration, std::string& why) {
    dir_ = std::make_unique<TempDir>();
    port_ = freeLoopbackPort(true);
    // The persistent directory must not hold the configuration: snmpd rewrites its own
    // snmpd.conf there when it stops.
    const std::string persist = dir_->file("persist");
    std::filesystem::create_directory(persist);
    const std::string conf = dir_->file("agent.conf");
    // Only the fixture configuration gets the extra override line, which serves 300 times 'L'. A
    // configuration given by the caller is written unchanged.
    writeFile(conf, !configuration.empty()
                        ? configuration
                        : readFile(sourceDir() + "/tests/fixtures/snmp/snmpd.conf") + "override " + kOidLongString +
                              " octet_str " + std::string(kLongStringLength, 'L') + "\n");

    // -f keeps snmpd in the foreground, so the forked pid is the agent itself. -Lo logs to
    // standard output, which the child redirects to snmpd.log, and -C leaves out the default
    // configuration files.
    std::vector<std::string> args = {kSnmpdPath, "-f", "-Lo", "-C", "-c", conf, "udp:" + address()};
    // The pointers refer to the strings in args, which must not change from here on. Everything
    // that allocates is done before the fork.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + persist, "MIBS="};
    for (char** e = environ; *e != nullptr; ++e) {
        // Inherited values of the two variables are dropped in favour of those set above. The
        // lengths 20 and 5 include the '=', so longer names with the same start are kept.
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
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // reveals that.
        if (::getppid() != parent) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 127 reaches start() as an agent that ended early.
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        ::execve(kSnmpdPath, argv.data(), envp.data());
        ::_exit(127);
    }
    return true;
}

void SnmpdAgent::stop() {
    // kill() with 0 or -1 would signal a whole process group or every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // After ten seconds SIGKILL follows, with a blocking waitpid so that no zombie remains.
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
    // The port is still 0 here, so the kernel picks a free one and getsockname reads it back.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return;
    }
    port_ = ntohs(addr.sin_port);
    // Set last, so ok() is true only for a bound socket whose port is known.
    fd_ = std::move(fd);
}

std::string SilentAgent::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

bool SilentAgent::waitForRequest(std::chrono::milliseconds timeout) const {
    pollfd p{fd_.get(), POLLIN, 0};
    // Polling leaves the datagram queued for drainRequests() or answerWithError().
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

int SilentAgent::drainRequests() {
    int count = 0;
    char buffer[2048];
    while (::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
    return count;
}

namespace {

// Steps over the tag and length of the BER item at at, leaving at on its contents and len set to
// their size; false when the item does not fit in message.
bool bBerContents(const std::string& message, size_t& at, size_t& len) {
    if (at + 2 > message.size()) return false;
    ++at;
    const auto first = static_cast<unsigned char>(message[at++]);
    len = first;
    if (first & 0x80) {
        const size_t count = first & 0x7f;
        // Count 0 would be the indefinite form, which is refused like sizes of more than four
        // bytes.
        if (count == 0 || count > 4 || at + count > message.size()) return false;
        len = 0;
        for (size_t i = 0; i < count; ++i) len = (len << 8) | static_cast<unsigned char>(message[at++]);
    }
    return at + len <= message.size();
}

}  // namespace

// Each change replaces one byte by one byte, so no BER length needs rewriting. The status and
// index must therefore each fit in 0 to 127.
bool SilentAgent::answerWithError(int errorStatus, int errorIndex, std::chrono::milliseconds timeout) {
    if (!waitForRequest(timeout)) return false;
    char buffer[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got <= 0) return false;
    // SEQUENCE { version, community, GetRequest { request-id, error-status 0, error-index 0, ... } }:
    // the PDU becomes a GetResponse and the two zero integers (02 01 00) take the given values.
    std::string message(buffer, static_cast<size_t>(got));
    size_t at = 0, len = 0;
    // Enters the outer SEQUENCE without skipping its contents, so at stands on the version.
    if (!bBerContents(message, at, len)) return false;
    for (int skip = 0; skip < 2; ++skip) {
        if (!bBerContents(message, at, len)) return false;
        at += len;
    }
    if (at >= message.size() || static_cast<unsigned char>(message[at]) != 0xA0) return false;
    message[at] = static_cast<char>(0xA2);
    // The first call enters the PDU, the second reaches the request-id, which stays unchanged so
    // that the library can match the answer to its request.
    if (!bBerContents(message, at, len) || !bBerContents(message, at, len)) return false;
    at += len;
    for (int value : {errorStatus, errorIndex}) {
        // The length 3 is explicit because the pattern ends in a zero byte. Status 5 and index 1
        // turn the two integers into 02 01 05 and 02 01 01.
        if (at + 3 > message.size() || message.compare(at, 3, std::string("\x02\x01\x00", 3)) != 0) return false;
        message[at + 2] = static_cast<char>(value);
        at += 3;
    }
    return ::sendto(fd_.get(), message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength) ==
           static_cast<ssize_t>(message.size());
}

std::string SnmpReply::text() const {
    // Stops at the first zero byte, so a binary value starting with 00 reads as empty; the size
    // bounds the search when no zero is found.
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

int32_t SnmpReply::integer() const {
    int32_t value = 0;
    // Takes the first four bytes in host byte order; memcpy avoids an unaligned read from the byte
    // array.
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

SnmpReply runSnmpGet(const std::vector<std::string>& args, int expectedType, int charFlag,
                     const std::atomic<int32_t>* cancelFlag, int hangupFd) {
    // argv points into storage, so storage must stay unchanged until PdeSnmpGet returns. The count
    // passed leaves out the closing null pointer.
    std::vector<std::string> storage = {"snmpget"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    SnmpReply reply;
    reply.code = PdeSnmpGet(static_cast<int>(storage.size()), argv.data(), reply.buffer.data(), expectedType,
                            cancelFlag, charFlag, &reply.type, hangupFd);
    return reply;
}

}  // namespace vltest
