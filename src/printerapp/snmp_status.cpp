// SPDX-License-Identifier: Apache-2.0
#include "printerapp/snmp_status.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/snmp/snmp_query.hpp"

namespace vlprinterapp {

namespace {

// Asks a printer's SNMP agent for its state and keeps the latest answers for other threads. A
// round sends its queries one after another through an Asker, whose single buffer each query
// overwrites, and fills an SnmpStatus; an agent silent at the first query ends the round.
// SnmpMonitor runs the rounds on one worker thread fed by a queue of printer ids. Its mutex_
// guards the entries, the queue and the stop flag, but is released while a round runs. Callers get
// a status only when its target equals the one they ask about.
constexpr const char* kHrDeviceStatus = ".1.3.6.1.2.1.25.3.2.1.5.1";
constexpr const char* kHrPrinterStatus = ".1.3.6.1.2.1.25.3.5.1.1.1";
constexpr const char* kHrPrinterDetectedErrorState = ".1.3.6.1.2.1.25.3.5.1.2.1";
// prtMarkerSuppliesEntry and prtMarkerColorantValue of device 1; a column's row follows.
constexpr const char* kSuppliesEntry = ".1.3.6.1.2.1.43.11.1.1.";
constexpr const char* kColorantValue = ".1.3.6.1.2.1.43.12.1.1.4.1.";
constexpr int kSupplyColorantIndex = 3, kSupplyClass = 4, kSupplyType = 5, kSupplyDescription = 6,
              kSupplyMaxCapacity = 8, kSupplyLevel = 9;
// Rows of the supplies table read at most: PAPPL keeps 32, a printer has a handful.
constexpr int kMaxSupplies = 16;
// A round as a whole ends by this, whatever the agent does.
constexpr std::chrono::seconds kRoundBound{8};

// One round's queries with the target's session arguments.
class Asker {
public:
    Asker(const SnmpTarget& target, const std::atomic<int32_t>* cancel) : cancel_(cancel) {
        // A colon in the host marks an IPv6 literal, which needs brackets to keep its own colons
        // apart from the one before the port; a plain name gives "udp:printer:161".
        const bool v6 = target.host.find(':') != std::string::npos;
        agent_ = (v6 ? "udp6:[" + target.host + "]" : "udp:" + target.host) + ":" + std::to_string(target.port);
        community_ = target.community;
        deadline_ = std::chrono::steady_clock::now() + kRoundBound;
    }

    // The query's result code; the value is in text() or integer().
    int get(const std::string& oid, int type) {
        // Past the deadline nothing more is sent and the code is that of a silent agent, so the
        // supplies loop breaks at its next description.
        if (std::chrono::steady_clock::now() > deadline_) return vlsnmp::kSnmpNoResponse;
        // The bound covers the first try and the one retry of "-r 1", so each gets half: 2 / 2 = 1
        // second.
        const std::string timeout =
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSnmpQueryBound).count() / 2);
        std::array<std::string, 10> args = {"snmpget", "-v2c", "-c", community_, "-t", timeout, "-r", "1", agent_, oid};
        std::array<char*, 10> argv{};
        for (size_t i = 0; i < args.size(); ++i) argv[i] = args[i].data();
        buffer_.fill(0);
        int stored = vlsnmp::kSnmpTypeNone;
        const int code =
            vlsnmp::PdeSnmpGet(static_cast<int>(argv.size()), argv.data(), buffer_.data(), type, cancel_, 0, &stored);
        // A value of another type than asked for counts as absent, so after kSnmpOk the buffer can
        // be read as the requested type.
        return code == vlsnmp::kSnmpOk && stored != type ? vlsnmp::kSnmpNoSuchName : code;
    }
    std::string text() const { return reinterpret_cast<const char*>(buffer_.data()); }
    int integer() const {
        int32_t value = 0;
        std::memcpy(&value, buffer_.data(), sizeof(value));
        return value;
    }
    unsigned byte(size_t at) const { return buffer_[at]; }

private:
    const std::atomic<int32_t>* cancel_;
    std::string agent_, community_;
    std::chrono::steady_clock::time_point deadline_;
    std::array<unsigned char, vlsnmp::kSnmpResultSize> buffer_{};
};

