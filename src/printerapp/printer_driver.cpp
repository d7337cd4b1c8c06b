// SPDX-License-Identifier: Apache-2.0
#include "printerapp/printer_driver.hpp"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "printerapp/app_context.hpp"
#include "printerapp/finishing_templates.hpp"
#include "printerapp/ipp_ticket.hpp"
#include "printerapp/job_processing.hpp"
#include "printerapp/page_overrides.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/printer_pages.hpp"
#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

namespace {

// Hundredths of millimetres for PostScript points.
int hundredthsMm(double points) {
    // An inch is 72 points or 2540 hundredths of a millimetre. Adding 0.5 before the cut rounds
    // sizes and margins, which are not negative, to the nearest whole: 595 points are 20990.28 and
    // give 20990, 12 points are 423.33 and give 423.
    return static_cast<int>(points * 2540.0 / 72.0 + 0.5);
}

// Text too long for the field is cut to size - 1 characters and still ends in a null. The text
// goes in as an argument, so percent signs in it are not read as a format.
void copyText(char* to, size_t size, const std::string& from) {
    std::snprintf(to, size, "%s", from.c_str());
}

}  // namespace

// PAPPL's media record of one of the model's sizes, from a tray, of a media type.
pappl_media_col_t mediaCol(const CatalogSize& size, const std::string& source, const std::string& type) {
    pappl_media_col_t col;
    // Must come before the fields are set; those not set below stay zero.
    std::memset(&col, 0, sizeof(col));
    col.size_width = hundredthsMm(size.width);
    col.size_length = hundredthsMm(size.length);
    col.left_margin = hundredthsMm(size.left);
    col.bottom_margin = hundredthsMm(size.bottom);
    col.right_margin = hundredthsMm(size.right);
    col.top_margin = hundredthsMm(size.top);
    copyText(col.size_name, sizeof(col.size_name), size.pwgName);
    copyText(col.source, sizeof(col.source), source);
    copyText(col.type, sizeof(col.type), type);
    return col;
}

namespace {

// Adds one attribute with all the values. The pointer list borrows the strings just for the call:
// with the plain keyword tag libcups stores copies, so callers may pass temporary lists.
void addKeywords(ipp_t* attrs, const std::string& name, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    for (const std::string& value : values) pointers.push_back(value.c_str());
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(), static_cast<int>(pointers.size()), nullptr,
                  pointers.data());
}

// A keyword vendor attribute: its supported values and its default.
void addVendorKeyword(ipp_t* attrs, const char* name, const std::vector<std::string>& values) {
    // The first value becomes the default, so the order of a list matters and it must not be
    // empty. That holds for the tray lists too, because loadModelCatalog refuses a model without
    // trays; their default is the first tray of the PPD.
    addKeywords(attrs, std::string(name) + "-supported", values);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(name) + "-default").c_str(), nullptr,
                 values.front().c_str());
}

// Announces the switch as supported and off by default.
void addVendorBoolean(ipp_t* attrs, const char* name) {
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(name) + "-supported").c_str(), 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(name) + "-default").c_str(), 0);
}

// A cover collection default: no cover.
void addCoverDefault(ipp_t* attrs, const char* name) {
    ipp_t* cover = ippNew();
    ippAddString(cover, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "cover-type", nullptr, "no-cover");
    ippAddCollection(attrs, IPP_TAG_PRINTER, name, cover);
    // ippAddCollection keeps its own reference to the collection, so this gives up only the one
    // from ippNew.
    ippDelete(cover);
}

