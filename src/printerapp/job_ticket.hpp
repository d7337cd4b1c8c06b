// SPDX-License-Identifier: Apache-2.0
// A print job's settings as IPP gives them, and the command lines they become: the options of
// CUPS's pstops (page layout) and the CUPS option string of psToVLQuillPS (job ticket, trays,
// covers, booklet, poster, interleave sheets), so that a job from an IPP client prints as the
// same job through a CUPS queue with the model's PPD would.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vlprinterapp {

// A cover of the job as the IPP "cover-front" / "cover-back" collections or the vendor
// attributes ask for it. type is an IPP cover-type keyword ("no-cover", "print-none",
// "print-front", "print-both"); source a PWG media-source keyword, empty for the body's tray.
struct CoverRequest {
    std::string type = "no-cover";
    std::string source;
};

// What an IPP "overrides" rule asks for the pages first to last of the document (1-based,
// inclusive); an empty string keeps the job's own setting.
struct PageOverrideRequest {
    int first = 1;
    int last = 1;
    std::string mediaSource;  // PWG media-source keyword
    std::string mediaType;    // PWG media-type keyword
    std::string sides;        // one-sided, two-sided-long-edge, two-sided-short-edge
    bool operator==(const PageOverrideRequest&) const = default;
};

// Every job setting the Printer Application understands, by its IPP meaning. Strings hold IPP
// keywords (or PWG names); an empty string means the job did not say.
struct JobTicket {
    int copies = 1;
    bool collate = true;      // multiple-document-handling
    std::string sides;        // one-sided, two-sided-long-edge, two-sided-short-edge
    std::string mediaSize;    // the model's page size name (already matched from PWG)
    std::string mediaSource;  // PWG media-source keyword
    std::string mediaType;    // PWG media-type keyword
    int orientation = 0;      // orientation-requested enum, 0 when absent
    int numberUp = 1;
    std::string numberUpDirection;    // presentation-direction-number-up keyword
    std::string pageBorder;           // vendor: none, single, single-thick, double, double-thick
    int firstPage = 0, lastPage = 0;  // page-ranges (one range), 0 when absent
    CoverRequest frontCover, backCover;
    std::string booklet;        // vendor: none, left-binding, right-binding, top-binding, bottom-binding
    bool bookletMaker = false;  // finishings booklet-maker or imposition-template booklet
    std::string poster;         // vendor: none, 1x2, 2x2, 3x3, 4x4
    bool posterFrame = false;
    std::string interleave;  // vendor: none, blank, printed
    std::string interleaveSource;
    bool rotate180 = false;
    bool offset = false;
    std::string outputMethod;  // vendor: normal, proof, store, secure
    std::string pin;           // job-password or the vendor PIN
    std::string email;
    std::string jobName;
    std::string userName;
    std::vector<PageOverrideRequest> pageOverrides;  // overrides that apply to the job's document
};

// One option of a command line, as name and value.
using Option = std::pair<std::string, std::string>;

// What a ticket becomes; error is set (and the lists are empty) when the ticket asks for
// something the printer cannot do, saying what in words a user understands.
struct FilterCommand {
    std::vector<Option> pstopsOptions;  // the layout options pstops gets besides filterOptions
    std::vector<Option> filterOptions;  // the job's options, as CUPS hands every filter of a job
    // The secure print PIN (digits), empty for none: it is in neither list, since every local
    // account can read a command line; the filter alone gets it, through its environment.
    std::string securePin;
    std::string error;
};

// The filter's environment variable that holds the secure print PIN (the digits alone).
inline constexpr const char* kSecurePinVariable = "VLQUILL_SECURE_PIN";

// The pstops and filter options of a ticket, checked against what the model offers.
FilterCommand buildFilterCommand(const JobTicket& ticket);

// The filter's option word for page overrides (VLPageOverrides, in the filter's
// page_overrides.hpp form) with the pages counted as the filter sees them, after page-ranges;
// empty when no rule names a page that is printed, error set for a setting the model lacks.
std::string pageOverridesWord(const JobTicket& ticket, std::string& error);

// The options as one CUPS option string: name=value separated by spaces, every value quoted
// so that spaces, quotes and backslashes in it stay part of it.
std::string optionString(const std::vector<Option>& options);

// The model's tray name (an InputSlot choice) for a PWG media-source keyword; empty when the
// model has no such tray.
std::string trayForSource(const std::string& source);
// The model's media type (a MediaType choice) for a PWG media-type keyword; empty when unknown.
std::string mediaTypeForPwg(const std::string& type);

}  // namespace vlprinterapp
