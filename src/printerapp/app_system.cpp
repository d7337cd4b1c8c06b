// SPDX-License-Identifier: Apache-2.0
#include "printerapp/app_system.hpp"

#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "printerapp/app_context.hpp"
#include "printerapp/job_processing.hpp"
#include "printerapp/pam_login.hpp"
#include "printerapp/printer_driver.hpp"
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
pappl_soptions_t serverOptions(const char* value, bool localOnly) {
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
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

// The PIN of a job-password (an operation attribute PAPPL does not keep) goes into the store;
// the request gets the token as a job attribute instead, so the job can find it again.
void keepJobPassword(pappl_client_t* client, AppContext& app) {
    const ipp_op_t op = papplClientGetOperation(client);
    if (op != IPP_OP_PRINT_JOB && op != IPP_OP_CREATE_JOB && op != IPP_OP_PRINT_URI) return;
    ipp_t* request = papplClientGetRequest(client);
    ipp_attribute_t* password = ippFindAttribute(request, "job-password", IPP_TAG_ZERO);
    if (password == nullptr || ippFindAttribute(request, kSecureTokenAttribute, IPP_TAG_ZERO) != nullptr) return;
    int length = 0;
    std::string pin;
    if (const void* bytes = ippGetOctetString(password, 0, &length); bytes != nullptr && length > 0)
        pin.assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
    else if (const char* text = ippGetString(password, 0, nullptr))
        pin = text;
    const char* encryption =
        ippGetString(ippFindAttribute(request, "job-password-encryption", IPP_TAG_ZERO), 0, nullptr);
    // A hashed password cannot become the digits the printer's panel takes.
    if (encryption != nullptr && std::strcmp(encryption, "none") != 0) pin = "encrypted";
    const std::string token = app.securePins.put(pin);
    if (!token.empty())
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, kSecureTokenAttribute, nullptr, token.c_str());
}

// What PAPPL grants when no authentication service is set: everything to clients on this host,
// only printing and the client's own jobs to others.
http_status_t localOrPrintOnly(pappl_client_t* client) {
    if (httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)))) return HTTP_STATUS_CONTINUE;
    switch (papplClientGetOperation(client)) {
        case IPP_OP_PRINT_JOB:
        case IPP_OP_PRINT_URI:
        case IPP_OP_VALIDATE_JOB:
        case IPP_OP_CREATE_JOB:
        case IPP_OP_SEND_DOCUMENT:
        case IPP_OP_SEND_URI:
        case IPP_OP_CANCEL_JOB:
        case IPP_OP_GET_JOB_ATTRIBUTES:
        case IPP_OP_GET_JOBS:
        case IPP_OP_CLOSE_JOB:
        case IPP_OP_CANCEL_MY_JOBS:
            return papplClientGetRequest(client) != nullptr ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
        default:
            return HTTP_STATUS_FORBIDDEN;
    }
}

// The authorization callback, there to see job creation requests before PAPPL copies their job
// attributes. PAPPL calls it instead of its own check, so it grants what PAPPL would: with an
// authentication service, a PAM sign-in (and the group); without, localOrPrintOnly. Only an
// authorized request leaves its job-password in the store.
http_status_t authorize(pappl_client_t* client, const char* /*group*/, gid_t gid, void* data) {
    AppContext& app = *static_cast<AppContext*>(data);
    const http_status_t status =
        app.authService.name.empty() ? localOrPrintOnly(client) : pamAuthorize(client, app.authService, gid);
    if (status == HTTP_STATUS_CONTINUE) keepJobPassword(client, app);
    return status;
}

// English labels of the vendor attributes and of their values where PAPPL's own (the keyword,
// capitalized) reads badly, for the web interface.
constexpr const char kLabels[] = R"labels("vellora-booklet" = "Booklet";
"vellora-booklet.none" = "Off";
"vellora-booklet.left-binding" = "Bound on the left";
"vellora-booklet.right-binding" = "Bound on the right";
"vellora-booklet.top-binding" = "Bound at the top";
"vellora-booklet.bottom-binding" = "Bound at the bottom";
"vellora-poster" = "Poster";
"vellora-poster.none" = "Off";
"vellora-poster.1x2" = "2 sheets (1 by 2)";
"vellora-poster.2x2" = "4 sheets (2 by 2)";
"vellora-poster.3x3" = "9 sheets (3 by 3)";
"vellora-poster.4x4" = "16 sheets (4 by 4)";
"vellora-poster-frame" = "Poster tile frames";
"vellora-page-border" = "Page border";
"vellora-page-border.single" = "Single line";
"vellora-page-border.single-thick" = "Single thick line";
"vellora-page-border.double" = "Double line";
"vellora-page-border.double-thick" = "Double thick line";
"vellora-cover-front" = "Front cover";
"vellora-cover-front.no-cover" = "No cover";
"vellora-cover-front.print-none" = "Blank";
"vellora-cover-front.print-front" = "Printed on the front";
"vellora-cover-front.print-both" = "Printed on both sides";
"vellora-cover-front-source" = "Front cover tray";
"vellora-cover-back" = "Back cover";
"vellora-cover-back.no-cover" = "No cover";
"vellora-cover-back.print-none" = "Blank";
"vellora-cover-back.print-front" = "Printed on the front";
"vellora-cover-back.print-both" = "Printed on both sides";
"vellora-cover-back-source" = "Back cover tray";
"vellora-interleave" = "Interleave sheets";
"vellora-interleave.none" = "None";
"vellora-interleave.blank" = "Blank";
"vellora-interleave.printed" = "Printed";
"vellora-interleave-source" = "Interleave sheet tray";
"vellora-rotate-180" = "Rotate by 180 degrees";
"vellora-offset" = "Offset each copy";
"vellora-output-method" = "Output method";
"vellora-output-method.normal" = "Print";
"vellora-output-method.proof" = "Proof and hold";
"vellora-output-method.store" = "Store on the printer";
"vellora-output-method.secure" = "Secure print";
"vellora-email-address" = "Notify by e-mail";
)labels";