// The attributes PAPPL does not make itself: the job attributes it keeps unchecked, the vendor
// attributes, and what the IPP Everywhere tests ask of every printer.
ipp_t* driverAttributes(const AppContext& app) {
    ipp_t* attrs = ippNew();
    std::vector<std::string> trays;
    for (const CatalogChoice& tray : app.catalog.trays) trays.push_back(tray.ippName);

    const int numberUp[] = {1, 2, 4, 6, 9, 16};
    ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-supported", 6, numberUp);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-default", 1);
    addKeywords(attrs, "presentation-direction-number-up-supported",
                {"toright-tobottom", "toleft-tobottom", "tobottom-toright", "tobottom-toleft", "toright-totop",
                 "toleft-totop", "totop-toright", "totop-toleft"});
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "presentation-direction-number-up-default", nullptr,
                 "toright-tobottom");
    addKeywords(attrs, "cover-front-supported", {"cover-type", "media-col"});
    addKeywords(attrs, "cover-back-supported", {"cover-type", "media-col"});
    addKeywords(attrs, "cover-type-supported", {"no-cover", "print-none", "print-front", "print-both"});
    addCoverDefault(attrs, "cover-front-default");
    addCoverDefault(attrs, "cover-back-default");
    addFinishingTemplateAttributes(attrs);
    addKeywords(attrs, "imposition-template-supported", {"none", "booklet"});
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "imposition-template-default", nullptr, "none");
    // Page overrides: tray, media type and sides for some pages (page_overrides.hpp).
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported",
                  static_cast<int>(std::size(kOverridesSupported)), nullptr, kOverridesSupported);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");

    // Secure print takes job-password as the PIN typed on the printer's panel: 4 to 8 digits,
    // in the clear (the panel compares digits, not a hash). CUPS's driverless queues send it
    // only to a printer that lists these.
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported", 8);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-encryption-supported", nullptr, "none");
    ippAddRange(attrs, IPP_TAG_PRINTER, "job-password-length-supported", 4, 8);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-repertoire-supported", nullptr,
                 "iana_us-ascii_digits");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-repertoire-configured", nullptr,
                 "iana_us-ascii_digits");

    for (const VendorOption& option : vendorOptions()) {
        const std::string name(option.name);
        if (option.syntax == VendorSyntax::Keyword) {
            std::vector<std::string> values;
            for (const VendorChoice& choice : option.choices) values.emplace_back(choice.ipp);
            addVendorKeyword(attrs, name.c_str(), values);
        } else if (option.syntax == VendorSyntax::TrayKeyword) {
            addVendorKeyword(attrs, name.c_str(), trays);
        } else if (option.syntax == VendorSyntax::Boolean) {
            addVendorBoolean(attrs, name.c_str());
        }
    }
    return attrs;
}

// Identify-Printer: the printer has no panel message to show from here; the request is logged.
void identifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t /*actions*/, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message != nullptr ? message : "");
}

}  // namespace

bool setUpDriver(pappl_system_t* system, const char* driverName, const char* /*deviceUri*/, const char* /*deviceId*/,
                 pappl_pr_driver_data_t* d, ipp_t** driverAttrs, void* data) {
    auto* app = static_cast<AppContext*>(data);
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No driver named '%s'.", driverName != nullptr ? driverName : "");
        return false;
    }
    const ModelCatalog& catalog = app->catalog;
    d->extension = app;
    d->printfile_cb = printPostScriptJob;
    d->rstartjob_cb = rasterStartJob;
    d->rstartpage_cb = rasterStartPage;
    d->rwriteline_cb = rasterWriteLine;
    d->rendpage_cb = rasterEndPage;
    d->rendjob_cb = rasterEndJob;
    d->identify_cb = identifyPrinter;
    d->status_cb = printerStatus;
    d->format = "application/postscript";
    copyText(d->make_and_model, sizeof(d->make_and_model), catalog.makeAndModel);
    d->ppm = 40;
    d->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE;
    d->has_supplies = true;
    d->orient_default = IPP_ORIENT_PORTRAIT;
    d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
    d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    d->content_default = PAPPL_CONTENT_AUTO;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    d->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->duplex = PAPPL_DUPLEX_NORMAL;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    d->finishings = PAPPL_FINISHINGS_NONE;
    // The one resolution of the PPD (it has no resolution or quality option): raster pages come
    // at it, and a client asks for no other.
    d->num_resolution = 1;
    d->x_resolution[0] = d->x_default = catalog.xResolution;
    d->y_resolution[0] = d->y_default = catalog.yResolution;
    d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    const CatalogSize* defaultSize = catalog.sizeForPpd(catalog.defaultSize);
    if (defaultSize == nullptr) defaultSize = &catalog.sizes.front();
    d->left_right = hundredthsMm(defaultSize->left);
    d->bottom_top = hundredthsMm(defaultSize->bottom);
    d->num_media = 0;
    for (const CatalogSize& size : catalog.sizes)
        if (d->num_media < PAPPL_MAX_MEDIA) d->media[d->num_media++] = size.pwgName.c_str();

    std::string defaultType = "stationery";
    for (const CatalogChoice& type : catalog.mediaTypes) {
        if (d->num_type < PAPPL_MAX_TYPE) d->type[d->num_type++] = type.ippName.c_str();
        if (type.ppdName == catalog.defaultType) defaultType = type.ippName;
    }
    // The trays paper is loaded in, each with what the Media page says it holds. "auto" is the
    // printer's own choice among them, not a tray: PAPPL lists it in media-source-supported itself.
    std::string defaultSource = "auto";
    for (const CatalogChoice& tray : catalog.trays) {
        if (tray.ppdName == catalog.defaultTray) defaultSource = tray.ippName;
        if (d->num_source >= PAPPL_MAX_SOURCE || tray.ippName == "auto") continue;
        d->media_ready[d->num_source] = mediaCol(*defaultSize, tray.ippName, defaultType);
        d->source[d->num_source++] = tray.ippName.c_str();
    }
    d->media_default = mediaCol(*defaultSize, defaultSource, defaultType);

    d->num_vendor = 0;
    // The names stay put: the table's are string literals.
    for (const VendorOption& option : vendorOptions())
        if (d->num_vendor < PAPPL_MAX_VENDOR) d->vendor[d->num_vendor++] = option.name.data();
    // number-up too, whose values driverAttributes gives: so PAPPL keeps its default (the
    // Printing Defaults page, Set-Printer-Attributes, the state file).
    if (d->num_vendor < PAPPL_MAX_VENDOR) d->vendor[d->num_vendor++] = kVendorNumberUp;
    if (d->num_vendor < PAPPL_MAX_VENDOR) d->vendor[d->num_vendor++] = kVendorNumberUpDirection;
    *driverAttrs = driverAttributes(*app);
    return true;
}