// Column 6 of row 2 gives kSuppliesEntry followed by "6.1.2": the column, device 1, then the row.
std::string column(int number, int row) {
    return kSuppliesEntry + std::to_string(number) + ".1." + std::to_string(row);
}

}  // namespace

std::string SnmpTarget::agent() const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Negative levels and capacities of zero or less are codes or unusable, hence -1. The product is
// formed in long long because level * 100 can exceed an int; the division truncates, so 2 of 3
// gives 66, and 120 of 100 is clamped to 100.
int SnmpSupply::percent() const {
    if (level < 0 || maxCapacity <= 0) return -1;
    return std::clamp(static_cast<int>(static_cast<long long>(level) * 100 / maxCapacity), 0, 100);
}

SnmpStatus querySnmpStatus(const SnmpTarget& target, const std::atomic<int32_t>* cancel) {
    SnmpStatus status;
    status.target = target;
    status.askedAt = std::chrono::system_clock::now();
    Asker ask(target, cancel);
    const int first = ask.get(kHrDeviceStatus, vlsnmp::kSnmpTypeInteger);
    // Only these codes mean that no agent was reached. Any other, such as a missing object, is
    // still an answer: the round goes on and deviceStatus stays 0.
    if (first == vlsnmp::kSnmpNoResponse || first == vlsnmp::kSnmpExchangeFailed ||
        first == vlsnmp::kSnmpBadArguments) {
        status.problem = "no answer from the SNMP agent at " + target.agent();
        return status;
    }
    status.answered = true;
    if (first == vlsnmp::kSnmpOk) status.deviceStatus = ask.integer();
    if (ask.get(kHrPrinterStatus, vlsnmp::kSnmpTypeInteger) == vlsnmp::kSnmpOk) status.printerStatus = ask.integer();
    if (ask.get(kHrPrinterDetectedErrorState, vlsnmp::kSnmpTypeOctetString) == vlsnmp::kSnmpOk) {
        // A zero first octet ends the text: the two octets are read from the buffer itself, which
        // the query zeroed before it stored the value.
        status.errorBits = static_cast<uint16_t>(ask.byte(0) << 8 | ask.byte(1));
    }
    // The first row without a description ends the table, so rows are expected to run from 1
    // without gaps.
    for (int row = 1; row <= kMaxSupplies; ++row) {
        if (ask.get(column(kSupplyDescription, row), vlsnmp::kSnmpTypeOctetString) != vlsnmp::kSnmpOk) break;
        SnmpSupply supply;
        supply.description = ask.text();
        if (ask.get(column(kSupplyClass, row), vlsnmp::kSnmpTypeInteger) == vlsnmp::kSnmpOk)
            supply.supplyClass = ask.integer();
        if (ask.get(column(kSupplyType, row), vlsnmp::kSnmpTypeInteger) == vlsnmp::kSnmpOk) supply.type = ask.integer();
        // A missing capacity or level becomes -2, unknown, so that percent() gives -1; a level
        // left at 0 would read as an empty supply.
        supply.maxCapacity =
            ask.get(column(kSupplyMaxCapacity, row), vlsnmp::kSnmpTypeInteger) == vlsnmp::kSnmpOk ? ask.integer() : -2;
        supply.level =
            ask.get(column(kSupplyLevel, row), vlsnmp::kSnmpTypeInteger) == vlsnmp::kSnmpOk ? ask.integer() : -2;
        // The index is turned into text before the second get overwrites the buffer that held it;
        // after that, text() is the colorant's name.
        if (ask.get(column(kSupplyColorantIndex, row), vlsnmp::kSnmpTypeInteger) == vlsnmp::kSnmpOk &&
            ask.integer() > 0 &&
            ask.get(kColorantValue + std::to_string(ask.integer()), vlsnmp::kSnmpTypeOctetString) == vlsnmp::kSnmpOk)
            supply.colorant = ask.text();
        status.supplies.push_back(std::move(supply));
    }
    return status;
}

