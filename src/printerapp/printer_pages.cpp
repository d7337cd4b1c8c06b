// SPDX-License-Identifier: Apache-2.0
#include "printerapp/printer_pages.hpp"

#include <cstring>
#include <ctime>
#include <string>

#include "printerapp/app_context.hpp"
#include "printerapp/layout_preview_pages.hpp"
#include "printerapp/wake_device.hpp"

namespace vlprinterapp {

namespace {

// How long the SNMP page waits for a first answer before it shows what it has.
constexpr std::chrono::milliseconds kPageWait{3000};

// The printer-state-reasons that come from the detected error state, and what each bit becomes.
constexpr struct {
    // Tested with & against the error bits. Several rows may give the same reason: no paper and an
    // empty input tray both give media-empty.
    uint16_t bit;
    pappl_preason_t reason;
} kReasonOfBit[] = {
    {kSnmpLowPaper, PAPPL_PREASON_MEDIA_LOW},
    {kSnmpNoPaper, PAPPL_PREASON_MEDIA_EMPTY},
    {kSnmpLowToner, PAPPL_PREASON_TONER_LOW},
    {kSnmpNoToner, PAPPL_PREASON_TONER_EMPTY},
    // PAPPL 1.3.1 reports no reason after toner-low: an open door is a cover that is open too.
    {kSnmpDoorOpen, static_cast<pappl_preason_t>(PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_COVER_OPEN)},
    {kSnmpJammed, PAPPL_PREASON_MEDIA_JAM},
    {kSnmpOffline, PAPPL_PREASON_OFFLINE},
    {kSnmpServiceRequested, PAPPL_PREASON_OTHER},
    {kSnmpInputTrayMissing, PAPPL_PREASON_INPUT_TRAY_MISSING},
    {kSnmpOutputTrayMissing, PAPPL_PREASON_OTHER},
    {kSnmpMarkerSupplyMissing, PAPPL_PREASON_OTHER},
    {kSnmpOutputNearFull, PAPPL_PREASON_OTHER},
    {kSnmpOutputFull, PAPPL_PREASON_OTHER},
    {kSnmpInputTrayEmpty, PAPPL_PREASON_MEDIA_EMPTY},
    {kSnmpOverduePreventMaint, PAPPL_PREASON_OTHER},
};

// The union of the reasons the table above can give. printerStatus clears reasons only within this
// set, so reasons that come from elsewhere are left alone. A new row in the table widens the set
// by itself.
constexpr pappl_preason_t snmpReasonMask() {
    unsigned mask = 0;
    for (const auto& entry : kReasonOfBit) mask |= entry.reason;
    return static_cast<pappl_preason_t>(mask);
}

// Collects the reasons of the set bits. Two bits with one reason give it once, a bit with no row
// adds nothing, and 0 gives no reason at all.
pappl_preason_t reasonsOf(uint16_t bits) {
    unsigned reasons = 0;
    for (const auto& entry : kReasonOfBit)
        if ((bits & entry.bit) != 0) reasons |= entry.reason;
    return static_cast<pappl_preason_t>(reasons);
}

// PAPPL's supply type for prtMarkerSuppliesType (1 other ... 34 covers).
pappl_supply_type_t supplyType(int type) {
    // The position is the mapping: MIB value n is at index n - 1, so 3 is toner and 21 is the
    // toner cartridge. An entry put in or taken out in the middle would shift the types of those
    // after it.
    static const pappl_supply_type_t kTypes[] = {
        PAPPL_SUPPLY_TYPE_OTHER,
        PAPPL_SUPPLY_TYPE_UNKNOWN,
        PAPPL_SUPPLY_TYPE_TONER,
        PAPPL_SUPPLY_TYPE_WASTE_TONER,
        PAPPL_SUPPLY_TYPE_INK,
        PAPPL_SUPPLY_TYPE_INK_CARTRIDGE,
        PAPPL_SUPPLY_TYPE_INK_RIBBON,
        PAPPL_SUPPLY_TYPE_WASTE_INK,
        PAPPL_SUPPLY_TYPE_OPC,
        PAPPL_SUPPLY_TYPE_DEVELOPER,
        PAPPL_SUPPLY_TYPE_FUSER_OIL,
        PAPPL_SUPPLY_TYPE_SOLID_WAX,
        PAPPL_SUPPLY_TYPE_RIBBON_WAX,
        PAPPL_SUPPLY_TYPE_WASTE_WAX,
        PAPPL_SUPPLY_TYPE_FUSER,
        PAPPL_SUPPLY_TYPE_CORONA_WIRE,
        PAPPL_SUPPLY_TYPE_FUSER_OIL_WICK,
        PAPPL_SUPPLY_TYPE_CLEANER_UNIT,
        PAPPL_SUPPLY_TYPE_FUSER_CLEANING_PAD,
        PAPPL_SUPPLY_TYPE_TRANSFER_UNIT,
        PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE,
        PAPPL_SUPPLY_TYPE_FUSER_OILER,
        PAPPL_SUPPLY_TYPE_WATER,
        PAPPL_SUPPLY_TYPE_WASTE_WATER,
        PAPPL_SUPPLY_TYPE_GLUE_WATER_ADDITIVE,
        PAPPL_SUPPLY_TYPE_WASTE_PAPER,
        PAPPL_SUPPLY_TYPE_BINDING_SUPPLY,
        PAPPL_SUPPLY_TYPE_BANDING_SUPPLY,
        PAPPL_SUPPLY_TYPE_STITCHING_WIRE,
        PAPPL_SUPPLY_TYPE_SHRINK_WRAP,
        PAPPL_SUPPLY_TYPE_PAPER_WRAP,
        PAPPL_SUPPLY_TYPE_STAPLES,
        PAPPL_SUPPLY_TYPE_INSERTS,
        PAPPL_SUPPLY_TYPE_COVERS,
    };
    const size_t count = sizeof(kTypes) / sizeof(kTypes[0]);
    // The lower bound is tested first, so a negative type never reaches the cast to size_t, where
    // it would become a huge number. 0, negative values and 35 or more are given as unknown.
    return type >= 1 && static_cast<size_t>(type) <= count ? kTypes[type - 1] : PAPPL_SUPPLY_TYPE_UNKNOWN;
}

// PAPPL's supply colour for a prtMarkerColorantValue; a marking supply without one is black,
// as this model prints black only.
pappl_supply_color_t supplyColor(const SnmpSupply& supply) {
    // Compared without regard to case, and both spellings of gray are listed.
    static const struct {
        const char* name;
        pappl_supply_color_t color;
    } kColors[] = {{"black", PAPPL_SUPPLY_COLOR_BLACK},     {"cyan", PAPPL_SUPPLY_COLOR_CYAN},
                   {"magenta", PAPPL_SUPPLY_COLOR_MAGENTA}, {"yellow", PAPPL_SUPPLY_COLOR_YELLOW},
                   {"gray", PAPPL_SUPPLY_COLOR_GRAY},       {"grey", PAPPL_SUPPLY_COLOR_GRAY}};
    for (const auto& known : kColors)
        if (strcasecmp(supply.colorant.c_str(), known.name) == 0) return known.color;
    const pappl_supply_type_t type = supplyType(supply.type);
    const bool marks = type == PAPPL_SUPPLY_TYPE_TONER || type == PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE;
    // Black needs both a toner type and an empty colorant. Type 21 with no colorant is black; type
    // 4 (waste toner) with none has no colour, and neither has a toner whose colorant is a name
    // not in the table.
    return marks && supply.colorant.empty() ? PAPPL_SUPPLY_COLOR_BLACK : PAPPL_SUPPLY_COLOR_NO_COLOR;
}

// Fills the caller's array from the start, in the order of the status, and returns how many
// records were written. Supplies beyond room are dropped.
int supplyRecords(const SnmpStatus& status, pappl_supply_t* supplies, int room) {
    int count = 0;
    for (const SnmpSupply& from : status.supplies) {
        if (count >= room) break;
        pappl_supply_t& to = supplies[count++];
        // The caller's array comes uninitialized, so the record is cleared before its fields are
        // set; the description then also has zeros after its text.
        std::memset(&to, 0, sizeof(to));
        std::snprintf(to.description, sizeof(to.description), "%s", from.description.c_str());
        to.color = supplyColor(from);
        // Class 4 alone is marked as not consumed; any other value, an unexpected one too, counts
        // as consumed.
        to.is_consumed = from.supplyClass != 4;
        // A negative result is kept as it is: suppliesPage hands the stored level to levelText,
        // which turns it into words instead of a percentage.
        to.level = from.percent();
        to.type = supplyType(from.type);
    }
    return count;
}

// The AppContext that setUpDriver put in the driver data's extension. It is null for a printer
// without driver data, so callers test it before use.
AppContext* appOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) == nullptr) return nullptr;
    return static_cast<AppContext*>(data.extension);
}

