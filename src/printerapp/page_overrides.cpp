// SPDX-License-Identifier: Apache-2.0
#include "printerapp/page_overrides.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>

namespace vlprinterapp {

namespace {

// Turns an IPP "overrides" attribute into a sorted list of page-range rules, or refuses it whole
// with a message. readPageOverrides drives the work: each collection goes through readOverride,
// which hands a media-col to readMediaCol, and the settings found are copied onto one rule per
// page range. The trays, types and size they are checked against come from the driver data through
// overrideChoicesOf. The error string passed down by reference stops the member loops at the first
// problem, so it must be empty on entry. takeLoadedMediaTypes works on finished rules and fills in
// only media types left empty.
constexpr int kMaxOverrides = 32;
constexpr int kMaxRanges = 32;
// The rules the filter takes at most, all overrides together.
constexpr size_t kMaxRules = 64;

// A null value, which is what callers pass for anything but a single string, counts as not
// offered. Callers can therefore store the value once this returns true.
bool oneOf(const std::vector<std::string>& values, const char* value) {
    return value != nullptr && std::find(values.begin(), values.end(), value) != values.end();
}

bool isString(ipp_attribute_t* attr) {
    const ipp_tag_t tag = ippGetValueTag(attr);
    return tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG;
}

// Whether a PWG size name or size collection is the job's size.
bool isJobSize(const pwg_media_t* size, const OverrideChoices& choices) {
    // Sizes are compared by width and length, not by name. A name that CUPS cannot resolve, on
    // either side, counts as a different size.
    const pwg_media_t* job = pwgMediaForPWG(choices.mediaSize.c_str());
    return size != nullptr && job != nullptr && size->width == job->width && size->length == job->length;
}

// The ranges of a "pages" or "document-numbers" member: 1 to 32 ranges of numbers from 1.
bool readRanges(ipp_attribute_t* attr, std::vector<std::pair<int, int>>& ranges) {
    const int count = ippGetCount(attr);
    // A page sent as a plain integer is refused: page 3 has to arrive as the range 3-3.
    if (ippGetValueTag(attr) != IPP_TAG_RANGE || count < 1 || count > kMaxRanges) return false;
    for (int i = 0; i < count; ++i) {
        int upper = 0;
        const int lower = ippGetRange(attr, i, &upper);
        // Both ends are inclusive, so 4-4 is one page, while 0-2 and 5-3 are refused.
        if (lower < 1 || upper < lower) return false;
        ranges.emplace_back(lower, upper);
    }
    return true;
}

// Reads the media-col of an override into rule; error says what is wrong.
void readMediaCol(ipp_t* col, const OverrideChoices& choices, PageOverrideRequest& rule, std::string& error) {
    for (ipp_attribute_t* member = ippFirstAttribute(col); member != nullptr && error.empty();
         member = ippNextAttribute(col)) {
        const char* name = ippGetName(member);
        if (name == nullptr) continue;
        // Stays null for a list of values or a value of another type, so a media-source naming two
        // trays is refused below like an unknown tray.
        const char* value = isString(member) && ippGetCount(member) == 1 ? ippGetString(member, 0, nullptr) : nullptr;
        if (std::strcmp(name, "media-source") == 0) {
            if (!oneOf(choices.sources, value))
                error = "overrides media-source is not a tray of this printer";
            else
                rule.mediaSource = value;
        } else if (std::strcmp(name, "media-type") == 0) {
            if (!oneOf(choices.types, value))
                error = "overrides media-type is not a media type of this printer";
            else
                rule.mediaType = value;
        } else if (std::strcmp(name, "media-size-name") == 0) {
            // A matching size is accepted but not stored, because the rule has nothing to change
            // for it.
            if (value == nullptr || !isJobSize(pwgMediaForPWG(value), choices))
                error = "overrides can change the tray, media type and sides, not the page size";
        } else if (std::strcmp(name, "media-size") == 0) {
            // A member of another type leaves size null; the two lookups then yield 0 and the
            // check below refuses it.
            ipp_t* size = ippGetValueTag(member) == IPP_TAG_BEGIN_COLLECTION ? ippGetCollection(member, 0) : nullptr;
            const int x = ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
            const int y = ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
            // Dimensions are in hundredths of a millimetre, the unit of pwg_media_t: A4 is 21000
            // by 29700.
            if (size == nullptr || x <= 0 || y <= 0 || !isJobSize(pwgMediaForSize(x, y), choices))
                error = "overrides can change the tray, media type and sides, not the page size";
        } else {
            error = std::string("overrides media-col member ") + name + " is not supported";
        }
    }
}

// Reads one override collection; applies says whether it names the job's document.
PageOverrideRequest readOverride(ipp_t* col, const OverrideChoices& choices, std::vector<std::pair<int, int>>& pages,
                                 bool& applies, std::string& error) {
    // Only the settings are filled in here; readPageOverrides sets first and last for each range.
    PageOverrideRequest rule;
    // Holds for an override that names no document at all.
    applies = true;
    bool hasPages = false;
    for (ipp_attribute_t* member = ippFirstAttribute(col); member != nullptr && error.empty();
         member = ippNextAttribute(col)) {
        const char* name = ippGetName(member);
        if (name == nullptr) continue;
        const char* value = isString(member) && ippGetCount(member) == 1 ? ippGetString(member, 0, nullptr) : nullptr;
        if (std::strcmp(name, "pages") == 0) {
            hasPages = true;
            if (!readRanges(member, pages)) error = "overrides pages must be 1 to 32 ranges of pages from 1";
        } else if (std::strcmp(name, "document-numbers") == 0 || std::strcmp(name, "document-number") == 0) {
            // Ranges start at 1 or higher, so document 1 is covered only by a range that begins
            // there: 1-5 applies, 2-3 does not.
            std::vector<std::pair<int, int>> documents;
            if (!readRanges(member, documents)) error = "overrides document-numbers must be ranges from 1";
            // A job of this printer has one document.
            applies = std::any_of(documents.begin(), documents.end(), [](const auto& r) { return r.first == 1; });
        } else if (std::strcmp(name, "media") == 0) {
            if (value == nullptr || !isJobSize(pwgMediaForPWG(value), choices))
                error = "overrides can change the tray, media type and sides, not the page size";
        } else if (std::strcmp(name, "media-col") == 0) {
            // A problem found inside the media-col lands in the same error string and ends this
            // loop too.
            if (ippGetValueTag(member) != IPP_TAG_BEGIN_COLLECTION || ippGetCount(member) != 1)
                error = "overrides media-col must be one collection";
            else
                readMediaCol(ippGetCollection(member, 0), choices, rule, error);
        } else if (std::strcmp(name, "sides") == 0) {
            if (value == nullptr ||
                (std::strcmp(value, "one-sided") != 0 && std::strcmp(value, "two-sided-long-edge") != 0 &&
                 std::strcmp(value, "two-sided-short-edge") != 0))
                error = "overrides sides is not supported";
            else
                rule.sides = value;
        } else {
            error = std::string("overrides member ") + name + " is not supported";
        }
    }
    // Checked after the loop because members can come in any order, and only without an earlier
    // error, so that a more exact message is kept.
    if (error.empty() && !hasPages) error = "an override must name its pages";
    return rule;
}

}  // namespace

OverrideChoices overrideChoicesOf(pappl_printer_t* printer) {
    OverrideChoices choices;
    pappl_pr_driver_data_t data;
    std::memset(&data, 0, sizeof(data));
    // Without a printer or driver data the lists stay empty, and an override naming a tray or
    // media type is then refused.
    if (printer == nullptr || papplPrinterGetDriverData(printer, &data) == nullptr) return choices;
    // Bounded by the array size as well as the driver's count, so a larger count cannot read past
    // the array.
    for (int i = 0; i < data.num_source && i < PAPPL_MAX_SOURCE; ++i)
        if (data.source[i] != nullptr) choices.sources.emplace_back(data.source[i]);
    for (int i = 0; i < data.num_type && i < PAPPL_MAX_TYPE; ++i)
        if (data.type[i] != nullptr) choices.types.emplace_back(data.type[i]);
    choices.mediaSize = data.media_default.size_name;
    return choices;
}

std::vector<PageOverrideRequest> readPageOverrides(ipp_attribute_t* overrides, const OverrideChoices& choices,
                                                   std::string& error) {
    std::vector<PageOverrideRequest> rules;
    // A missing attribute gives no rules and no error; callers tell a refusal by error, not by an
    // empty list.
    if (overrides == nullptr) return rules;
    const int count = ippGetCount(overrides);
    if (ippGetValueTag(overrides) != IPP_TAG_BEGIN_COLLECTION || count < 1 || count > kMaxOverrides) {
        error = "overrides must be 1 to 32 collections";
        return {};
    }
    for (int i = 0; i < count; ++i) {
        std::vector<std::pair<int, int>> pages;
        bool applies = true;
        const PageOverrideRequest rule = readOverride(ippGetCollection(overrides, i), choices, pages, applies, error);
        if (!error.empty()) return {};
        // Skipped only after it was read in full, so a bad member refuses the attribute even in an
        // override for another document.
        if (!applies) continue;
        // An override for pages 1-2 and 5-5 becomes two rules with the same settings.
        for (const auto& [first, last] : pages) {
            PageOverrideRequest ranged = rule;
            ranged.first = first;
            ranged.last = last;
            rules.push_back(ranged);
        }
    }
    // Counts ranges, not collections: three overrides of 30 ranges each pass the earlier limits
    // but make 90 rules and are refused here.
    if (rules.size() > kMaxRules) {
        error = "overrides name more than 64 page ranges";
        return {};
    }
    std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < rules.size(); ++i) {
        // With rules sorted by first page, comparing neighbours finds every overlap: 1-4 then 3-3
        // is refused since 3 <= 4, while 1-4 then 5-6 passes. Overlapping ranges within one
        // override are refused as well.
        if (rules[i].first <= rules[i - 1].last) {
            error = "two overrides name the same page";
            return {};
        }
    }
    return rules;
}

void takeLoadedMediaTypes(pappl_printer_t* printer, std::vector<PageOverrideRequest>& rules) {
    pappl_pr_driver_data_t data;
    std::memset(&data, 0, sizeof(data));
    if (printer == nullptr || papplPrinterGetDriverData(printer, &data) == nullptr) return;
    for (PageOverrideRequest& rule : rules) {
        // A media type the override names itself is kept, and a rule without a tray has nothing to
        // look up.
        if (rule.mediaSource.empty() || !rule.mediaType.empty()) continue;
        // media_ready is indexed like source, so the entry at the tray's index tells what it
        // holds. A tray with no loaded type leaves the rule's media type empty.
        for (int i = 0; i < data.num_source && i < PAPPL_MAX_SOURCE; ++i)
            if (data.source[i] != nullptr && rule.mediaSource == data.source[i] && data.media_ready[i].type[0] != '\0')
                rule.mediaType = data.media_ready[i].type;
    }
}

}  // namespace vlprinterapp