// Bits without a row are ignored; 0x4800 gives "No paper" and "Door open".
std::vector<std::string> snmpErrorNames(uint16_t bits) {
    static const struct {
        uint16_t bit;
        const char* name;
    } kNames[] = {
        {kSnmpLowPaper, "Low paper"},
        {kSnmpNoPaper, "No paper"},
        {kSnmpLowToner, "Low toner"},
        {kSnmpNoToner, "No toner"},
        {kSnmpDoorOpen, "Door open"},
        {kSnmpJammed, "Paper jam"},
        {kSnmpOffline, "Offline"},
        {kSnmpServiceRequested, "Service requested"},
        {kSnmpInputTrayMissing, "Input tray missing"},
        {kSnmpOutputTrayMissing, "Output tray missing"},
        {kSnmpMarkerSupplyMissing, "Marker supply missing"},
        {kSnmpOutputNearFull, "Output tray nearly full"},
        {kSnmpOutputFull, "Output tray full"},
        {kSnmpInputTrayEmpty, "Input tray empty"},
        {kSnmpOverduePreventMaint, "Maintenance overdue"},
    };
    std::vector<std::string> names;
    for (const auto& entry : kNames)
        if ((bits & entry.bit) != 0) names.emplace_back(entry.name);
    return names;
}

// The status is the index into the table, with 0 for a value the agent did not give; the range
// check must match the table's six names.
const char* snmpDeviceStatusName(int status) {
    static const char* const kNames[] = {"Not given", "Unknown", "Running", "Warning", "Testing", "Down"};
    return status >= 0 && status <= 5 ? kNames[status] : "Unknown";
}

const char* snmpPrinterStatusName(int status) {
    static const char* const kNames[] = {"Not given", "Other", "Unknown", "Idle", "Printing", "Warming up"};
    return status >= 0 && status <= 5 ? kNames[status] : "Unknown";
}

SnmpMonitor::~SnmpMonitor() {
    stop();
}

// A changed target drops the old status at once, so that one agent's answers are never shown for
// another.
void SnmpMonitor::request(int printerId, const SnmpTarget& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    Entry& entry = entries_[printerId];
    if (entry.target != target) {
        entry.target = target;
        entry.status.reset();
    }
    // A round that got no answer also counts as fresh, so a silent agent is not asked again on
    // every request. The queued flag stays set until the round ends, which keeps a printer from
    // being queued twice.
    const bool fresh = entry.status && std::chrono::system_clock::now() - entry.status->askedAt < refresh_;
    if (fresh || entry.queued) return;
    entry.queued = true;
    queue_.push_back(printerId);
    // The thread starts with the first request that needs it; stopping_, tested above under the
    // same lock, prevents a start after stop().
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
}

std::optional<SnmpStatus> SnmpMonitor::latest(int printerId, const SnmpTarget& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(printerId);
    if (found == entries_.end() || found->second.target != target) return std::nullopt;
    return found->second.status;
}

// The request must come before the lock, since it takes the same mutex. A status older than the
// refresh interval still ends the wait at once, while its replacement is only queued.
std::optional<SnmpStatus> SnmpMonitor::waitFor(int printerId, const SnmpTarget& target,
                                               std::chrono::milliseconds timeout) {
    request(printerId, target);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] {
        const auto found = entries_.find(printerId);
        return stopping_ || (found != entries_.end() && found->second.target == target && found->second.status);
    });
    const auto found = entries_.find(printerId);
    if (found == entries_.end() || found->second.target != target) return std::nullopt;
    return found->second.status;
}

// The flag is set under the mutex so that the worker cannot miss the wake-up between its test and
// its wait. The join comes after the lock is released, because the worker needs the mutex to
// finish; a second call, as from the destructor, finds nothing to join.
void SnmpMonitor::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cancel_.store(1);
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SnmpMonitor::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const int printerId = queue_.front();
        queue_.pop_front();
        // The target is copied because request() may change the entry while the lock is released
        // for the query.
        const SnmpTarget target = entries_[printerId].target;
        lock.unlock();
        SnmpStatus status = querySnmpStatus(target, &cancel_);
        lock.lock();
        Entry& entry = entries_[printerId];
        entry.queued = false;
        // If the target changed during the round, its result is dropped, and the next request can
        // queue the printer again.
        if (entry.target == target) entry.status = std::move(status);
        changed_.notify_all();
    }
}

}  // namespace vlprinterapp
