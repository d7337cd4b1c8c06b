// SPDX-License-Identifier: Apache-2.0
// Functions of the program that take the place of libpappl's own for its administration: the
// printer defaults, the printer's attributes as the subcommands read them, and the options
// subcommand. Each says above it what it mends; all are listed in binding_check.cpp.
#include <cups/cups.h>
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "printerapp/default_checks.hpp"
#include "printerapp/log_text.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/printer_driver.hpp"
#include "printerapp/quality_checks.hpp"

// libpappl's own functions of the subcommands, which it exports (mainloop-private.h).
extern "C" http_t* _papplMainloopConnect(const char* base_name, bool auto_start);
extern "C" http_t* _papplMainloopConnectURI(const char* base_name, const char* printer_uri, char* resource,
                                            size_t rsize);
extern "C" char* _papplMainloopGetDefaultPrinter(http_t* http, char* buffer, size_t bufsize);
extern "C" void _papplMainloopAddPrinterURI(ipp_t* request, const char* printer_name, char* resource, size_t rsize);

namespace {

using SetDriverDefaults = bool (*)(pappl_printer_t*, pappl_pr_driver_data_t*, int, cups_option_t*);
using GetLocString = const char* (*)(pappl_client_t*, const char*);
using RespondIpp = ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...);
using CopyPrinterAttributes = void (*)(pappl_printer_t*, pappl_client_t*, cups_array_t*, const char*);
using ShowOptions = int (*)(const char*, int, cups_option_t*);
using HtmlPuts = void (*)(pappl_client_t*, const char*);
using GetForm = int (*)(pappl_client_t*, cups_option_t**);
using SetLogLevel = void (*)(pappl_system_t*, pappl_loglevel_t);

// The library's own definition of a function this program also defines.
template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// What PAPPL's Printing Defaults page says when the defaults were refused.
constexpr const char kRefusedBanner[] = "Bad printer defaults.";

// Why this thread's last printer defaults were refused; empty when they were not.
thread_local std::string refusedDefaults;

// Whether the last form this thread read was the Printing Defaults page's asking for the
// automatic tray.
thread_local bool formAsksAutomaticTray = false;

// The tray select of the Printing Defaults page as PAPPL writes it, and the automatic tray's
// keyword (the printer's choice among the trays, which PAPPL lists in media-source-supported).
constexpr const char kTraySelect[] = "<select name=\"media-source\">";
constexpr const char kAutomaticTray[] = "auto";

// The last attribute of response named name, nullptr for none: the one a copy just added.
ipp_attribute_t* lastNamed(ipp_t* response, const char* name) {
    ipp_attribute_t* found = nullptr;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response))
        if (const char* own = ippGetName(attr); own != nullptr && std::strcmp(own, name) == 0) found = attr;
    return found;
}

// Owns a connection to the server.
struct HttpOwner {
    explicit HttpOwner(http_t* connection) : http(connection) {}
    ~HttpOwner() {
        if (http != nullptr) httpClose(http);
    }
    HttpOwner(const HttpOwner&) = delete;
    HttpOwner& operator=(const HttpOwner&) = delete;
    http_t* http;
};

// Owns an IPP message.
struct IppOwner {
    explicit IppOwner(ipp_t* message) : ipp(message) {}
    ~IppOwner() { ippDelete(ipp); }
    IppOwner(const IppOwner&) = delete;
    IppOwner& operator=(const IppOwner&) = delete;
    ipp_t* ipp;
};

// One vendor attribute's lines of the options subcommand, in the form of PAPPL's own: the
// default first, then every other value.
void printVendorOption(ipp_t* response, const std::string& name) {
    ipp_attribute_t* supported = ippFindAttribute(response, (name + "-supported").c_str(), IPP_TAG_ZERO);
    ipp_attribute_t* current = ippFindAttribute(response, (name + "-default").c_str(), IPP_TAG_ZERO);
    char value[1024] = "";
    if (current != nullptr) ippAttributeString(current, value, sizeof(value));
    if (supported == nullptr) {
        std::printf("  -o %s=TEXT%s%s%s\n", name.c_str(), value[0] != '\0' ? " (default " : "", value,
                    value[0] != '\0' ? ")" : "");
        return;
    }
    if (value[0] != '\0') std::printf("  -o %s=%s (default)\n", name.c_str(), value);
    if (ippGetValueTag(supported) == IPP_TAG_BOOLEAN) {
        for (const char* choice : {"true", "false"})
            if (std::strcmp(choice, value) != 0) std::printf("  -o %s=%s\n", name.c_str(), choice);
        return;
    }
    for (int i = 0; i < ippGetCount(supported); ++i) {
        std::string choice;
        if (ippGetValueTag(supported) == IPP_TAG_INTEGER) {
            choice = std::to_string(ippGetInteger(supported, i));
        } else if (ippGetValueTag(supported) == IPP_TAG_RANGE) {
            int upper = 0;
            const int lower = ippGetRange(supported, i, &upper);
            choice = std::to_string(lower) + "-" + std::to_string(upper);
        } else if (const char* keyword = ippGetString(supported, i, nullptr)) {
            choice = keyword;
        }
        if (!choice.empty() && choice != value) std::printf("  -o %s=%s\n", name.c_str(), choice.c_str());
    }
}

