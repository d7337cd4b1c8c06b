// SPDX-License-Identifier: Apache-2.0
#include "printerapp/server_stop.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "printerapp/app_context.hpp"
#include "printerapp/state_folder.hpp"

namespace vlprinterapp {

namespace {

using Clock = std::chrono::steady_clock;

// How long the stop waits for the stopped jobs to end; their programs get SIGKILL two seconds
// after SIGTERM, so this is only reached when PAPPL itself is stuck.
constexpr auto kJobsEndWithin = std::chrono::seconds(20);
// How long a job may stay processing with none of this program's job callbacks running before it
// is taken for one that waits for its printer's connection.
constexpr auto kDeviceWaitGrace = std::chrono::seconds(1);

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

// The printers' jobs in the processing state, by printer and job id.
struct ProcessingJobs {
    pappl_printer_t* printer = nullptr;
    std::vector<std::pair<pappl_printer_t*, int>> jobs;
};

void noteProcessing(pappl_job_t* job, void* data) {
    auto& found = *static_cast<ProcessingJobs*>(data);
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) found.jobs.emplace_back(found.printer, papplJobGetID(job));
}

void findProcessing(pappl_printer_t* printer, void* data) {
    static_cast<ProcessingJobs*>(data)->printer = printer;
    papplPrinterIterateActiveJobs(printer, noteProcessing, data, 1, 0);
}

ProcessingJobs processingJobs(pappl_system_t* system) {
    ProcessingJobs found;
    papplSystemIteratePrinters(system, findProcessing, &found);
    return found;
}

// Whether a job is still being printed: a callback of ours still runs, or PAPPL has not yet
// moved a job out of processing (its document file is removed in the same step).
bool jobsStillPrinting(pappl_system_t* system, const AppContext& app) {
    return app.jobsInProgress.load() > 0 || !processingJobs(system).jobs.empty();
}

// Cancels the jobs that are processing while none of the job callbacks runs: PAPPL holds them
// while it waits for their printer's connection (a printer that is off), retrying every few
// seconds for as long as the server runs, and would leave them processing in the saved state.
void cancelJobsWaitingForTheirPrinter(pappl_system_t* system) {
    for (const auto& [printer, id] : processingJobs(system).jobs) {
        if (pappl_job_t* job = papplPrinterFindJob(printer, id)) {
            papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled: the server stopped while the job waited for the printer.");
            papplJobCancel(job);
        }
    }
}

[[noreturn]] void stopServer(pappl_system_t* system, AppContext& app) {
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: jobs printing now are stopped, pending jobs stay queued.");
    app.stopping.store(true);
    // Paused printers start no other job; the pause is not saved, so the next start prints the
    // pending jobs.
    papplSystemIteratePrinters(system, pausePrinter, nullptr);
    const auto began = Clock::now();
    bool waitingCanceled = false;
    while (jobsStillPrinting(system, app) && Clock::now() < began + kJobsEndWithin) {
        if (!waitingCanceled && app.jobsInProgress.load() == 0 && Clock::now() > began + kDeviceWaitGrace) {
            cancelJobsWaitingForTheirPrinter(system);
            waitingCanceled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
