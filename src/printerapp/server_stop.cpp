// SPDX-License-Identifier: Apache-2.0
#include "printerapp/server_stop.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "printerapp/app_context.hpp"
#include "printerapp/app_system.hpp"

namespace vlprinterapp {

namespace {

using Clock = std::chrono::steady_clock;

// How long the stop waits for the stopped jobs to end; their programs get SIGKILL two seconds
// after SIGTERM, so this is only reached when PAPPL itself is stuck.
constexpr auto kJobsEndWithin = std::chrono::seconds(20);

sigset_t stopSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGINT);
    return set;
}

void pausePrinter(pappl_printer_t* printer, void* /*data*/) {
    papplPrinterPause(printer);
}

void noteProcessing(pappl_job_t* job, void* data) {
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<bool*>(data) = true;
}

void findProcessing(pappl_printer_t* printer, void* data) {
    papplPrinterIterateActiveJobs(printer, noteProcessing, data, 1, 0);
}

// Whether a job is still being printed: a callback of ours still runs, or PAPPL has not yet
// moved a job out of processing (its document file is removed in the same step).
bool jobsStillPrinting(pappl_system_t* system, const AppContext& app) {
    if (app.jobsInProgress.load() > 0) return true;
    bool processing = false;
    papplSystemIteratePrinters(system, findProcessing, &processing);
    return processing;
}

[[noreturn]] void stopServer(pappl_system_t* system, AppContext& app) {
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: jobs printing now are stopped, pending jobs stay queued.");
    app.stopping.store(true);
    // Paused printers start no other job; the pause is not saved, so the next start prints the
    // pending jobs.
    papplSystemIteratePrinters(system, pausePrinter, nullptr);
    const auto until = Clock::now() + kJobsEndWithin;
    while (jobsStillPrinting(system, app) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!saveAppState(system, app)) papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state.");
    if (!app.controlSocketPath.empty()) ::unlink(app.controlSocketPath.c_str());
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
    // Not a return through PAPPL's main loop: that frees the system while client threads
    // still run. Everything worth keeping is saved; the log is written unbuffered.
    ::_exit(0);
}

}  // namespace

void blockStopSignals() {
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void startServerStopper(pappl_system_t* system, AppContext& app) {
    std::thread([system, &app] {
        const sigset_t set = stopSignals();
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        stopServer(system, app);
    }).detach();
}

void requestServerStop() {
    ::kill(::getpid(), SIGTERM);
}

}  // namespace vlprinterapp
