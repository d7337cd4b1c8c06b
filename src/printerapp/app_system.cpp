// SPDX-License-Identifier: Apache-2.0
#include "printerapp/app_system.hpp"

#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printerapp/access_policy.hpp"
#include "printerapp/app_context.hpp"
#include "printerapp/command_help.hpp"
#include "printerapp/finishing_templates.hpp"
#include "printerapp/job_bounds.hpp"
#include "printerapp/job_folder.hpp"
#include "printerapp/job_processing.hpp"
#include "printerapp/layout_preview_pages.hpp"
#include "printerapp/malloc_arenas.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/printer_driver.hpp"
#include "printerapp/request_authorization.hpp"
#include "printerapp/server_options.hpp"
#include "printerapp/server_stop.hpp"
#include "printerapp/server_timers.hpp"
#include "printerapp/state_folder.hpp"
#include "printerapp/system_events.hpp"
#include "printerapp/wake_device.hpp"
#include "printerapp/web_labels.hpp"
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

constexpr const char* kFooter = "VELLORA 540 Printer Application";
// The default bound on one job's conversion: a long document converts in well under this; a
// document that loops (PostScript "{} loop") holds the printer no longer.
constexpr long long kConversionSeconds = 120;

// The environment variable's value, or fallback when it is unset or empty.
const char* envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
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
    bool listening = true;
    if (app.isServer && option("private-server") != nullptr)
        listening = papplSystemAddListeners(system, "localhost");
    else if (option("private-server") == nullptr)
        listening = papplSystemAddListeners(system, localOnly ? "localhost" : listen);
    if (app.isServer && !localOnly && listen != nullptr && std::strcmp(listen, "*") != 0)
        listening = papplSystemAddListeners(system, "localhost") && listening;
    // A server that cannot listen where it was told to (the port is taken, the address is not
    // this host's) ends rather than run on reachable through its control socket alone, which its
    // clients would see as a printer that never answers.
    if (!listening) {
        std::fprintf(stderr, "%s: cannot listen on port %lld; the log says why.\n", kAppName, port);
        papplSystemDelete(system);
        return nullptr;
    }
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
    if (app.isServer) keepLogLevel(system, app.stateDir + "/log-level", option("log-level") ? option("log-level") : "");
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
