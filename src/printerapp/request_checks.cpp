// SPDX-License-Identifier: Apache-2.0
#include "printerapp/request_checks.hpp"

#include <cups/cups.h>
#include <pappl/pappl.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "printerapp/page_overrides.hpp"

namespace vlprinterapp {

namespace {

// The values PAPPL reads from a collection: what syntax each member has.
enum class Syntax { Keyword, Name, Text, Uri, Integer, Margin, Dimension, MediaSize, MediaCol };

// One row of a member table. A row takes a single value unless it sets many, as contact-vcard
// alone does.
struct Member {
    const char* name;
    Syntax syntax;
    bool many = false;  // 1setOf allowed
};

// Dimensions and margins in hundredths of millimetres: up to 10 m.
constexpr int kMaxLength = 1000000;
// Collections inside collections deeper than this are refused: no attribute this server takes
// nests further, and libcups and PAPPL walk them recursively.
constexpr int kMaxDepth = 4;

// Serves the media-col attributes and the media-col inside a cover alike. Offsets are Integer
// because they may be negative; margins may not. A member missing here is not refused for its
// name, only for nesting too deep.
const Member kMediaColMembers[] = {
    {"media-size", Syntax::MediaSize},
    {"media-size-name", Syntax::Name},
    {"media-bottom-margin", Syntax::Margin},
    {"media-left-margin", Syntax::Margin},
    {"media-right-margin", Syntax::Margin},
    {"media-top-margin", Syntax::Margin},
    {"media-left-offset", Syntax::Integer},
    {"media-top-offset", Syntax::Integer},
    {"media-source", Syntax::Name},
    {"media-type", Syntax::Name},
    {"media-tracking", Syntax::Keyword},
    {"media-color", Syntax::Name},
    {"media-key", Syntax::Name},
    {"media-info", Syntax::Text},
};
const Member kMediaSizeMembers[] = {{"x-dimension", Syntax::Dimension}, {"y-dimension", Syntax::Dimension}};
const Member kCoverMembers[] = {
    {"cover-type", Syntax::Keyword}, {"media", Syntax::Name}, {"media-col", Syntax::MediaCol}};
const Member kFinishingMembers[] = {{"finishing-template", Syntax::Name}};
const Member kContactMembers[] = {
    {"contact-name", Syntax::Text}, {"contact-uri", Syntax::Uri}, {"contact-vcard", Syntax::Text, true}};

// The collection attributes the server takes, how many values each may have, and the members
// it knows.
struct CollectionAttribute {
    const char* name;
    int maxValues;
    const Member* members;
    size_t memberCount;
};

// N is deduced from the array, so the count cannot drift from the table when members are added.
// Only a pointer to the table is kept, which is why the tables are namespace constants.
template <size_t N>
constexpr CollectionAttribute attribute(const char* name, int maxValues, const Member (&members)[N]) {
    return {name, maxValues, members, N};
}

// An attribute not listed here passes acceptCollections unread, so a collection the server starts
// to take needs a row. Names must stay unique, as each matching row is applied.
const CollectionAttribute kCollections[] = {
    attribute("media-col", 1, kMediaColMembers),
    attribute("media-col-default", 1, kMediaColMembers),
    attribute("media-col-ready", PAPPL_MAX_SOURCE, kMediaColMembers),
    attribute("cover-front", 1, kCoverMembers),
    attribute("cover-back", 1, kCoverMembers),
    attribute("finishings-col", 32, kFinishingMembers),
    attribute("printer-contact-col", 1, kContactMembers),
    attribute("system-contact-col", 1, kContactMembers),
};

// An IPP attribute has one value tag for all its values, so this answers for the whole attribute
// and needs no index.
bool hasTag(ipp_attribute_t* attr, std::initializer_list<ipp_tag_t> tags) {
    const ipp_tag_t tag = ippGetValueTag(attr);
    for (ipp_tag_t allowed : tags)
        if (tag == allowed) return true;
    return false;
}

// Declared ahead because checkMember and checkCollection call each other, one level deeper each
// time.
bool checkCollection(ipp_t* col, const Member* members, size_t count, int depth, std::string& why);

// Whether one member has the syntax it must have; why says what is wrong when not.
bool checkMember(ipp_attribute_t* attr, const Member& member, int depth, std::string& why) {
    const int values = ippGetCount(attr);
    // The count is judged before any value is read, so a media-type with two values is refused
    // even when both are good names.
    if (values < 1 || (values > 1 && !member.many)) {
        why = std::string(member.name) + " must have one value";
        return false;
    }
    bool ok = true;
    // Stops at the first bad value. The tag is the same for every value, but the ranges and nested
    // collections are not.
    for (int i = 0; ok && i < values; ++i) {
        switch (member.syntax) {
            case Syntax::Keyword:
                ok = hasTag(attr, {IPP_TAG_KEYWORD});
                break;
            case Syntax::Name:
                ok = hasTag(attr, {IPP_TAG_KEYWORD, IPP_TAG_NAME, IPP_TAG_NAMELANG});
                // Having the Name syntax is not enough for this member: libcups must also find a
                // size for the name. The tag test comes first, so ippGetString reads only a string
                // value.
                if (ok && std::strcmp(member.name, "media-size-name") == 0)
                    ok = pwgMediaForPWG(ippGetString(attr, i, nullptr)) != nullptr;
                break;
            case Syntax::Text:
                ok = hasTag(attr, {IPP_TAG_TEXT, IPP_TAG_TEXTLANG, IPP_TAG_NAME, IPP_TAG_NAMELANG});
                break;
            case Syntax::Uri:
                ok = hasTag(attr, {IPP_TAG_URI});
                break;
            case Syntax::Integer:
                // Runs from -1000000 to 1000000, that is 10 m either way.
                ok = hasTag(attr, {IPP_TAG_INTEGER}) && ippGetInteger(attr, i) >= -kMaxLength &&
                     ippGetInteger(attr, i) <= kMaxLength;
                break;
            case Syntax::Margin:
                // Zero is allowed here, for media printed to its edge, unlike in Dimension below.
                ok = hasTag(attr, {IPP_TAG_INTEGER}) && ippGetInteger(attr, i) >= 0 &&
                     ippGetInteger(attr, i) <= kMaxLength;
                break;
            case Syntax::Dimension:
                // Zero is refused: a sheet needs some width and length. A4's 21000 by 29700
                // passes. A range of integers has another tag and fails.
                ok = hasTag(attr, {IPP_TAG_INTEGER}) && ippGetInteger(attr, i) > 0 &&
                     ippGetInteger(attr, i) <= kMaxLength;
                break;
            case Syntax::MediaSize:
            case Syntax::MediaCol:
                // Leaves why empty, so the general text after the loop is used.
                if (!hasTag(attr, {IPP_TAG_BEGIN_COLLECTION})) {
                    ok = false;
                    break;
                }
                if (member.syntax == Syntax::MediaSize) {
                    ipp_t* size = ippGetCollection(attr, i);
                    // A media-col attribute is depth 1 and its media-size 2; under cover-front the
                    // media-col is 2 and the media-size 3, still within kMaxDepth. The search for
                    // both dimensions comes after this walk, since ippFindAttribute moves the
                    // cursor the walk uses.
                    ok = checkCollection(size, kMediaSizeMembers, std::size(kMediaSizeMembers), depth + 1, why);
                    // PAPPL takes a size only from both dimensions.
                    if (ok && (ippFindAttribute(size, "x-dimension", IPP_TAG_ZERO) == nullptr ||
                               ippFindAttribute(size, "y-dimension", IPP_TAG_ZERO) == nullptr)) {
                        why = "media-size needs x-dimension and y-dimension";
                        ok = false;
                    }
                } else {
                    ok = checkCollection(ippGetCollection(attr, i), kMediaColMembers, std::size(kMediaColMembers),
                                         depth + 1, why);
                }
                if (!ok) return false;
                break;
        }
    }
    // Reached with why empty for a wrong tag or a value out of range: media-top-margin -1 gives
    // "bad media-top-margin value". A nested failure has returned above with its own text.
    if (!ok && why.empty()) why = std::string("bad ") + member.name + " value";
    return ok;
}

// Whether every member of col that the table names has its syntax, and nothing nests too deep.
bool checkCollection(ipp_t* col, const Member* members, size_t count, int depth, std::string& why) {
    // A null collection is turned away here too, so the walk below has one to read. Depth 4 is
    // still accepted, 5 is not.
    if (col == nullptr || depth > kMaxDepth) {
        why = "collection nested too deep";
        return false;
    }
    for (ipp_attribute_t* attr = ippFirstAttribute(col); attr != nullptr; attr = ippNextAttribute(col)) {
        const char* name = ippGetName(attr);
        if (name == nullptr) continue;
        const Member* known = nullptr;
        // For a collection the server does not know, count is 0 and members null, so the table is
        // never touched and each member counts as unknown.
        for (size_t i = 0; i < count && known == nullptr; ++i)
            if (std::strcmp(name, members[i].name) == 0) known = &members[i];
        if (known != nullptr) {
            // The member iteration of col is kept by col itself: a nested check walks other
            // collections only.
            if (!checkMember(attr, *known, depth, why)) return false;
        } else if (ippGetValueTag(attr) == IPP_TAG_BEGIN_COLLECTION) {
            // A member this server does not read may be a collection, within the depth.
            for (int i = 0; i < ippGetCount(attr); ++i)
                if (!checkCollection(ippGetCollection(attr, i), nullptr, 0, depth + 1, why)) return false;
        }
    }
    return true;
}

// Refuses the request in response, naming attr and why.
void refuse(ipp_t* response, ipp_attribute_t* attr, const std::string& why) {
    // Both checks refuse through here. The client sees, for example, "Unsupported media-col value:
    // bad media-top-margin value."
    ippSetStatusCode(response, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    ippAddStringf(response, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, "Unsupported %s value: %s.",
                  ippGetName(attr), why.c_str());
    // A full copy (quick copy 0), so the answer does not lean on the request's memory. It is added
    // after the status message, which keeps the operation group ahead of the unsupported one.
    ipp_attribute_t* copy = ippCopyAttribute(response, attr, 0);
    ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
}

// The printer a request names by its printer-uri; null when it names none of the system's.
pappl_printer_t* requestedPrinter(pappl_system_t* system, ipp_t* request) {
    // The libcups getters take a null attribute and return null or 0, so a missing printer-uri
    // ends at the next test. The lookups further down chain calls in the same way.
    const char* uri = ippGetString(ippFindAttribute(request, "printer-uri", IPP_TAG_URI), 0, nullptr);
    if (system == nullptr || uri == nullptr) return nullptr;
    char scheme[32], userpass[32], host[256], resource[256];
    int port = 0;
    // Statuses below OK are failures, such as a part too long for its buffer; those above it are
    // only warnings and go on.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK)
        return nullptr;
    // Only the resource path picks the printer. Host and port are not compared, so it does not
    // matter by which host name the client reached the server.
    return papplSystemFindPrinter(system, resource, 0, nullptr);
}

// The PWG name of the size a job request asks for, empty when it names none.
std::string requestedSize(ipp_t* request) {
    // media wins over media-col, and within media-col the size name wins over the dimensions.
    if (const char* media = ippGetString(ippFindAttribute(request, "media", IPP_TAG_ZERO), 0, nullptr)) return media;
    ipp_t* col = ippGetCollection(ippFindAttribute(request, "media-col", IPP_TAG_BEGIN_COLLECTION), 0);
    if (col == nullptr) return {};
    if (const char* name = ippGetString(ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO), 0, nullptr))
        return name;
    // Without a media-size both dimensions read as 0, which matches no size and gives the empty
    // string. With 21000 by 29700 the result is iso_a4_210x297mm.
    ipp_t* size = ippGetCollection(ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
    const pwg_media_t* media =
        pwgMediaForSize(ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0),
                        ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0));
    return media != nullptr && media->pwg != nullptr ? media->pwg : "";
}

// Whether the request also asks for a setting that places pages on other sheets or several on
// one, which the overrides cannot follow.
bool asksToMovePages(ipp_t* request) {
    // An absent number-up reads as 0, so it counts as one page per side, like 1.
    if (ippGetInteger(ippFindAttribute(request, "number-up", IPP_TAG_INTEGER), 0) > 1) return true;
    if (ipp_attribute_t* finishings = ippFindAttribute(request, "finishings", IPP_TAG_ENUM))
        for (int i = 0; i < ippGetCount(finishings); ++i)
            if (ippGetInteger(finishings, i) == IPP_FINISHINGS_BOOKLET_MAKER) return true;
    const char* imposition = ippGetString(ippFindAttribute(request, "imposition-template", IPP_TAG_ZERO), 0, nullptr);
    if (imposition != nullptr && std::strcmp(imposition, "booklet") == 0) return true;
    for (const char* cover : {"cover-front", "cover-back"}) {
        // A cover collection without a cover-type counts as a cover; only an explicit no-cover is
        // let by. The test of col keeps an absent cover from counting.
        ipp_t* col = ippGetCollection(ippFindAttribute(request, cover, IPP_TAG_BEGIN_COLLECTION), 0);
        const char* type = ippGetString(ippFindAttribute(col, "cover-type", IPP_TAG_ZERO), 0, nullptr);
        if (col != nullptr && (type == nullptr || std::strcmp(type, "no-cover") != 0)) return true;
    }
    for (const char* vendor :
         {"vellora-booklet", "vellora-poster", "vellora-interleave", "vellora-cover-front", "vellora-cover-back"}) {
        // Either word for off is accepted for all five attributes. A value that is not a string
        // reads as null and does not count.
        const char* value = ippGetString(ippFindAttribute(request, vendor, IPP_TAG_ZERO), 0, nullptr);
        if (value != nullptr && std::strcmp(value, "none") != 0 && std::strcmp(value, "no-cover") != 0) return true;
    }
    return false;
}

}  // namespace

