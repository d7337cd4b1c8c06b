// SPDX-License-Identifier: Apache-2.0
#include "printerapp/app_system.hpp"

#include <malloc.h>
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "printerapp/access_policy.hpp"
#include "printerapp/app_context.hpp"
#include "printerapp/command_help.hpp"
#include "printerapp/finishing_templates.hpp"
#include "printerapp/job_bounds.hpp"
#include "printerapp/job_folder.hpp"
#include "printerapp/job_processing.hpp"
#include "printerapp/layout_preview_pages.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/printer_driver.hpp"
#include "printerapp/secure_intake.hpp"
#include "printerapp/server_stop.hpp"
#include "printerapp/vendor_options.hpp"
#include "printerapp/wake_device.hpp"
#include "vlquill_version.hpp"

#ifndef VLQUILL_PRINTERAPP_PPD
#define VLQUILL_PRINTERAPP_PPD "/usr/share/cups/model/VELLORA/VELLORA-540.ppd"
#endif
#ifndef VLQUILL_PRINTERAPP_FILTER
#define VLQUILL_PRINTERAPP_FILTER "/usr/lib/cups/filter/psToVLQuillPS"
#endif
#ifndef VLQUILL_PRINTERAPP_PSTOPS
#define VLQUILL_PRINTERAPP_PSTOPS "/usr/lib/cups/filter/pstops"
#endif

namespace vlprinterapp {

namespace {

constexpr const char* kAppName = "VLQuillPrinterApp";
constexpr const char* kFooter = "VELLORA 540 Printer Application";
// The default bound on one job's conversion: a long document converts in well under this; a
// document that loops (PostScript "{} loop") holds the printer no longer.
constexpr long long kConversionSeconds = 120;

const char* envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A whole positive number from a server option, or fallback when it is absent; -1 when it is
// there but not such a number.
long long positiveOption(const char* value, long long fallback) {
    if (value == nullptr) return fallback;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || number <= 0) return -1;
    return number;
}

pappl_loglevel_t logLevel(const char* value) {
    if (value == nullptr) return PAPPL_LOGLEVEL_WARN;
    if (std::strcmp(value, "fatal") == 0) return PAPPL_LOGLEVEL_FATAL;
    if (std::strcmp(value, "error") == 0) return PAPPL_LOGLEVEL_ERROR;
    if (std::strcmp(value, "info") == 0) return PAPPL_LOGLEVEL_INFO;
    if (std::strcmp(value, "debug") == 0) return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_WARN;
}

// The server options PAPPL's own system callback knows, in its spelling. A server on the local
// host only (the default) offers no TLS: PAPPL gives no ipps URI for "localhost", and TLS
// protects nothing that leaves the machine there.
// The Security page (the access password) and the Logs page are on, as in LPrint; PAPPL shows
// both to administrators only.
pappl_soptions_t serverOptions(const char* value, bool localOnly) {
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                               PAPPL_SOPTIONS_WEB_SECURITY;
    if (localOnly) options |= PAPPL_SOPTIONS_NO_TLS;
    struct Word {
        const char* name;
        pappl_soptions_t bit;
        bool set;
    };
    const Word words[] = {
        {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true}, {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, false},
        {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true}, {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false},
        {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},       {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true},
        {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true}, {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true},
        {"no-tls", PAPPL_SOPTIONS_NO_TLS, true}};
    std::string rest = value != nullptr ? value : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string word = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        if (word == "none") options = PAPPL_SOPTIONS_NONE;
        for (const Word& known : words)
            if (word == known.name) options = known.set ? (options | known.bit) : (options & ~known.bit);
    }
    return options;
}

// Whether the authorization callback has run on this thread. PAPPL runs each connection on a
// thread of its own and asks the callback before it makes a job for any connection but one to
// its local socket, where it asks nobody.
thread_local bool seenByAuthorization = false;

bool createsJob(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB || op == IPP_OP_PRINT_URI;
}

// The authorization callback, there to see job creation requests before PAPPL copies their job
// attributes. PAPPL calls it instead of its own check; who may do what is decided in
// decideAccess (access_policy.hpp), for the control socket's connections as for every other.
// Only an authorized request has its secure print PIN kept (takeSecurePin), and every request
// loses any PIN it carries.
http_status_t authorize(pappl_client_t* client, const char* /*group*/, gid_t /*gid*/, void* data) {
    AppContext& app = *static_cast<AppContext*>(data);
    seenByAuthorization = true;
    const http_status_t status = decideAccess(client, app);
    ipp_t* request = papplClientGetRequest(client);
    if (status != HTTP_STATUS_CONTINUE || request == nullptr) return status;
    const ipp_op_t op = ippGetOperation(request);
    if (op == IPP_OP_SHUTDOWN_ALL_PRINTERS) shutDownOnRequest(client);
    if (createsJob(op) && app.stopping.load()) return HTTP_STATUS_SERVICE_UNAVAILABLE;
    return takeSecurePin(client, request);
}