// Local time of the host. localtime_r writes to the caller's own tm, where localtime would share
// one between threads; if it fails, the text stays empty.
std::string timeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A supply level as words: a percentage, "Some left" or "Not known".
std::string levelText(int percent, int level) {
    // The level matters only when the percentage is negative. 45 gives "45%" and 0 gives "0%";
    // with a negative percentage, level -3 gives "Some left", and the -2 of a new printer gives
    // "Not known".
    if (percent >= 0) return std::to_string(percent) + "%";
    return level == -3 ? "Some left" : "Not known";
}

// The SNMP status page: what the agent said last, asked again when it is old. Open to every
// client that may see the printer, as PAPPL's supplies page is.
bool snmpPage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    AppContext* app = appOf(printer);
    if (app == nullptr) return false;
    const std::optional<SnmpTarget> target = snmpTargetOf(printer, *app);
    papplClientHTMLPrinterHeader(client, printer, "Printer Status", 0, nullptr, nullptr);
    // Everything below uses the target, so a printer without one gets its explanation and the
    // footer here and the page ends.
    if (!target) {
        papplClientHTMLPuts(client,
                            "          <p>The printer's status by SNMP is asked of network printers only: add the "
                            "printer on a socket:// or wakesocket:// device.</p>\n");
        papplClientHTMLPrinterFooter(client);
        return true;
    }
    // This may hold the page for up to kPageWait (3 seconds). Three results are told apart below:
    // no status yet, a status without an answer, and an answer.
    const std::optional<SnmpStatus> status = app->snmp.waitFor(papplPrinterGetID(printer), *target, kPageWait);
    // papplClientHTMLPrintf escapes the values of %s for HTML, but not the format itself, and
    // papplClientHTMLPuts sends its text as it is. Text from the printer or the settings must
    // therefore go in as a %s argument.
    papplClientHTMLPrintf(client,
                          "          <table class=\"form\">\n"
                          "            <tbody>\n"
                          "              <tr><th>SNMP agent:</th><td id=\"snmp-agent\">%s</td></tr>\n",
                          target->agent().c_str());
    if (!status) {
        papplClientHTMLPuts(client,
                            "              <tr><th>Status:</th><td id=\"snmp-problem\">Asking the printer; reload "
                            "the page in a moment.</td></tr>\n");
    } else if (!status->answered) {
        papplClientHTMLPrintf(client,
                              "              <tr><th>Status:</th><td id=\"snmp-problem\">The printer gave no "
                              "answer (%s). Check the community name and port in Device Settings.</td></tr>\n",
                              status->problem.c_str());
    } else {
        std::string alerts;
        // The separator goes before each name but the first, so two names read "one, two" and an
        // empty list leaves the text empty, shown as "None".
        for (const std::string& name : snmpErrorNames(status->errorBits)) alerts += (alerts.empty() ? "" : ", ") + name;
        papplClientHTMLPrintf(client,
                              "              <tr><th>Device:</th><td id=\"snmp-device\">%s</td></tr>\n"
                              "              <tr><th>Printer:</th><td id=\"snmp-printer\">%s</td></tr>\n"
                              "              <tr><th>Alerts:</th><td id=\"snmp-alerts\">%s</td></tr>\n",
                              snmpDeviceStatusName(status->deviceStatus), snmpPrinterStatusName(status->printerStatus),
                              alerts.empty() ? "None" : alerts.c_str());
    }
    // Outside the branches above, so the time is shown for a request that got no answer too.
    if (status)
        papplClientHTMLPrintf(client, "              <tr><th>Asked:</th><td>%s</td></tr>\n",
                              timeText(status->askedAt).c_str());
    papplClientHTMLPuts(client,
                        "            </tbody>\n"
                        "          </table>\n");
    if (status && !status->supplies.empty()) {
        papplClientHTMLPuts(client,
                            "          <h2 class=\"title\">Supplies</h2>\n"
                            "          <table class=\"list\" id=\"snmp-supplies\">\n"
                            "            <thead><tr><th>Supply</th><th>Level</th></tr></thead>\n"
                            "            <tbody>\n");
        for (const SnmpSupply& supply : status->supplies) {
            // The raw level goes along with the percentage because a negative percentage alone
            // does not say whether some is left or nothing is known.
            const std::string level = levelText(supply.percent(), supply.level);
            papplClientHTMLPrintf(client, "              <tr><td>%s</td><td>%s</td></tr>\n", supply.description.c_str(),
                                  level.c_str());
        }
        papplClientHTMLPuts(client,
                            "            </tbody>\n"
                            "          </table>\n");
    }
    papplClientHTMLPrinterFooter(client);
    return true;
}

