// SPDX-License-Identifier: Apache-2.0
// The PINs of secure print jobs that came as the standard "job-password" operation attribute,
// which PAPPL does not keep on the job: held in memory only (never in the state file or in a
// job attribute), each under a random token that the job carries instead, and given out once.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace vlprinterapp {

class SecurePinStore {
public:
    // Keeps pin and returns the token that finds it again (32 hex digits); empty when no random
    // bytes could be had.
    std::string put(const std::string& pin);
    // The PIN for a token, removed from the store; nullopt for a token it does not hold (a
    // server restarted since the job came).
    std::optional<std::string> take(const std::string& token);

    // A job made from a request the authorization callback never saw, so that a job-password
    // it carried may have been lost: such a job is not printed. Kept by printer and job id.
    void markUnchecked(int printerId, int jobId);
    // Whether the job was marked, the mark removed.
    bool takeUnchecked(int printerId, int jobId);

private:
    std::mutex mutex_;
    std::map<std::string, std::string> pins_;
    std::set<std::pair<int, int>> unchecked_;
};

// The job attribute that carries the token.
inline constexpr const char* kSecureTokenAttribute = "vellora-secure-token";

}  // namespace vlprinterapp