// Adds the English labels of the vendor options and their values (where PAPPL's own, the keyword
// capitalized, reads badly) to PAPPL's localization for the web interface (no language listed:
// see the mend). PAPPL keeps the text without copying it: the table's strings last.
void addLabels(pappl_system_t* system) {
    static const std::string labels = vendorLabelStrings() + "\"number-up\" = \"Pages per sheet\";\n";
    addStringsUnlisted(system, "/vlquill/en.strings", "en", labels.c_str());
}

// PAPPL's event callback. The job creation event, which PAPPL sends on the thread that made the
// job: a job with the secure print mark gets the PIN its request gave; a job made on a
// connection the authorization callback never saw (one to PAPPL's local socket) is marked:
// whether it carried a job-password cannot be known, so it is not printed. A job PAPPL makes with
// no request at all (the raw socket's, or one loaded from the state) carries its name as a job
// attribute and cannot have had a password. A job that ended (printed, canceled or aborted)
// leaves no PIN behind.
void noteJobEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data) {
    if (job == nullptr || printer == nullptr) return;
    SecurePinStore& pins = static_cast<AppContext*>(data)->securePins;
    const int printerId = papplPrinterGetID(printer);
    const int jobId = papplJobGetID(job);
    if ((event & PAPPL_EVENT_JOB_COMPLETED) != 0) pins.forget(printerId, jobId);
    if ((event & PAPPL_EVENT_JOB_CREATED) == 0) return;
    noteJobNumber(printer, job);
    if (papplJobGetAttribute(job, kSecurePrintMark) != nullptr) keepSecurePin(pins, printerId, jobId);
    if (seenByAuthorization || !papplSystemIsRunning(system) || papplJobGetAttribute(job, "job-name") != nullptr)
        return;
    pins.markUnchecked(printerId, jobId);
}

// Once the server runs (a one-time timer): PAPPL's own local socket loses its name, so that
// every local client comes through the control socket; and the jobs still queued from the last
// run start (PAPPL leaves them pending: see the mend).
bool startServing(pappl_system_t* system, void* data) {
    const AppContext& app = *static_cast<AppContext*>(data);
    if (!app.papplSocketPath.empty()) ::unlink(app.papplSocketPath.c_str());
    startQueuedJobs(system);
    return false;
}

bool saveState(pappl_system_t* system, void* data) {
    return saveAppState(system, *static_cast<AppContext*>(data));
}

// The job folders a server that ended without a stop (a crash, SIGKILL) left in the spool.
void removeLeftJobFolders(const std::string& spoolDir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(spoolDir, ec)) {
        if (entry.is_directory(ec) && entry.path().filename().string().rfind("job-", 0) == 0)
            removeFolderTree(entry.path());
    }
}

