// SPDX-License-Identifier: Apache-2.0
// Processes the service tests start and stop themselves: the built service, and a real snmpd
// on 127.0.0.1.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cf/unique_fd.hpp"

namespace svctest {

// The selectors of the service's six methods.
inline constexpr std::string_view kProbe = "isFilePathWritable_XPC:reply:";
inline constexpr std::string_view kWrite = "writeDictionaryToPlistFile_XPC:reply:";
inline constexpr std::string_view kWake = "sendMagicPacket_XPC:reply:";
inline constexpr std::string_view kEcho = "sendEchoAndRecvReply_XPC:reply:";
inline constexpr std::string_view kSnmp = "pdeSnmpGet_XPC:reply:";
inline constexpr std::string_view kCancel = "cancelFileWrite_XPC:reply:";

// A plain connection to the service's socket (invalid when nothing accepts there), for bytes
// the client library would never send.
cf::UniqueFd rawConnect(const std::string& path);

// A child process started with fork/exec, its output going to a log file; it is sent SIGTERM
// (then SIGKILL) and reaped on destruction.
class ChildProcess {
public:
    struct Options {
        std::optional<uid_t> uid;
        std::vector<std::string> env;         // NAME=VALUE entries added to the environment
        int inheritFd = -1;                   // handed over as descriptor 3 (socket activation)
        bool socketActivation = false;        // sets LISTEN_FDS=1 and LISTEN_PID to the child's pid
        std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
    };
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath, const Options& options);
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath)
        : ChildProcess(argv, logPath, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t pid() const { return pid_; }
    // Whether the process is still running.
    bool running();
    // Stops it with SIGTERM and returns its exit status (128 + signal when killed).
    int stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// What /proc says about a running process: its thread and descriptor counts, its resident
// memory and the peak of it (kB).
struct ProcessFigures {
    size_t threads = 0;
    size_t descriptors = 0;
    size_t residentKb = 0;
    size_t peakResidentKb = 0;
};
ProcessFigures processFigures(pid_t pid);

// The built MacQuillXPCService listening on socketPath.
std::string serviceBinary();
std::string clientBinary();

// Waits until something accepts connections on socketPath.
bool waitForSocket(const std::string& socketPath);

// snmpd serving sysDescr "VLQuill test agent", sysContact "ABCDEF", sysServices 72 and the
// net-snmp sysObjectID to community "public" on 127.0.0.1 at a free port.
class SnmpAgent {
public:
    explicit SnmpAgent(const std::string& dir);
    // Whether snmpd is installed and answered.
    bool ready() const { return ready_; }
    std::string address() const { return "udp:127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
    bool ready_ = false;
    std::optional<ChildProcess> process_;
};

}  // namespace svctest