bool acceptOverrides(pappl_system_t* system, ipp_t* request, ipp_t* response) {
    if (request == nullptr || response == nullptr) return true;
    ipp_attribute_t* overrides = ippFindAttribute(request, "overrides", IPP_TAG_ZERO);
    if (overrides == nullptr) return true;
    // why is also the verdict: the result of readPageOverrides is dropped, and an empty why means
    // accepted. Any new reason to refuse must therefore set it.
    std::string why;
    if (asksToMovePages(request)) {
        why = "overrides cannot be combined with number-up, booklet, poster, covers or interleave sheets";
    } else {
        OverrideChoices choices = overrideChoicesOf(requestedPrinter(system, request));
        const std::string size = requestedSize(request);
        // The size the request names replaces the one in the printer's choices, so the overrides
        // are judged against the sheet this job asks for.
        if (!size.empty()) choices.mediaSize = size;
        (void)readPageOverrides(overrides, choices, why);
    }
    if (why.empty()) return true;
    refuse(response, overrides, why);
    return false;
}

bool acceptCollections(ipp_t* request, ipp_t* response) {
    if (request == nullptr || response == nullptr) return true;
    // The request keeps the cursor of this walk, so nothing in the loop may search the request
    // with ippFindAttribute before returning.
    for (ipp_attribute_t* attr = ippFirstAttribute(request); attr != nullptr; attr = ippNextAttribute(request)) {
        const char* name = ippGetName(attr);
        // Separators between attribute groups have no name.
        if (name == nullptr) continue;
        for (const CollectionAttribute& known : kCollections) {
            if (std::strcmp(name, known.name) != 0) continue;
            std::string why;
            // Tag, then count, then contents: each step runs only if the one before passed, so why
            // holds the first failure. A finishings-col with 33 values stops at the count.
            bool ok = ippGetValueTag(attr) == IPP_TAG_BEGIN_COLLECTION;
            if (!ok) why = "not a collection";
            if (ok && ippGetCount(attr) > known.maxValues) {
                why = "more than " + std::to_string(known.maxValues) + " values";
                ok = false;
            }
            for (int i = 0; ok && i < ippGetCount(attr); ++i)
                ok = checkCollection(ippGetCollection(attr, i), known.members, known.memberCount, 1, why);
            if (!ok) {
                // The first malformed attribute ends the check, so the answer names one attribute
                // even when several are bad.
                refuse(response, attr, why);
                return false;
            }
        }
    }
    return true;
}

}  // namespace vlprinterapp
