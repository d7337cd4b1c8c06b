// SPDX-License-Identifier: Apache-2.0
// The PINs of secure print jobs, held in memory only (never in the state file, a job attribute
// or an answer), each under its printer and job number, and given out once, to the job's print.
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
    // Keeps the PIN of a job.
    void keep(int printerId, int jobId, const std::string& pin);
    // The PIN of a job, removed from the store; nullopt for a job it holds none for (one that
    // asked for none, or whose PIN a server restart lost).
    std::optional<std::string> take(int printerId, int jobId);
    // Forgets the PIN of a job that ended without printing (canceled while it waited).
    void forget(int printerId, int jobId);

    // A job made from a request the authorization callback never saw, so that a job-password
    // it carried may have been lost: such a job is not printed. Kept by printer and job id.
    void markUnchecked(int printerId, int jobId);
    // Whether the job was marked, the mark removed.
    bool takeUnchecked(int printerId, int jobId);

private:
    std::mutex mutex_;
    std::map<std::pair<int, int>, std::string> pins_;
    std::set<std::pair<int, int>> unchecked_;
};

}  // namespace vlprinterapp
