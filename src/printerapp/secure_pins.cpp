// SPDX-License-Identifier: Apache-2.0
#include "printerapp/secure_pins.hpp"

#include <algorithm>

namespace vlprinterapp {

namespace {

// Overwrites the digits before the string's memory goes back to the allocator.
void wipe(std::string& pin) {
    std::fill(pin.begin(), pin.end(), '\0');
}

}  // namespace

void SecurePinStore::keep(int printerId, int jobId, const std::string& pin) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A new job gets an empty string here, so the wipe does nothing. For a job already held, the
    // old digits are overwritten before the new PIN is assigned.
    std::string& kept = pins_[{printerId, jobId}];
    wipe(kept);
    kept = pin;
}

std::optional<std::string> SecurePinStore::take(int printerId, int jobId) {
    // Held from the search to the erase, so two callers cannot both get the same PIN.
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = pins_.find({printerId, jobId});
    if (found == pins_.end()) return std::nullopt;
    // Copied before the wipe; the caller's copy is the caller's to clear.
    std::string pin = found->second;
    wipe(found->second);
    pins_.erase(found);
    return pin;
}

void SecurePinStore::forget(int printerId, int jobId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = pins_.find({printerId, jobId});
    if (found == pins_.end()) return;
    wipe(found->second);
    pins_.erase(found);
}

void SecurePinStore::markUnchecked(int printerId, int jobId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    unchecked_.insert({printerId, jobId});
}

bool SecurePinStore::takeUnchecked(int printerId, int jobId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // erase returns how many entries it removed, 0 or 1 in a set, so a second call for the job
    // gives false.
    return unchecked_.erase({printerId, jobId}) != 0;
}

}  // namespace vlprinterapp
