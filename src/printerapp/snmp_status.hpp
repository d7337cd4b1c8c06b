// SPDX-License-Identifier: Apache-2.0
// The printer's own status by SNMP: device and printer status and the detected error state
// (Host Resources MIB) and the marker supplies (Printer MIB) of device 1, asked with the
// project's SNMP query under a short bound; and a monitor thread that asks in the background,
// so that no request of a client ever waits for the printer's agent.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vlprinterapp {

// Where and how to ask: the agent's host and UDP port and the community name.
struct SnmpTarget {
    std::string host;
    int port = 161;
    std::string community;

    bool operator==(const SnmpTarget&) const = default;
    // "HOST:PORT" for messages and pages.
    std::string agent() const;
};

// One row of the marker supplies table.
struct SnmpSupply {
    std::string description;
    int supplyClass = 0;  // 3 consumed, 4 a receptacle that fills, 1 other
    int type = 0;         // prtMarkerSuppliesType
    int maxCapacity = 0;  // -1 or -2: unknown
    int level = 0;        // -3: some left, -2: unknown, -1: other
    std::string colorant;

    // The level in percent of the capacity, -1 when the agent does not say.
    int percent() const;
};

// Bits of hrPrinterDetectedErrorState: the first octet's high bit is bit 0.
enum SnmpErrorBit : uint16_t {
    kSnmpLowPaper = 1u << 15,
    kSnmpNoPaper = 1u << 14,
    kSnmpLowToner = 1u << 13,
    kSnmpNoToner = 1u << 12,
    kSnmpDoorOpen = 1u << 11,
    kSnmpJammed = 1u << 10,
    kSnmpOffline = 1u << 9,
    kSnmpServiceRequested = 1u << 8,
    kSnmpInputTrayMissing = 1u << 7,
    kSnmpOutputTrayMissing = 1u << 6,
    kSnmpMarkerSupplyMissing = 1u << 5,
    kSnmpOutputNearFull = 1u << 4,
    kSnmpOutputFull = 1u << 3,
    kSnmpInputTrayEmpty = 1u << 2,
    kSnmpOverduePreventMaint = 1u << 1,
};

// What one round of questions learned.
struct SnmpStatus {
    SnmpTarget target;
    bool answered = false;  // false: problem says why
    std::string problem;
    int deviceStatus = 0;   // hrDeviceStatus: 1 unknown, 2 running, 3 warning, 4 testing, 5 down; 0 not given
    int printerStatus = 0;  // hrPrinterStatus: 1 other, 2 unknown, 3 idle, 4 printing, 5 warmup; 0 not given
    uint16_t errorBits = 0;
    std::vector<SnmpSupply> supplies;
    std::chrono::system_clock::time_point askedAt;
};

// Every query of a round waits at most this long (one retry included); a round that gets no
// answer to its first query stops there.
inline constexpr std::chrono::seconds kSnmpQueryBound{2};

// Asks the agent once. cancel (may be null) set to 1 ends the round early.
SnmpStatus querySnmpStatus(const SnmpTarget& target, const std::atomic<int32_t>* cancel);

// English names of the detected error bits that are set, in bit order.
std::vector<std::string> snmpErrorNames(uint16_t bits);
const char* snmpDeviceStatusName(int status);
const char* snmpPrinterStatusName(int status);

// Asks printers' agents on a thread of its own, at most once per refresh interval each, and
// keeps the latest status of every printer. Nothing here waits for an agent but waitFor.
class SnmpMonitor {
public:
    explicit SnmpMonitor(std::chrono::seconds refresh = std::chrono::seconds(10)) : refresh_(refresh) {}
    ~SnmpMonitor();
    SnmpMonitor(const SnmpMonitor&) = delete;
    SnmpMonitor& operator=(const SnmpMonitor&) = delete;

    // Asks for a new status of the printer when there is none for this target or it is older
    // than the refresh interval; returns at once.
    void request(int printerId, const SnmpTarget& target);
    // The latest status of the printer for this target, if any.
    std::optional<SnmpStatus> latest(int printerId, const SnmpTarget& target) const;
    // request, then waits up to timeout for a status of this target.
    std::optional<SnmpStatus> waitFor(int printerId, const SnmpTarget& target, std::chrono::milliseconds timeout);
    // Ends the thread (a round under way is cancelled); later requests are ignored.
    void stop();

private:
    struct Entry {
        SnmpTarget target;
        std::optional<SnmpStatus> status;
        bool queued = false;
    };
    void run();

    const std::chrono::seconds refresh_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Entry> entries_;
    std::deque<int> queue_;
    std::atomic<int32_t> cancel_{0};
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vlprinterapp
