// SPDX-License-Identifier: Apache-2.0
// The growing delay that wrong passwords meet. Each client host and user name has its own count
// of sign-ins that failed in a row: the first nine are answered at once, every later attempt
// waits its turn (1 s after the last, then 2, 4 ... up to a minute), one at a time, on the
// client's own connection thread. An attempt whose turn is further off than that is refused at
// once without its password being tried, so no thread waits long however many connections a
// guesser opens; other hosts and other names are never slowed. A good sign-in clears the count.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace vlprinterapp {

class SignInThrottle {
public:
    // Waits for this attempt's turn; false when the attempt is refused without being tried.
    bool awaitTurn(const std::string& host, const std::string& user);
    // Records how the attempt that awaitTurn let through ended.
    void record(const std::string& host, const std::string& user, bool passed);

    static constexpr int kFreeFailures = 9;
    static constexpr std::chrono::seconds kLongestDelay{60};

private:
    using Clock = std::chrono::steady_clock;
    struct Record {
        int failures = 0;
        Clock::time_point nextTurn{};
    };
    static std::chrono::seconds delayAfter(int failures);

    std::mutex mutex_;
    std::map<std::string, Record> records_;  // by host and user name
};

}  // namespace vlprinterapp