void alignReadyMedia(pappl_printer_t* printer, void* /*data*/) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) == nullptr || data.extension == nullptr) return;
    const ModelCatalog& catalog = static_cast<const AppContext*>(data.extension)->catalog;
    const CatalogSize* defaultSize = catalog.sizeForPpd(catalog.defaultSize);
    if (defaultSize == nullptr) defaultSize = &catalog.sizes.front();
    pappl_media_col_t aligned[PAPPL_MAX_SOURCE];
    bool moved = false;
    for (int i = 0; i < data.num_source; ++i) {
        int found = -1;
        for (int j = 0; j < PAPPL_MAX_SOURCE && found < 0; ++j)
            if (std::strcmp(data.media_ready[j].source, data.source[i]) == 0) found = j;
        aligned[i] =
            found >= 0 ? data.media_ready[found] : mediaCol(*defaultSize, data.source[i], data.media_default.type);
        moved = moved || found != i;
    }
    if (moved) papplPrinterSetReadyMedia(printer, data.num_source, aligned);
}

std::vector<std::string> vendorAttributeNames() {
    std::vector<std::string> names;
    for (const VendorOption& option : vendorOptions()) names.emplace_back(option.name);
    names.emplace_back(kVendorNumberUp);
    names.emplace_back(kVendorNumberUpDirection);
    return names;
}

// A new printer has the model's toner with its level not known (the Printer MIB's -2) until its
// SNMP agent gives the supplies and their levels (printerStatus): IPP Everywhere asks every
// printer for printer-supply, and a level nobody measured (a file device has none to give)
// would be made up.
void printerCreated(pappl_printer_t* printer, void* data) {
    pappl_supply_t toner;
    std::memset(&toner, 0, sizeof(toner));
    toner.color = PAPPL_SUPPLY_COLOR_BLACK;
    copyText(toner.description, sizeof(toner.description), "Black Toner");
    toner.is_consumed = true;
    toner.level = kSupplyLevelUnknown;
    toner.type = PAPPL_SUPPLY_TYPE_TONER;
    papplPrinterSetSupplies(printer, 1, &toner);
    addPrinterPages(printer, *static_cast<AppContext*>(data));
    addMediaPage(printer);
}

}  // namespace vlprinterapp