// The device settings form: hardware address, SNMP community name and port, checked and kept
// with the printer's state. The form carries PAPPL's session token like its own forms.
bool devicePage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    AppContext* app = appOf(printer);
    // Comes before the form is read and before anything is shown, as the page itself contains the
    // community name. When authorization fails, PAPPL has already sent its own response, so
    // nothing more may be written.
    if (app == nullptr || !papplClientHTMLAuthorize(client)) return true;
    const int id = papplPrinterGetID(printer);
    std::string banner;
    // A POST is handled first and then falls through to the same page as a GET, with the outcome
    // in the banner.
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        cups_option_t* form = nullptr;
        const int numForm = papplClientGetForm(client, &form);
        // A field missing from the form becomes an empty string, so checkDeviceSettings decides
        // about it as about one left blank. The copy also outlives the form's options.
        auto field = [&](const char* name) {
            const char* value = cupsGetOption(name, numForm, form);
            return std::string(value != nullptr ? value : "");
        };
        if (numForm == 0) {
            banner = "Invalid form data.";
        } else if (!papplClientIsValidForm(client, numForm, form)) {
            banner = "Invalid form submission.";
        } else {
            // The three values are checked together and stored together: if one is refused, none
            // is saved and the banner gives the problem.
            const SettingsCheck check =
                checkDeviceSettings(field("hardware-address"), field("snmp-community"), field("snmp-port"));
            std::string error;
            if (!check.settings) {
                banner = check.problem;
            } else if (!app->settings.set(id, *check.settings, error)) {
                banner = "The settings could not be saved: " + error;
                // Logged as well as shown, unlike a refused value, since the cause lies with the
                // host and not with what the user typed.
                papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", banner.c_str());
            } else {
                banner = "Changes saved.";
            }
        }
        cupsFreeOptions(numForm, form);
    }
    // Read after the POST is handled, so the form shows what is stored: the new values after a
    // save, the old ones after a refusal.
    const DeviceSettings settings = app->settings.get(id);
    const char* uri = papplPrinterGetDeviceURI(printer);
    // 11 is the length of "wakesocket:" with its colon, so a longer scheme that starts alike does
    // not match. The result only picks the help text; the address can be saved for any device.
    const bool wakes = uri != nullptr && std::strncmp(uri, "wakesocket:", 11) == 0;

    papplClientHTMLPrinterHeader(client, printer, "Device Settings", 0, nullptr, nullptr);
    if (!banner.empty()) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", banner.c_str());
    // Writes the form tag and the session token that papplClientIsValidForm looks for on the POST,
    // which comes back to this same page. The closing form tag is in the text below.
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    // The pattern, required, length and number limits act in the browser only; checkDeviceSettings
    // checks the values again on the POST.
    papplClientHTMLPrintf(client,
                          "          <table class=\"form\">\n"
                          "            <tbody>\n"
                          "              <tr><th><label for=\"hardware-address\">Hardware address:</label></th>"
                          "<td><input type=\"text\" id=\"hardware-address\" name=\"hardware-address\" value=\"%s\" "
                          "placeholder=\"00:1b:2c:3d:4e:5f\" pattern=\"[0-9A-Fa-f:\\-]*\"><br>"
                          "<small>%s</small></td></tr>\n"
                          "              <tr><th><label for=\"snmp-community\">SNMP community:</label></th>"
                          "<td><input type=\"text\" id=\"snmp-community\" name=\"snmp-community\" value=\"%s\" "
                          "required maxlength=\"64\"></td></tr>\n"
                          "              <tr><th><label for=\"snmp-port\">SNMP port:</label></th>"
                          "<td><input type=\"number\" id=\"snmp-port\" name=\"snmp-port\" min=\"1\" max=\"65535\" "
                          "value=\"%d\"></td></tr>\n"
                          "              <tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                          "            </tbody>\n"
                          "          </table>\n"
                          "        </form>\n",
                          settings.hardwareAddress.c_str(),
                          wakes ? "Each job wakes the printer with this address (Wake-on-LAN) before it connects."
                                : "Each job wakes the printer with this address before it connects when the printer "
                                  "is on a wakesocket:// device; this one is not.",
                          settings.snmpCommunity.c_str(), settings.snmpPort);
    papplClientHTMLPrinterFooter(client);
    return true;
}