// Adds the labels to PAPPL's English localization. A strings resource that stays listed makes
// PAPPL 1.3.1 append printer-strings-languages-supported to the printer's attributes again on
// every Get-Printer-Attributes (the list grows and repeats), so the resource is removed once
// PAPPL has read it: the labels stay in the localization, and no language is listed.
void addLabels(pappl_system_t* system) {
    constexpr const char* kPath = "/vlquill/en.strings";
    papplSystemAddStringsData(system, kPath, "en", kLabels);
    papplSystemRemoveResource(system, kPath);
}

// PAPPL's save callback: its state file, and the printer settings of printers that are gone
// forgotten.
bool saveState(pappl_system_t* system, void* data) {
    AppContext& app = *static_cast<AppContext*>(data);
    std::set<int> printers;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* ids) {
            static_cast<std::set<int>*>(ids)->insert(papplPrinterGetID(printer));
        },
        &printers);
    app.settings.prune([&](int id) { return printers.count(id) != 0; });
    return papplSystemSaveState(system, app.stateFile.c_str());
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
    const long long seconds = positiveOption(option("conversion-time-limit"), 300);
    const long long megabytes = positiveOption(option("conversion-memory-limit"), 2048);
    if (port < 0 || port > 65535 || seconds < 0 || megabytes < 0) {
        std::fprintf(stderr,
                     "%s: server-port, conversion-time-limit and conversion-memory-limit take a whole number.\n",
                     kAppName);
        return nullptr;
    }
    app.limits.wallTime = std::chrono::seconds(seconds);
    app.limits.memoryBytes = megabytes << 20;
    app.spoolDir = option("spool-directory") != nullptr ? option("spool-directory") : app.stateDir + "/spool";
    if (!prepareStateDirectory(app.spoolDir, error)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
        return nullptr;
    }
    const std::string logFile =
        option("log-file") != nullptr ? option("log-file") : app.stateDir + "/" + kAppName + ".log";

    const char* listen = option("listen-hostname");
    const bool localOnly = listen == nullptr || std::strcmp(listen, "localhost") == 0;
    pappl_system_t* system = papplSystemCreate(
        serverOptions(option("server-options"), localOnly), kAppName, static_cast<int>(port), "_print,_universal",
        app.spoolDir.c_str(), logFile.c_str(), logLevel(option("log-level")), option("auth-service"), false);
    if (system == nullptr) return nullptr;
    if (const char* group = option("admin-group")) papplSystemSetAdminGroup(system, group);
    if (const char* host = option("server-hostname")) papplSystemSetHostName(system, host);
    if (option("private-server") == nullptr) papplSystemAddListeners(system, localOnly ? "localhost" : listen);
    if (const char* service = option("auth-service")) {
        app.authService.name = service;
        app.authService.confDir = envOr("VLQUILL_PRINTERAPP_PAM_DIR", "");
    }
    papplSystemSetAuthCallback(system, "Basic", authorize, &app);
    papplSystemSetFooterHTML(system, kFooter);

    static pappl_pr_driver_t drivers[] = {{kDriverName, kDriverDescription, kDeviceId, nullptr}};
    papplSystemSetPrinterDrivers(system, 1, drivers, nullptr, printerCreated, setUpDriver, &app);
    papplSystemAddMIMEFilter(system, "application/pdf", "application/postscript", printPdfJob, &app);
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/postscript", printJpegJob, &app);

    addLabels(system);

    app.stateFile = app.stateDir + "/" + kAppName + ".state";
    app.settings.load(app.stateDir + "/" + kAppName + ".printers");
    papplSystemLoadState(system, app.stateFile.c_str());
    papplSystemSetSaveCallback(system, saveState, &app);
    return system;
}

}  // namespace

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

int runPrinterApp(int argc, char* argv[]) {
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
    // PAPPL puts the control socket in the temporary folder (a user's server) or SNAP_COMMON
    // (root's): both point at the private state folder, so every state folder is one server.
    ::setenv(::getuid() == 0 ? "SNAP_COMMON" : "TMPDIR", app.stateDir.c_str(), 1);
    registerWakeSocketScheme(app.settings);
    static pappl_pr_driver_t drivers[] = {{kDriverName, kDriverDescription, kDeviceId, nullptr}};
    const int status = papplMainloop(argc, argv, kVlquillVersion, kFooter, 1, drivers, nullptr, setUpDriver, nullptr,
                                     nullptr, makeSystem, nullptr, &app);
    app.snmp.stop();
    return status;
}

}  // namespace vlprinterapp