// PAPPL's system callback: the system from the server options, its spool and state in the
// state folder, the model's driver and the document filters.
pappl_system_t* makeSystem(int numOptions, cups_option_t* options, void* data) {
    AppContext& app = *static_cast<AppContext*>(data);
    auto option = [&](const char* name) { return cupsGetOption(name, numOptions, options); };

    std::string error;
    if (!loadModelCatalog(app.ppdPath, app.catalog, error)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
        return nullptr;
    }
    const long long port = positiveOption(option("server-port"), 0);
    const long long seconds = positiveOption(option("conversion-time-limit"), kConversionSeconds);
    const long long megabytes = positiveOption(option("conversion-memory-limit"), 2048);
    if (port < 0 || port > 65535 || seconds < 0 || megabytes < 0) {
        std::fprintf(stderr,
                     "%s: server-port, conversion-time-limit and conversion-memory-limit take a whole number.\n",
                     kAppName);
        return nullptr;
    }
    JobBounds bounds;
    if (!readJobBounds(option, bounds, error)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
        return nullptr;
    }
    app.limits.wallTime = std::chrono::seconds(seconds);
    app.limits.memoryBytes = megabytes << 20;
    if (const char* user = option("conversion-user")) app.conversionUser = user;
    app.spoolDir = option("spool-directory") != nullptr ? option("spool-directory") : app.stateDir + "/spool";
    if (!prepareStateDirectory(app.spoolDir, error)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
        return nullptr;
    }
    enforceJobBounds(bounds, app.spoolDir);
    const std::string logFile =
        option("log-file") != nullptr ? option("log-file") : app.stateDir + "/" + kAppName + ".log";

    const char* listen = option("listen-hostname");
    const bool localOnly = listen == nullptr || std::strcmp(listen, "localhost") == 0;
    const pappl_soptions_t serverFlags = serverOptions(option("server-options"), localOnly);
    pappl_system_t* system =
        papplSystemCreate(serverFlags, kAppName, static_cast<int>(port), "_print,_universal", app.spoolDir.c_str(),
                          logFile.c_str(), logLevel(option("log-level")), option("auth-service"), false);
    if (system == nullptr) return nullptr;
    noteMendedSystem(system, (serverFlags & PAPPL_SOPTIONS_RAW_SOCKET) == 0);
    if ((serverFlags & PAPPL_SOPTIONS_WEB_LOG) != 0) serveLogFile(system, logFile);
    if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
    if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
    // A server always listens on the loopback interface: the control socket passes its
    // connections through to it (a private server, one a subcommand started, listens nowhere else).
    if (app.isServer && option("private-server") != nullptr)
        papplSystemAddListeners(system, "localhost");
    else if (option("private-server") == nullptr)
        papplSystemAddListeners(system, localOnly ? "localhost" : listen);
    if (app.isServer && !localOnly && listen != nullptr && std::strcmp(listen, "*") != 0)
        papplSystemAddListeners(system, "localhost");
    if (const char* service = option("auth-service")) {
        app.authService.name = service;
        app.authService.confDir = envOr("VLQUILL_PRINTERAPP_PAM_DIR", "");
    }
    papplSystemSetAuthCallback(system, "Basic", authorize, &app);
    useAccessContext(app);
    papplSystemSetFooterHTML(system, footerWithLayoutPreview(kFooter).c_str());

    StandardListValues lists = standardListValues();
    // Page overrides (page_overrides.hpp) are a job attribute the printer takes as well.
    lists.jobCreationAttributes.emplace_back("overrides");
    addToPrinterLists(
        {std::move(lists.finishings), std::move(lists.templates), std::move(lists.jobCreationAttributes)});
    static pappl_pr_driver_t drivers[] = {{kDriverName, kDriverDescription, kDeviceId, nullptr}};
    papplSystemSetPrinterDrivers(system, 1, drivers, nullptr, printerCreated, setUpDriver, &app);
    papplSystemAddMIMEFilter(system, "application/pdf", "application/postscript", printPdfJob, &app);
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/postscript", printJpegJob, &app);
    papplSystemAddMIMEFilter(system, "image/png", "application/postscript", printPngJob, &app);

    addLabels(system);
    papplSystemSetEventCallback(system, noteJobEvent, &app);

    app.stateFile = app.stateDir + "/" + kAppName + ".state";
    app.settings.load(app.stateDir + "/" + kAppName + ".printers");
    // A server that died left jobs the state file says are printing, or numbers it gave after
    // the last save: mended before and after PAPPL loads the state.
    StateRecovery recovery;
    if (app.isServer) {
        startJobRecords(app.stateDir + "/jobs");
        recovery = repairStateFile(app.stateFile, app.spoolDir);
    }
    papplSystemLoadState(system, app.stateFile.c_str());
    papplSystemIteratePrinters(system, alignReadyMedia, nullptr);
    papplSystemSetSaveCallback(system, saveState, &app);
    if (app.isServer) {
        recoverAfterLoad(system, app.spoolDir, recovery);
        removeLeftJobFolders(app.spoolDir);
        app.controlSocket.start(papplSystemGetHostPort(system));
        papplSystemAddTimerCallback(system, 0, 0, startServing, &app);
        saveChangesWithinASecond(system);
        startServerStopper(system, app);
    }
    return system;
}

// Whether the command line runs the server: "server" as the subcommand, not as the value of an
// option that takes one.
bool runsServer(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() == 2 && arg[0] == '-' && std::strchr("dhjmnotuv", arg[1]) != nullptr)
            ++i;
        else if (arg == "server")
            return true;
    }
    return false;
}

// The file name of a control socket in folder, as PAPPL's subcommands look for it.
std::string socketIn(const std::string& folder) {
    const uid_t uid = ::getuid();
    return folder + "/" + kAppName + (uid == 0 ? std::string() : std::to_string(uid)) + ".sock";
}

}  // namespace

