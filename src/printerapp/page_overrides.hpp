// SPDX-License-Identifier: Apache-2.0
// The IPP "overrides" job attribute (page overrides): a list of collections, each naming pages
// of the job's documents ("pages", "document-numbers") and the settings that hold for them.
// The printer takes a tray (media-col's media-source), a media type (media-col's media-type)
// and sides for any pages; a size (media, media-col's media-size or media-size-name) only when
// it is the job's own, since the pages keep the size the document gives them. Anything else is
// refused, the whole attribute with it.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// What an override may name on a printer.
struct OverrideChoices {
    std::vector<std::string> sources;  // media-source keywords
    std::vector<std::string> types;    // media-type keywords
    std::string mediaSize;             // the PWG name of the job's size
};

// The printer's trays and media types, and its default size as the job's.
OverrideChoices overrideChoicesOf(pappl_printer_t* printer);

// The keywords of overrides-supported: the members this printer reads.
inline constexpr const char* kOverridesSupported[] = {"document-number", "document-numbers", "pages",
                                                      "media",           "media-col",        "sides"};

// The rules of an "overrides" attribute that apply to the job's (only) document, in page
// order. error says what the printer cannot do when it cannot do all of it.
std::vector<PageOverrideRequest> readPageOverrides(ipp_attribute_t* overrides, const OverrideChoices& choices,
                                                   std::string& error);

// Gives every rule that names a tray but no media type the type loaded in that tray (the Media
// page's media-col-ready), as a job that names a tray alone gets it.
void takeLoadedMediaTypes(pappl_printer_t* printer, std::vector<PageOverrideRequest>& rules);

}  // namespace vlprinterapp
