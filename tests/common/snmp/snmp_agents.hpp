// SPDX-License-Identifier: Apache-2.0
// SNMP peers for tests: a real snmpd on 127.0.0.1 with the fixture configuration, and a
// silent agent (a UDP socket that takes requests and never answers), plus a small helper that
// runs one PdeSnmpGet with an argument list.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/snmp/snmp_query.hpp"
#include "platform/cf/unique_fd.hpp"
#include "test_support.hpp"

namespace vltest {

// OIDs the fixture agent serves (tests/fixtures/snmp/snmpd.conf).
inline constexpr const char* kOidSysDescr = ".1.3.6.1.2.1.1.1.0";             // "VLQuill test agent"
inline constexpr const char* kOidSysObjectId = ".1.3.6.1.2.1.1.2.0";          // .1.3.6.1.4.1.99999.540
inline constexpr const char* kOidSysServices = ".1.3.6.1.2.1.1.7.0";          // 72
inline constexpr const char* kOidHardwareAddress = ".1.3.6.1.4.1.99999.1.0";  // 00 1b 2c 03 04 05
inline constexpr const char* kOidNegative = ".1.3.6.1.4.1.99999.2.0";         // -5
inline constexpr const char* kOidShortString = ".1.3.6.1.4.1.99999.3.0";      // 00 1b 2c
inline constexpr const char* kOidLongString = ".1.3.6.1.4.1.99999.4.0";       // 300 x 'L'
inline constexpr const char* kOidLargeSubid = ".1.3.6.1.4.1.99999.5.0";       // .1.3.6.1.4.1.4294967295.0.7
inline constexpr const char* kOidUnknown = ".1.3.6.1.2.1.1.99.0";             // not served
inline constexpr size_t kLongStringLength = 300;

// A real snmpd, started by start() and stopped on destruction.
class SnmpdAgent {
public:
    SnmpdAgent() = default;
    ~SnmpdAgent();
    SnmpdAgent(const SnmpdAgent&) = delete;
    SnmpdAgent& operator=(const SnmpdAgent&) = delete;

    static bool available();
    // Starts the agent and waits until it answers a GET for community; returns "" or what went
    // wrong. An empty configuration is the fixture configuration.
    std::string start(const std::string& configuration = "", const std::string& community = "public");
    // "127.0.0.1:PORT", the agent argument of a query.
    std::string address() const;

private:
    bool spawn(const std::string& configuration, std::string& why);
    void stop();

    std::unique_ptr<TempDir> dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A UDP socket on 127.0.0.1 that receives requests and never answers.
class SilentAgent {
public:
    SilentAgent();
    bool ok() const { return static_cast<bool>(fd_); }
    std::string address() const;
    // Whether a request arrives (is waiting to be read) within timeout.
    bool waitForRequest(std::chrono::milliseconds timeout) const;
    // Reads every request waiting and returns how many there were.
    int drainRequests();
    // Answers the next request arriving within timeout with a response that carries its own
    // variables and the given error status and index (SNMPv1/v2c); false when none came.
    bool answerWithError(int errorStatus, int errorIndex, std::chrono::milliseconds timeout);

private:
    cf::UniqueFd fd_;
    int port_ = 0;
};

// The outcome of one query.
struct SnmpReply {
    int code = 1;
    int type = -1;
    std::array<unsigned char, vlsnmp::kSnmpResultSize> buffer{};

    std::string text() const;
    int32_t integer() const;
};

// Runs PdeSnmpGet with "snmpget" followed by args.
SnmpReply runSnmpGet(const std::vector<std::string>& args, int expectedType, int charFlag = 0,
                     const std::atomic<int32_t>* cancelFlag = nullptr, int hangupFd = -1);

}  // namespace vltest
