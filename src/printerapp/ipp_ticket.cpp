// SPDX-License-Identifier: Apache-2.0
#include "printerapp/ipp_ticket.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "printerapp/finishing_templates.hpp"
#include "printerapp/page_overrides.hpp"
#include "printerapp/secure_intake.hpp"
#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

namespace {

constexpr int kFinishingsBookletMaker = 13;

// The vendor options of a job: its own values, else the printer's defaults. PAPPL 1.3.1 looks
// for the defaults among the job's attributes, where they never are, so they are read from the
// printer's driver attributes here.
class VendorOptions {
public:
    // The options are only borrowed and must outlive this object. The driver attributes are a copy
    // made for the caller, which is why the destructor deletes them and copying is forbidden.
    VendorOptions(pappl_job_t* job, const pappl_pr_options_t* options)
        : options_(options), defaults_(papplPrinterGetDriverAttributes(papplJobGetPrinter(job))) {}
    ~VendorOptions() { ippDelete(defaults_); }
    VendorOptions(const VendorOptions&) = delete;
    VendorOptions& operator=(const VendorOptions&) = delete;

    // The value; empty when neither the job nor the printer has one.
    std::string value(const char* name) const {
        // A value of the job's own wins even when it is an empty string.
        if (const char* own = cupsGetOption(name, options_->num_vendor, options_->vendor)) return own;
        // The default of an option "x" is the attribute "x-default", accepted with any value type.
        ipp_attribute_t* fallback = ippFindAttribute(defaults_, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
        if (fallback == nullptr) return {};
        // Turns a value of any type into text, a boolean into "true" or "false"; text beyond 1023
        // bytes is cut off.
        char text[1024];
        ippAttributeString(fallback, text, sizeof(text));
        return text;
    }
    bool on(const char* name) const {
        // A boolean attribute arrives as "true", while an option may also say "on". Anything else,
        // a missing value included, is off.
        const std::string text = value(name);
        return text == "true" || text == "on";
    }

private:
    const pappl_pr_options_t* options_;
    ipp_t* defaults_;
};

// A keyword or name value of a job attribute; empty when the job does not have it.
std::string jobString(pappl_job_t* job, const char* name) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, name);
    if (attr == nullptr) return {};
    // Gives null for a value that is not a string, such as an integer, so a wrong type reads like
    // a missing attribute. Only the first value is looked at.
    const char* value = ippGetString(attr, 0, nullptr);
    return value != nullptr ? value : "";
}

// A member of the job's media-col (media-source, media-type) as the job itself gives it, else
// the job attribute of that name; empty when the job names none. PAPPL's print options fill in
// the printer's defaults, so they cannot tell.
std::string namedMedia(pappl_job_t* job, const char* member) {
    if (ipp_attribute_t* col = papplJobGetAttribute(job, "media-col")) {
        const char* value = ippGetString(ippFindAttribute(ippGetCollection(col, 0), member, IPP_TAG_ZERO), 0, nullptr);
        if (value != nullptr) return value;
    }
    return jobString(job, member);
}

// The job's tray and media type: the tray it names, else the default's; the media type it
// names, else the one the Media page says is loaded in that tray, else the default's.
void readTrayAndType(pappl_job_t* job, JobTicket& ticket) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(papplJobGetPrinter(job), &data) == nullptr) return;
    ticket.mediaSource = namedMedia(job, "media-source");
    if (ticket.mediaSource.empty()) ticket.mediaSource = data.media_default.source;
    ticket.mediaType = namedMedia(job, "media-type");
    if (!ticket.mediaType.empty()) return;
    ticket.mediaType = data.media_default.type;
    for (int i = 0; i < data.num_source; ++i)
        if (ticket.mediaSource == data.source[i] && data.media_ready[i].type[0] != '\0')
            ticket.mediaType = data.media_ready[i].type;
}

std::string sidesKeyword(pappl_sides_t sides) {
    if (sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) return "two-sided-long-edge";
    if (sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) return "two-sided-short-edge";
    return "one-sided";
}

// A cover from the IPP collection ("cover-front" or "cover-back"): its type and tray, which take
// the place of the vendor options' (a cover-type it lacks is print-none).
CoverRequest readCover(ipp_attribute_t* attr, const char* standard, std::string& error) {
    CoverRequest cover;
    ipp_t* collection = ippGetCollection(attr, 0);
    if (collection == nullptr) {
        error = std::string(standard) + " is not a collection";
        return cover;
    }
    const char* type = ippGetString(ippFindAttribute(collection, "cover-type", IPP_TAG_KEYWORD), 0, nullptr);
    cover.type = type != nullptr ? type : "print-none";
    ipp_t* media = ippGetCollection(ippFindAttribute(collection, "media-col", IPP_TAG_BEGIN_COLLECTION), 0);
    if (media != nullptr) {
        const char* source = ippGetString(ippFindAttribute(media, "media-source", IPP_TAG_ZERO), 0, nullptr);
        if (source != nullptr) cover.source = source;
    }
    return cover;
}

// The values of the table's vendor options, each into its field of the ticket.
void readVendorOptions(const VendorOptions& vendor, JobTicket& ticket) {
    for (const VendorOption& option : vendorOptions()) {
        const std::string name(option.name);
        if (option.syntax == VendorSyntax::Boolean) {
            option.flag(ticket) = vendor.on(name.c_str());
        } else if (std::string value = vendor.value(name.c_str()); !value.empty()) {
            option.text(ticket) = std::move(value);
        }
    }
}