// The vendor options of the printer the options subcommand names, after PAPPL's own list.
int showVendorOptions(const char* baseName, int numOptions, cups_option_t* options) {
    char resource[1024] = "/ipp/print";
    const char* printerUri = cupsGetOption("printer-uri", numOptions, options);
    const HttpOwner connection(printerUri != nullptr
                                   ? _papplMainloopConnectURI(baseName, printerUri, resource, sizeof(resource))
                                   : _papplMainloopConnect(baseName, true));
    if (connection.http == nullptr) return 1;
    char defaultPrinter[256];
    const char* printerName = cupsGetOption("printer-name", numOptions, options);
    if (printerUri == nullptr && printerName == nullptr)
        printerName = _papplMainloopGetDefaultPrinter(connection.http, defaultPrinter, sizeof(defaultPrinter));
    if (printerUri == nullptr && printerName == nullptr) return 1;

    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    if (printerUri != nullptr)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    else
        _papplMainloopAddPrinterURI(request, printerName, resource, sizeof(resource));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    const std::vector<std::string> names = vlprinterapp::vendorAttributeNames();
    std::vector<std::string> wanted;
    for (const std::string& name : names) {
        wanted.push_back(name + "-supported");
        wanted.push_back(name + "-default");
    }
    std::vector<const char*> pointers;
    for (const std::string& name : wanted) pointers.push_back(name.c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(pointers.size()), nullptr, pointers.data());
    const IppOwner response(cupsDoRequest(connection.http, request, resource));
    if (cupsLastError() != IPP_STATUS_OK) {
        std::fprintf(stderr, "%s: Unable to get printer options: %s\n", baseName, cupsLastErrorString());
        return 1;
    }
    std::puts("");
    std::puts("Options of the VELLORA 540 (vendor attributes, as -o NAME=VALUE for submit):");
    for (const std::string& name : names) printVendorOption(response.ipp, name);
    std::puts("  -o job-password=DIGITS (secure print: the PIN, 4 to 8 digits)");
    std::puts("  -o vellora-secure-pin=DIGITS (the same, as a job attribute)");
    return 0;
}

}  // namespace

// papplPrinterSetDriverDefaults: PAPPL saves the defaults of the Printing Defaults page and of
// Set-Printer-Attributes unchecked, vendor ones included (a keyword it does not list, an e-mail
// address that is none, secure print with no PIN), and every job that leaves them to the
// printer is then aborted. They are checked first (default_checks.hpp); refused ones are not
// saved, and the reason is kept for the page's banner and the IPP answer below. Later
// releases not checked.
extern "C" bool papplPrinterSetDriverDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int num_vendor,
                                              cups_option_t* vendor) {
    static const SetDriverDefaults real = nextDefinition<SetDriverDefaults>("papplPrinterSetDriverDefaults");
    refusedDefaults.clear();
    if (real == nullptr) return false;
    if (printer != nullptr && data != nullptr && formAsksAutomaticTray)
        std::snprintf(data->media_default.source, sizeof(data->media_default.source), "%s", kAutomaticTray);
    formAsksAutomaticTray = false;
    if (printer != nullptr && data != nullptr) {
        std::string problem = vlprinterapp::printQualityDefaultProblem(static_cast<int>(data->quality_default));
        if (problem.empty()) problem = vlprinterapp::defaultsProblem(printer, num_vendor, vendor);
        if (!problem.empty()) {
            refusedDefaults = "Not saved: " + problem + ".";
            papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "Printer defaults refused: %s",
                            vlprinterapp::typographicQuotes(problem).c_str());
            return false;
        }
    }
    return real(printer, data, num_vendor, vendor);
}

// papplClientGetLocString: the Printing Defaults page says only "Bad printer defaults." for
// refused defaults; it shows the reason instead. Later releases not checked.
extern "C" const char* papplClientGetLocString(pappl_client_t* client, const char* s) {
    static const GetLocString real = nextDefinition<GetLocString>("papplClientGetLocString");
    if (s != nullptr && !refusedDefaults.empty() && std::strcmp(s, kRefusedBanner) == 0) return refusedDefaults.c_str();
    return real != nullptr ? real(client, s) : s;
}

