// SPDX-License-Identifier: Apache-2.0
// Mends of PAPPL 1.3.1 that the server applies to its system: see pappl_mends.hpp.
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

namespace {
std::atomic<pappl_system_t*> theSystem{nullptr};
std::atomic<bool> defaultThreadsAreJobs{false};

void resumePrinter(pappl_printer_t* printer, void* /*data*/) {
    papplPrinterResume(printer);
}
}  // namespace

void noteMendedSystem(pappl_system_t* system, bool threadsAreJobs) {
    defaultThreadsAreJobs.store(threadsAreJobs);
    theSystem.store(system);
}

pappl_system_t* runningSystem() {
    return theSystem.load();
}

bool papplThreadsWithDefaultsAreJobs() {
    return defaultThreadsAreJobs.load();
}

void addStringsUnlisted(pappl_system_t* system, const char* path, const char* language, const char* strings) {
    papplSystemAddStringsData(system, path, language, strings);
    papplSystemRemoveResource(system, path);
}

void startQueuedJobs(pappl_system_t* system) {
    // Resuming a printer that is not stopped makes PAPPL look for its pending jobs.
    papplSystemIteratePrinters(system, resumePrinter, nullptr);
}

bool saveStateWhole(pappl_system_t* system, const std::string& path) {
    const std::string written = path + ".new";
    if (!papplSystemSaveState(system, written.c_str()) || ::rename(written.c_str(), path.c_str()) != 0) {
        ::unlink(written.c_str());
        return false;
    }
    return true;
}

}  // namespace vlprinterapp