// finishings booklet-maker, or imposition-template booklet.
bool asksForBooklet(pappl_job_t* job) {
    if (ipp_attribute_t* finishings = papplJobGetAttribute(job, "finishings")) {
        for (int i = 0; i < ippGetCount(finishings); ++i)
            if (ippGetInteger(finishings, i) == kFinishingsBookletMaker) return true;
    }
    return jobString(job, "imposition-template") == "booklet";
}

// The finishing templates of finishings-col, applied to the ticket over the vendor options.
void readFinishingTemplates(pappl_job_t* job, JobTicket& ticket, std::string& error) {
    ipp_attribute_t* cols = papplJobGetAttribute(job, "finishings-col");
    for (int i = 0; cols != nullptr && i < ippGetCount(cols); ++i) {
        ipp_t* col = ippGetCollection(cols, i);
        const char* name = ippGetString(ippFindAttribute(col, "finishing-template", IPP_TAG_ZERO), 0, nullptr);
        if (name != nullptr && !applyFinishingTemplate(name, ticket))
            error = std::string("finishing-template \"") + name + "\" is not supported";
    }
}

}  // namespace

JobTicket readJobTicket(pappl_job_t* job, const pappl_pr_options_t* options, AppContext& app, std::string& error) {
    JobTicket ticket;
    const VendorOptions vendor(job, options);
    ticket.copies = options->copies;
    ticket.collate = jobString(job, "multiple-document-handling") != "separate-documents-uncollated-copies";
    ticket.sides = sidesKeyword(options->sides);
    if (const CatalogSize* size = app.catalog.sizeForPwg(options->media.size_name)) {
        ticket.mediaSize = size->ppdName;
    } else if (options->media.size_name[0] != '\0') {
        error = std::string("media \"") + options->media.size_name + "\" is not a page size of this printer";
    }
    readTrayAndType(job, ticket);
    if (options->orientation_requested >= IPP_ORIENT_PORTRAIT &&
        options->orientation_requested <= IPP_ORIENT_REVERSE_PORTRAIT)
        ticket.orientation = static_cast<int>(options->orientation_requested);

    if (ipp_attribute_t* numberUp = papplJobGetAttribute(job, "number-up")) {
        if (ippGetValueTag(numberUp) != IPP_TAG_INTEGER) error = "number-up is not an integer";
        ticket.numberUp = ippGetInteger(numberUp, 0);
    } else if (const std::string fallback = vendor.value(kVendorNumberUp); !fallback.empty()) {
        ticket.numberUp = std::atoi(fallback.c_str());
    }
    // The job's own, else the printer's default.
    ticket.numberUpDirection = vendor.value(kVendorNumberUpDirection);
    if (ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges")) {
        if (ippGetCount(ranges) != 1 || ippGetValueTag(ranges) != IPP_TAG_RANGE) {
            error = "page-ranges must be one range";
        } else {
            int last = 0;
            ticket.firstPage = ippGetRange(ranges, 0, &last);
            ticket.lastPage = last;
        }
    }

    readVendorOptions(vendor, ticket);
    ticket.bookletMaker = asksForBooklet(job);
    readFinishingTemplates(job, ticket, error);
    if (ipp_attribute_t* cover = papplJobGetAttribute(job, "cover-front"))
        ticket.frontCover = readCover(cover, "cover-front", error);
    if (ipp_attribute_t* cover = papplJobGetAttribute(job, "cover-back"))
        ticket.backCover = readCover(cover, "cover-back", error);

    // The PIN is the job's own, kept in memory when its request came, never a job attribute or a
    // printer default. A job marked as asking for one whose PIN is gone (a server restart) is
    // not printed, nor is one that carries a PIN or token among its attributes (a request the
    // server did not see, or a job from an older version's state).
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    if (std::optional<std::string> pin = app.securePins.take(printerId, papplJobGetID(job)))
        ticket.pin = *pin;
    else if (papplJobGetAttribute(job, kSecurePrintMark) != nullptr)
        error = "the secure print PIN of this job is no longer known (the server restarted), so it is not printed";
    if (papplJobGetAttribute(job, kVendorSecurePin) != nullptr ||
        papplJobGetAttribute(job, kFormerSecureToken) != nullptr)
        error = "the job carries a secure print PIN among its attributes, where no PIN is kept, so it is not printed";
    if (app.securePins.takeUnchecked(printerId, papplJobGetID(job)))
        error =
            "the job came through a local socket that loses a job-password, so it is not printed; send it to "
            "the printer's IPP address or through the program's subcommands";
    if (ipp_attribute_t* overrides = papplJobGetAttribute(job, "overrides")) {
        OverrideChoices choices = overrideChoicesOf(papplJobGetPrinter(job));
        if (options->media.size_name[0] != '\0') choices.mediaSize = options->media.size_name;
        std::string why;
        ticket.pageOverrides = readPageOverrides(overrides, choices, why);
        takeLoadedMediaTypes(papplJobGetPrinter(job), ticket.pageOverrides);
        if (!why.empty()) error = why;
    }
    if (const char* name = papplJobGetName(job)) ticket.jobName = name;
    if (const char* user = papplJobGetUsername(job)) ticket.userName = user;
    return ticket;
}

}  // namespace vlprinterapp
