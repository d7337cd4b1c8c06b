#include "printerapp/ipp_ticket.hpp"

#include <cstring>

namespace vlprinterapp {

namespace {

constexpr int kFinishingsBookletMaker = 13;

// A vendor option of the job (its own value, else the printer's default); empty when neither.
std::string vendorValue(const pappl_pr_options_t* options, const char* name) {
    const char* value = cupsGetOption(name, options->num_vendor, options->vendor);
    return value != nullptr ? value : "";
}

bool vendorSwitch(const pappl_pr_options_t* options, const char* name) {
    const std::string value = vendorValue(options, name);
    return value == "true" || value == "on";
}

// A keyword or name value of a job attribute; empty when the job does not have it.
std::string jobString(pappl_job_t* job, const char* name) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, name);
    if (attr == nullptr) return {};
    const char* value = ippGetString(attr, 0, nullptr);
    return value != nullptr ? value : "";
}

std::string sidesKeyword(pappl_sides_t sides) {
    if (sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) return "two-sided-long-edge";
    if (sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) return "two-sided-short-edge";
    return "one-sided";
}

// A cover from the IPP collection ("cover-front" or "cover-back"), else from the vendor
// attributes.
CoverRequest readCover(pappl_job_t* job, const pappl_pr_options_t* options, const char* standard,
                       const char* vendorType, const char* vendorSource, std::string& error) {
    CoverRequest cover;
    ipp_attribute_t* attr = papplJobGetAttribute(job, standard);
    if (attr != nullptr) {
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
    const std::string type = vendorValue(options, vendorType);
    if (!type.empty()) cover.type = type;
    cover.source = vendorValue(options, vendorSource);
    return cover;
}

// finishings booklet-maker (as an enum or a finishings-col template) or imposition-template
// booklet.
bool asksForBooklet(pappl_job_t* job) {
    if (ipp_attribute_t* finishings = papplJobGetAttribute(job, "finishings")) {
        for (int i = 0; i < ippGetCount(finishings); ++i)
            if (ippGetInteger(finishings, i) == kFinishingsBookletMaker) return true;
    }
    if (ipp_attribute_t* cols = papplJobGetAttribute(job, "finishings-col")) {
        for (int i = 0; i < ippGetCount(cols); ++i) {
            ipp_t* col = ippGetCollection(cols, i);
            const char* name = ippGetString(ippFindAttribute(col, "finishing-template", IPP_TAG_ZERO), 0, nullptr);
            if (name != nullptr && std::strcmp(name, "booklet-maker") == 0) return true;
        }
    }
    return jobString(job, "imposition-template") == "booklet";
}

}  // namespace

JobTicket readJobTicket(pappl_job_t* job, const pappl_pr_options_t* options, AppContext& app, std::string& error) {
    JobTicket ticket;
    ticket.copies = options->copies;
    ticket.collate = jobString(job, "multiple-document-handling") != "separate-documents-uncollated-copies";
    ticket.sides = sidesKeyword(options->sides);
    if (const CatalogSize* size = app.catalog.sizeForPwg(options->media.size_name)) {
        ticket.mediaSize = size->ppdName;
    } else if (options->media.size_name[0] != '\0') {
        error = std::string("media \"") + options->media.size_name + "\" is not a page size of this printer";
    }
    ticket.mediaSource = options->media.source;
    ticket.mediaType = options->media.type;
    if (options->orientation_requested >= IPP_ORIENT_PORTRAIT &&
        options->orientation_requested <= IPP_ORIENT_REVERSE_PORTRAIT)
        ticket.orientation = static_cast<int>(options->orientation_requested);

    if (ipp_attribute_t* numberUp = papplJobGetAttribute(job, "number-up")) {
        if (ippGetValueTag(numberUp) != IPP_TAG_INTEGER) error = "number-up is not an integer";
        ticket.numberUp = ippGetInteger(numberUp, 0);
    }
    ticket.numberUpDirection = jobString(job, "presentation-direction-number-up");
    ticket.pageBorder = vendorValue(options, kVendorPageBorder);
    if (ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges")) {
        if (ippGetCount(ranges) != 1 || ippGetValueTag(ranges) != IPP_TAG_RANGE) {
            error = "page-ranges must be one range";
        } else {
            int last = 0;
            ticket.firstPage = ippGetRange(ranges, 0, &last);
            ticket.lastPage = last;
        }
    }

    ticket.frontCover = readCover(job, options, "cover-front", kVendorCoverFront, kVendorCoverFrontSource, error);
    ticket.backCover = readCover(job, options, "cover-back", kVendorCoverBack, kVendorCoverBackSource, error);
    ticket.booklet = vendorValue(options, kVendorBooklet);
    ticket.bookletMaker = asksForBooklet(job);
    ticket.poster = vendorValue(options, kVendorPoster);
    ticket.posterFrame = vendorSwitch(options, kVendorPosterFrame);
    ticket.interleave = vendorValue(options, kVendorInterleave);
    ticket.interleaveSource = vendorValue(options, kVendorInterleaveSource);
    ticket.rotate180 = vendorSwitch(options, kVendorRotate180);
    ticket.offset = vendorSwitch(options, kVendorOffset);
    ticket.outputMethod = vendorValue(options, kVendorOutputMethod);
    ticket.email = vendorValue(options, kVendorEmail);

    // The PIN is the job's own: from job-password (through the token) or the vendor attribute
    // the job carries, never a printer default.
    const std::string token = jobString(job, kSecureTokenAttribute);
    if (!token.empty()) {
        std::optional<std::string> pin = app.securePins.take(token);
        if (pin)
            ticket.pin = *pin;
        else
            error = "the secure print PIN of this job is no longer known (the server restarted), so it is not printed";
    } else {
        ticket.pin = jobString(job, kVendorSecurePin);
    }
    if (const char* name = papplJobGetName(job)) ticket.jobName = name;
    if (const char* user = papplJobGetUsername(job)) ticket.userName = user;
    return ticket;
}

}  // namespace vlprinterapp
