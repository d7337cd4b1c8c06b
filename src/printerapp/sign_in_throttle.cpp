// SPDX-License-Identifier: Apache-2.0
#include "printerapp/sign_in_throttle.hpp"

#include <algorithm>
#include <thread>

namespace vlprinterapp {

namespace {

std::string keyOf(const std::string& host, const std::string& user) {
    return host + '\n' + user;
}

// How many records are kept at most (one gives way to a new one beyond), so that a guesser who
// makes up names cannot grow the table without bound.
constexpr size_t kMostRecords = 4096;

}  // namespace

std::chrono::seconds SignInThrottle::delayAfter(int failures) {
    if (failures < kFreeFailures) return std::chrono::seconds(0);
    const int doublings = std::min(failures - kFreeFailures, 6);
    return std::min(std::chrono::seconds(1LL << doublings), kLongestDelay);
}

bool SignInThrottle::awaitTurn(const std::string& host, const std::string& user) {
    Clock::time_point turn;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = records_.find(keyOf(host, user));
        if (found == records_.end() || found->second.failures < kFreeFailures) return true;
        Record& record = found->second;
        const Clock::time_point now = Clock::now();
        turn = std::max(now, record.nextTurn);
        if (turn - now > kLongestDelay) return false;
        // The turn after this one is reserved as if this attempt fails too.
        record.nextTurn = turn + delayAfter(record.failures + 1);
    }
    std::this_thread::sleep_until(turn);
    return true;
}

void SignInThrottle::record(const std::string& host, const std::string& user, bool passed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = keyOf(host, user);
    if (passed) {
        records_.erase(key);
        return;
    }
    if (records_.size() >= kMostRecords && records_.count(key) == 0) records_.erase(records_.begin());
    Record& record = records_[key];
    ++record.failures;
    if (record.failures == kFreeFailures) record.nextTurn = Clock::now() + delayAfter(record.failures);
}

}  // namespace vlprinterapp