// The Supplies page in PAPPL's place: PAPPL's draws every level as a bar, one not known too,
// which only the printer's SNMP agent can give (a file device gives none).
bool suppliesPage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    AppContext* app = appOf(printer);
    if (app == nullptr) return false;
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    // Shows what PAPPL holds and asks the agent nothing: the toner from printerCreated until
    // printerStatus puts the agent's supplies in its place.
    const int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, supplies);
    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
    papplClientHTMLPuts(client,
                        "          <table class=\"list\" id=\"supplies\">\n"
                        "            <thead><tr><th>Supply</th><th>Level</th></tr></thead>\n"
                        "            <tbody>\n");
    for (int i = 0; i < count; ++i)
        papplClientHTMLPrintf(client, "              <tr><td>%s</td><td>%s</td></tr>\n", supplies[i].description,
                              levelText(supplies[i].level, supplies[i].level).c_str());
    papplClientHTMLPuts(client,
                        "            </tbody>\n"
                        "          </table>\n");
    if (!snmpTargetOf(printer, *app))
        papplClientHTMLPuts(client,
                            "          <p>Supply levels come from the printer's SNMP agent, which network printers "
                            "(socket:// and wakesocket:// devices) have; this printer's device gives none.</p>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

// Where to ask for a printer's status, or nullopt if its device is not a socket or wakesocket one
// with a host. The settings are read on each call, so a change on the Device Settings page counts
// from the next call on.
std::optional<SnmpTarget> snmpTargetOf(pappl_printer_t* printer, const AppContext& app) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (uri == nullptr) return std::nullopt;
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    // Errors are below HTTP_URI_STATUS_OK and mere warnings above it, so a URI with a warning
    // still goes on to the tests of host and scheme.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
        host[0] == '\0' || (std::strcmp(scheme, "socket") != 0 && std::strcmp(scheme, kWakeSocketScheme) != 0))
        return std::nullopt;
    const DeviceSettings settings = app.settings.get(papplPrinterGetID(printer));
    return SnmpTarget{host, settings.snmpPort, settings.snmpCommunity};
}