// papplClientRespondIPP: a Set-Printer-Attributes whose defaults were refused is answered
// client-error-attributes-or-values-not-supported with "One or more attribute values were not
// supported."; the status-message says which and why instead. Every other answer is PAPPL's.
// Later releases not checked.
extern "C" ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status, const char* message, ...) {
    static const RespondIpp real = nextDefinition<RespondIpp>("papplClientRespondIPP");
    if (real == nullptr) return nullptr;
    if (message == nullptr) return real(client, status, nullptr);
    if (!refusedDefaults.empty() && status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES &&
        papplClientGetOperation(client) == IPP_OP_SET_PRINTER_ATTRIBUTES) {
        const std::string reason = std::move(refusedDefaults);
        refusedDefaults.clear();
        return real(client, status, "%s", reason.c_str());
    }
    char text[2048];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof(text), message, args);
    va_end(args);
    return real(client, status, "%s", text);
}

// _papplPrinterCopyAttributesNoLock (libpappl's own): a printer added while the server runs has
// printer-id 0 among its attributes until the next start (PAPPL makes them before it numbers
// the printer), so the delete and modify subcommands, which look the printer up by it, fail
// ("Unable to get information for printer: successful-ok"); the answer carries the printer's
// number. Later releases not checked.
extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra,
                                                  const char* format) {
    static const CopyPrinterAttributes real =
        nextDefinition<CopyPrinterAttributes>("_papplPrinterCopyAttributesNoLock");
    if (real == nullptr) return;
    real(printer, client, ra, format);
    ipp_t* response = papplClientGetResponse(client);
    if (response == nullptr || printer == nullptr) return;
    if (ipp_attribute_t* id = lastNamed(response, "printer-id"); id != nullptr && ippGetInteger(id, 0) == 0)
        ippSetInteger(response, &id, 0, papplPrinterGetID(printer));
}

// _papplMainloopShowOptions (libpappl's own): the options subcommand lists only PAPPL's standard
// options (and "-c COPIES", which is -n); the printer's vendor attributes follow with their
// values and defaults. Later releases not checked.
extern "C" int _papplMainloopShowOptions(const char* base_name, int num_options, cups_option_t* options) {
    static const ShowOptions real = nextDefinition<ShowOptions>("_papplMainloopShowOptions");
    if (real == nullptr) return 1;
    const int status = real(base_name, num_options, options);
    if (status != 0) return status;
    std::fflush(stdout);
    return showVendorOptions(base_name, num_options, options);
}

// papplClientHTMLPuts: the Printing Defaults page's tray select lists only the trays, none
// marked when the default is the automatic tray, so a browser sends the first tray and saving
// the page for any reason makes Tray 1 the default. "Automatic" comes first in the select (so
// a browser takes it when no tray is marked); papplClientGetForm and
// papplPrinterSetDriverDefaults above keep it. Later releases not checked.
extern "C" void papplClientHTMLPuts(pappl_client_t* client, const char* s) {
    static const HtmlPuts real = nextDefinition<HtmlPuts>("papplClientHTMLPuts");
    if (real == nullptr) return;
    real(client, s);
    if (s != nullptr && std::strcmp(s, kTraySelect) == 0) real(client, "<option value=\"auto\">Automatic</option>");
}

// papplClientGetForm: notes whether a form sent to a Printing Defaults page asks for the
// automatic tray, which PAPPL, finding no tray of that name, would leave as it was; and takes
// the Security page's empty group choices out.
extern "C" int papplClientGetForm(pappl_client_t* client, cups_option_t** form) {
    static const GetForm real = nextDefinition<GetForm>("papplClientGetForm");
    formAsksAutomaticTray = false;
    if (real == nullptr) return 0;
    int count = real(client, form);
    const char* uri = client != nullptr ? papplClientGetURI(client) : nullptr;
    // The Security page's group selects send "" for None, which PAPPL refuses as a bad group
    // (and so changes neither group): None leaves that group as it is.
    if (count > 0 && form != nullptr && uri != nullptr && std::strcmp(uri, "/security") == 0)
        for (const char* group : {"admin_group", "print_group"})
            if (const char* value = cupsGetOption(group, count, *form); value != nullptr && *value == '\0')
                count = cupsRemoveOption(group, count, form);
    constexpr std::string_view kPage = "/printing";
    const std::string_view path = uri != nullptr ? std::string_view(uri) : std::string_view();
    if (count > 0 && form != nullptr && path.size() > kPage.size() && path.ends_with(kPage)) {
        const char* source = cupsGetOption("media-source", count, *form);
        formAsksAutomaticTray = source != nullptr && std::strcmp(source, kAutomaticTray) == 0;
    }
    return count;
}

// papplSystemSetLogLevel: the level the Logs page sets is lost at the next start (PAPPL's state
// has none); it is kept in the state folder as well (log_level.cpp). Later releases not checked.
extern "C" void papplSystemSetLogLevel(pappl_system_t* system, pappl_loglevel_t loglevel) {
    static const SetLogLevel real = nextDefinition<SetLogLevel>("papplSystemSetLogLevel");
    if (real == nullptr) return;
    real(system, loglevel);
    if (system != nullptr) vlprinterapp::noteLogLevel(loglevel);
}
