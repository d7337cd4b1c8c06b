// SPDX-License-Identifier: Apache-2.0
// Mends of PAPPL 1.3.1 that the server applies to its system: see pappl_mends.hpp.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/server_stop.hpp"

namespace vlprinterapp {

namespace {
std::atomic<pappl_system_t*> theSystem{nullptr};
std::atomic<bool> defaultThreadsAreJobs{false};

PrinterListAdditions& listAdditions() {
    static PrinterListAdditions* additions = new PrinterListAdditions;  // never destroyed: threads outlive exit
    return *additions;
}

void resumePrinter(pappl_printer_t* printer, void* /*data*/) {
    papplPrinterResume(printer);
}

bool wakeMainLoop(pappl_system_t* /*system*/, void* /*data*/) {
    return true;
}
}  // namespace

void addToPrinterLists(PrinterListAdditions additions) {
    listAdditions() = std::move(additions);
}

const PrinterListAdditions& printerListAdditions() {
    return listAdditions();
}

void saveChangesWithinASecond(pappl_system_t* system) {
    papplSystemAddTimerCallback(system, 0, 1, wakeMainLoop, nullptr);
}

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

std::mutex& stateSaveOrder() {
    static std::mutex* order = new std::mutex;  // never destroyed: threads outlive exit
    return *order;
}

bool saveStateWhole(pappl_system_t* system, const std::string& path) {
    const std::vector<std::string> ended = endedJobRecords();
    const std::string written = path + ".new";
    bool saved = false;
    {
        const std::lock_guard<std::mutex> order(stateSaveOrder());
        saved = papplSystemSaveState(system, written.c_str());
    }
    if (!saved || ::rename(written.c_str(), path.c_str()) != 0) {
        ::unlink(written.c_str());
        return false;
    }
    for (const std::string& record : ended) ::unlink(record.c_str());
    return true;
}

void shutDownOnRequest(pappl_client_t* client) {
    ipp_t* response = papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0, ippLength(response));
    http_t* http = papplClientGetHTTP(client);
    httpFlushWrite(http);
    // The stop ends the process, and with it the control socket that passes a subcommand's
    // answer on: wait until the client has read the answer and hung up (a few seconds at most).
    pollfd peer{httpGetFd(http), POLLIN | POLLRDHUP, 0};
    ::poll(&peer, 1, 5000);
    requestServerStop();
    for (;;) ::pause();
}

namespace {
// Set in the environment of a subcommand, which a server PAPPL starts for it inherits.
constexpr const char* kSubcommandMark = "VLQUILL_PRINTERAPP_SUBCOMMAND";
}  // namespace

bool subcommandStartsAServer(int argc, char* argv[]) {
    // Every subcommand but these connects to the local server with PAPPL's auto-start; none at
    // all is "submit".
    static const char* const kOthers[] = {"devices", "drivers", "server", "shutdown", "status"};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0) return false;
        if (std::strcmp(arg, "-u") == 0) return false;  // a printer's URI: no local server
        if (arg[0] == '-' && arg[1] != '\0' && arg[2] == '\0' && std::strchr("dhjmnotv", arg[1]) != nullptr) {
            ++i;
            continue;
        }
        for (const char* name : kOthers)
            if (std::strcmp(arg, name) == 0) return false;
    }
    return true;
}

bool serverAnswersAt(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

void markSubcommandEnvironment() {
    ::setenv(kSubcommandMark, "1", 1);
}

bool startedForASubcommand(int argc, char* argv[]) {
    // PAPPL starts it as "PROGRAM server -o private-server=true".
    return std::getenv(kSubcommandMark) != nullptr && argc == 4 && std::strcmp(argv[1], "server") == 0 &&
           std::strcmp(argv[2], "-o") == 0 && std::strcmp(argv[3], "private-server=true") == 0;
}

}  // namespace vlprinterapp