// Brings PAPPL's reasons and supplies in line with the agent's last answer. It takes the latest
// status instead of waiting for one as snmpPage does, so what it sets may be from an earlier
// request. Having no target or no status yet is no failure: PAPPL's values then stay as they are.
bool printerStatus(pappl_printer_t* printer) {
    AppContext* app = appOf(printer);
    if (app == nullptr) return true;
    const std::optional<SnmpTarget> target = snmpTargetOf(printer, *app);
    if (!target) return true;
    const int id = papplPrinterGetID(printer);
    app->snmp.request(id, *target);
    const std::optional<SnmpStatus> status = app->snmp.latest(id, *target);
    if (!status) return true;
    // A printer that does not answer gets no reasons, so the call below removes those of its last
    // answer instead of leaving them standing.
    const pappl_preason_t reasons =
        status->answered ? reasonsOf(status->errorBits) : pappl_preason_t{PAPPL_PREASON_NONE};
    // Adds the current reasons and removes the table's others, never the same one in both. With
    // low toner and an open door, toner-low, door-open and cover-open are added and the rest of
    // the mask, such as media-jam, is removed.
    papplPrinterSetReasons(printer, reasons, static_cast<pappl_preason_t>(snmpReasonMask() & ~reasons));
    // Without an answer, or with one that lists no supplies, the supplies PAPPL already has are
    // kept.
    if (status->answered && !status->supplies.empty()) {
        pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
        papplPrinterSetSupplies(printer, supplyRecords(*status, supplies, PAPPL_MAX_SUPPLY), supplies);
    }
    return true;
}

// Called from printerCreated. The printer itself is the callbacks' data, which each of them casts
// back to pappl_printer_t.
void addPrinterPages(pappl_printer_t* printer, AppContext& app) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    app.settings.noteDevice(papplPrinterGetID(printer), uri != nullptr ? uri : "");
    pappl_system_t* system = papplPrinterGetSystem(printer);
    char snmp[1024], device[1024], supplies[1024];
    // The paths are all made before anything is registered, so if one fails, no page or link is
    // added, the layout preview's included.
    if (papplPrinterGetPath(printer, "snmp", snmp, sizeof(snmp)) == nullptr ||
        papplPrinterGetPath(printer, "device", device, sizeof(device)) == nullptr ||
        papplPrinterGetPath(printer, "supplies", supplies, sizeof(supplies)) == nullptr)
        return;
    // Added before PAPPL adds its own pages for the printer, which then leaves this one in place.
    papplSystemAddResourceCallback(system, supplies, "text/html", suppliesPage, printer);
    papplSystemAddResourceCallback(system, snmp, "text/html", snmpPage, printer);
    papplSystemAddResourceCallback(system, device, "text/html", devicePage, printer);
    // This link is also marked as a status link; Device Settings is in the navigation only.
    papplPrinterAddLink(printer, "Printer Status", snmp, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
    papplPrinterAddLink(printer, "Device Settings", device, PAPPL_LOPTIONS_NAVIGATION);
    addLayoutPreviewPages(printer, app);
}

}  // namespace vlprinterapp