bool saveAppState(pappl_system_t* system, AppContext& app) {
    const std::lock_guard<std::mutex> lock(app.saveMutex);
    // The printer settings of printers that are gone are forgotten with them.
    std::set<int> printers;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* ids) {
            static_cast<std::set<int>*>(ids)->insert(papplPrinterGetID(printer));
        },
        &printers);
    app.settings.prune([&](int id) { return printers.count(id) != 0; });
    return saveStateWhole(system, app.stateFile);
}

std::string stateDirectory() {
    if (const char* dir = std::getenv("VLQUILL_PRINTERAPP_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (::getuid() == 0) return std::string("/var/lib/") + kAppName;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/" + kAppName;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.local/state/" + kAppName;
}

bool prepareStateDirectory(const std::string& path, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot make the folder " + path;
        return false;
    }
    if (st.st_uid != ::getuid()) {
        error = "the folder " + path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        error = "cannot make the folder " + path + " private";
        return false;
    }
    return true;
}

namespace {

// Bounds glibc's malloc to two arenas: the main one and one that every other thread shares. By
// default each thread that meets a busy arena gets a new one, up to eight per core; a burst of
// connections and jobs leaves a score of arenas, and each keeps its heap's header, its scraps and
// a few pages resident after malloc_trim, which is most of what the server kept after a burst.
// The server's threads mostly wait on sockets and child processes (the conversions run in
// programs of their own, one job of a printer at a time), so they seldom meet on an arena lock:
// with two the time for 20 jobs at once is that of the default. Must run before any thread.
void boundMallocArenas() {
    ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace

int runPrinterApp(int argc, char* argv[]) {
    boundMallocArenas();
    // Every file the program makes is its own account's alone, as a print server's are: the
    // output a file device gets (a held job's PIN in its PJL header), the log, the state.
    ::umask(077);
    static AppContext app;
    app.stateDir = stateDirectory();
    std::string error;
    if (!prepareStateDirectory(app.stateDir, error)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
        return 1;
    }
    app.ppdPath = envOr("VLQUILL_PRINTERAPP_PPD", VLQUILL_PRINTERAPP_PPD);
    app.filterPath = envOr("VLQUILL_PRINTERAPP_FILTER", VLQUILL_PRINTERAPP_FILTER);
    app.pstopsPath = VLQUILL_PRINTERAPP_PSTOPS;
    app.gsPath = "/usr/bin/gs";
    // PAPPL puts its local socket in the temporary folder (a user's server) or SNAP_COMMON
    // (root's). For the subcommands both point at the private state folder, where the server's
    // control socket is, so every state folder is one server. The server's own PAPPL socket goes
    // into a folder of its own and loses its name once the server runs.
    app.isServer = runsServer(argc, argv);
    // A subcommand that finds no server says so; PAPPL would start a private one that stays.
    if (app.isServer && startedForASubcommand(argc, argv)) {
        std::fprintf(stderr, "%s: a subcommand found no server; not starting one for it.\n", kAppName);
        return 1;
    }
    if (!app.isServer && subcommandStartsAServer(argc, argv)) {
        if (!serverAnswersAt(socketIn(app.stateDir))) {
            std::fprintf(stderr, "%s: No server runs (state folder %s): start it with \"%s server\".\n", kAppName,
                         app.stateDir.c_str(), kAppName);
            return 1;
        }
        markSubcommandEnvironment();
    }
    std::string socketDir = app.stateDir;
    if (app.isServer) {
        blockStopSignals();
        socketDir = app.stateDir + "/pappl";
        if (!prepareStateDirectory(socketDir, error)) {
            std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
            return 1;
        }
        app.controlSocketPath = socketIn(app.stateDir);
        app.papplSocketPath = socketIn(socketDir);
        if (!app.controlSocket.listen(app.controlSocketPath, error)) {
            std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
            return 1;
        }
    }
    ::setenv(::getuid() == 0 ? "SNAP_COMMON" : "TMPDIR", socketDir.c_str(), 1);
    registerWakeSocketScheme(app.settings);
    static pappl_pr_driver_t drivers[] = {{kDriverName, kDriverDescription, kDeviceId, nullptr}};
    const int status = papplMainloop(argc, argv, kVlquillVersion, kFooter, 1, drivers, nullptr, setUpDriver, nullptr,
                                     nullptr, makeSystem, printUsage, &app);
    app.snmp.stop();
    return status;
}

}  // namespace vlprinterapp
