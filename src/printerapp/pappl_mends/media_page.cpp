// SPDX-License-Identifier: Apache-2.0
// The printer's Media page in place of PAPPL 1.3.1's (see pappl_mends.hpp): every tray with the
// size and media type loaded in it, the manual (bypass) tray among them, one size and one type
// marked for each, and only the model's sizes and types taken from its form.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "printerapp/app_context.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/printer_driver.hpp"

namespace vlprinterapp {

namespace {

// The driver data's extension field is read as the AppContext whose catalog belongs to this
// printer. The pointer returned points into that context and is not the caller's to free. It is
// null when no extension is set, and mediaPage then gives up before writing anything.
const ModelCatalog* catalogOf(const pappl_pr_driver_data_t& data) {
    const auto* app = static_cast<const AppContext*>(data.extension);
    return app != nullptr ? &app->catalog : nullptr;
}

// The PPD's name of a tray or media type for people; the keyword where the PPD has none.
std::string choiceText(const std::vector<CatalogChoice>& choices, const char* ippName) {
    // A plain search in list order, so the first entry wins if two share a keyword.
    for (const CatalogChoice& choice : choices)
        if (choice.ippName == ippName) return choice.text;
    return ippName;
}

// The size's counterpart of choiceText: a size the catalog does not know is shown by its PWG name,
// so no option is left without a text.
std::string sizeText(const ModelCatalog& catalog, const char* pwgName) {
    const CatalogSize* size = catalog.sizeForPwg(pwgName);
    return size != nullptr ? size->text : pwgName;
}

// Writes text escaped for HTML.
void escaped(pappl_client_t* client, const std::string& text) {
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

// A select of the given values with exactly one of them marked: current, or the first when
// current is none of them.
void writeSelect(pappl_client_t* client, const std::string& name, const char* const* values, int count,
                 const char* current, const std::function<std::string(const char*)>& text) {
    // Starting at 0 is what marks the first value when current matches none. The loop keeps one
    // index and not a flag per value, so a value listed twice still gives a single mark, on its
    // last place.
    int marked = 0;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(values[i], current) == 0) marked = i;
    papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", name.c_str(), name.c_str());
    for (int i = 0; i < count; ++i) {
        papplClientHTMLPuts(client, i == marked ? "<option selected value=\"" : "<option value=\"");
        // The value sent back is the keyword itself, which saveForm compares with the driver's
        // lists; the text for people is only shown.
        escaped(client, values[i]);
        papplClientHTMLPuts(client, "\">");
        escaped(client, text(values[i]));
        papplClientHTMLPuts(client, "</option>");
    }
    papplClientHTMLPuts(client, "</select>");
}

// The comparison is exact, case included, and an empty list holds nothing.
bool oneOf(const char* value, const char* const* values, int count) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(values[i], value) == 0) return true;
    return false;
}

// Takes the media the form says each tray holds; the banner to show.
std::string saveForm(pappl_client_t* client, pappl_printer_t* printer, pappl_pr_driver_data_t& data,
                     const ModelCatalog& catalog) {
    cups_option_t* form = nullptr;
    const int numForm = papplClientGetForm(client, &form);
    std::string banner;
    if (numForm == 0) {
        banner = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, numForm, form)) {
        banner = "Invalid form submission.";
    } else {
        // The new media of all trays is gathered here first and handed over in one call, so a bad
        // value for a later tray leaves the earlier ones unchanged too.
        pappl_media_col_t ready[PAPPL_MAX_SOURCE];
        for (int i = 0; i < data.num_source; ++i) {
            // Each tray starts from what it holds now, so one the form does not mention keeps its
            // media.
            ready[i] = data.media_ready[i];
            const std::string prefix = "ready" + std::to_string(i);
            const char* size = cupsGetOption((prefix + "-size").c_str(), numForm, form);
            const char* type = cupsGetOption((prefix + "-type").c_str(), numForm, form);
            if (size == nullptr && type == nullptr) continue;
            const CatalogSize* known = size != nullptr ? catalog.sizeForPwg(size) : nullptr;
            // A size must be both in the catalog, which mediaCol needs, and in the driver's own
            // list. A field that is absent is no error: with only ready1-type sent, the second
            // tray keeps its size and changes its type.
            if ((size != nullptr && (known == nullptr || !oneOf(size, data.media, data.num_media))) ||
                (type != nullptr && !oneOf(type, data.type, data.num_type))) {
                banner = "The form names a size or media type this printer does not have.";
                break;
            }
            const CatalogSize* loaded = known != nullptr ? known : catalog.sizeForPwg(ready[i].size_name);
            // Reached when the form gives no size and the tray's present one is not in the
            // catalog, such as an empty name. front() needs a catalog with at least one size,
            // which mediaPage checks before it calls here.
            if (loaded == nullptr) loaded = &catalog.sizes.front();
            ready[i] = mediaCol(*loaded, data.source[i], type != nullptr ? type : ready[i].type);
        }
        // After a refusal the loop has stopped early and the rest of ready is unset, so the array
        // may be passed on only while banner is empty.
        if (banner.empty())
            banner = papplPrinterSetReadyMedia(printer, data.num_source, ready) ? "Changes saved."
                                                                                : "The changes could not be saved.";
    }
    // size and type point into the form's options, so these are freed only once every tray is
    // done; all branches come through here.
    cupsFreeOptions(numForm, form);
    return banner;
}

// The Media page: a form of each tray's size and media type.
bool mediaPage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    if (!papplClientHTMLAuthorize(client)) return true;
    pappl_pr_driver_data_t driver;
    if (papplPrinterGetDriverData(printer, &driver) == nullptr) return false;
    const ModelCatalog* catalog = catalogOf(driver);
    if (catalog == nullptr || catalog->sizes.empty()) return false;
    std::string banner;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        banner = saveForm(client, printer, driver, *catalog);
        // saveForm changes the printer and not this copy, so the data is read again for the
        // selects below to show what was just saved.
        papplPrinterGetDriverData(printer, &driver);
    }
    papplClientHTMLPrinterHeader(client, printer, "Media", 0, nullptr, nullptr);
    if (!banner.empty()) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", banner.c_str());
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client,
                        "          <table class=\"form\">\n"
                        "            <tbody>\n");
    for (int i = 0; i < driver.num_source; ++i) {
        // These names must stay the same as those saveForm looks up: both count trays by their
        // index in driver.source, so the third tray sends ready2-size and ready2-type.
        const std::string prefix = "ready" + std::to_string(i);
        papplClientHTMLPuts(client, "              <tr><th>");
        escaped(client, choiceText(catalog->trays, driver.source[i]));
        papplClientHTMLPuts(client, ":</th><td>");
        writeSelect(client, prefix + "-size", driver.media, driver.num_media, driver.media_ready[i].size_name,
                    [&](const char* name) { return sizeText(*catalog, name); });
        papplClientHTMLPuts(client, " ");
        writeSelect(client, prefix + "-type", driver.type, driver.num_type, driver.media_ready[i].type,
                    [&](const char* name) { return choiceText(catalog->mediaTypes, name); });
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client,
                        "              <tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                        "            </tbody>\n"
                        "          </table>\n"
                        "        </form>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

// The printer itself is the callback's data, so it has to live as long as the resource does. If
// its path cannot be built, no page is added.
void addMediaPage(pappl_printer_t* printer) {
    char path[1024];
    if (papplPrinterGetPath(printer, "media", path, sizeof(path)) == nullptr) return;
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", mediaPage, printer);
}

}  // namespace vlprinterapp
