// SPDX-License-Identifier: Apache-2.0
// Stopping the server on SIGTERM, SIGINT or a Shutdown-All-Printers request (the "shutdown"
// subcommand). PAPPL 1.3.1's own way waits up to a minute for every active job, pending ones
// included, and then frees its printers under job and client threads that still run; it is
// never reached. Instead the jobs printing now are stopped (their programs killed, the jobs
// aborted), no other job starts, pending jobs stay queued for the next start, the state is
// saved and the process ends with status 0.
#pragma once

#include <pappl/pappl.h>

#include <atomic>

namespace vlprinterapp {

struct AppContext;

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread started after it:
// only the stopper's thread takes them. First thing in the server process, before PAPPL
// starts a thread.
void blockStopSignals();

// Starts the thread that waits for SIGTERM or SIGINT and then stops the server.
void startServerStopper(pappl_system_t* system, AppContext& app);

// Asks the stopper to stop the server (from any thread); the process ends soon after.
void requestServerStop();

// Counts the job callbacks running while it lives: the stop waits for them to return.
class JobInProgress {
public:
    explicit JobInProgress(std::atomic<int>& count) : count_(count) { ++count_; }
    ~JobInProgress() { --count_; }
    JobInProgress(const JobInProgress&) = delete;
    JobInProgress& operator=(const JobInProgress&) = delete;

private:
    std::atomic<int>& count_;
};

}  // namespace vlprinterapp
