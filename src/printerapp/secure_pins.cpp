// SPDX-License-Identifier: Apache-2.0
#include "printerapp/secure_pins.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>

namespace vlprinterapp {

std::string SecurePinStore::put(const std::string& pin) {
    std::array<unsigned char, 16> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
    std::string token;
    for (unsigned char byte : bytes) {
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", byte);
        token += hex.data();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    pins_[token] = pin;
    return token;
}

std::optional<std::string> SecurePinStore::take(const std::string& token) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = pins_.find(token);
    if (found == pins_.end()) return std::nullopt;
    std::string pin = std::move(found->second);
    pins_.erase(found);
    return pin;
}

void SecurePinStore::markUnchecked(int printerId, int jobId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    unchecked_.insert({printerId, jobId});
}

bool SecurePinStore::takeUnchecked(int printerId, int jobId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return unchecked_.erase({printerId, jobId}) != 0;
}

}  // namespace vlprinterapp
