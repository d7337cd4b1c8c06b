// SPDX-License-Identifier: Apache-2.0
#include "printerapp/vendor_options.hpp"

#include <array>

namespace vlprinterapp {

namespace {

// Describes the vendor options in one constant table, from which lookups and label strings are
// drawn. Each row ties an option's IPP name, syntax and label to a filter option and to the
// JobTicket field that holds its value. The accessor returns a reference, so one row serves both
// reading and writing: flag for Boolean options, text for the others. Keyword rows point to the
// choice tables, and tray rows name in onlyWith the option they belong to. The tables are constant
// and live as long as the process, so the spans and pointers handed out stay valid.
constexpr VendorChoice kBooklet[] = {
    {"none", "", "Off"},
    {"left-binding", "BookletL", "Bound on the left"},
    {"right-binding", "BookletR", "Bound on the right"},
    {"top-binding", "BookletU", "Bound at the top"},
    {"bottom-binding", "BookletD", "Bound at the bottom"},
};

// Apart from the row for off, the keyword and the middle string are the same here. The number in
// the label is the product of the two sides: 3 by 3 makes 9 sheets.
constexpr VendorChoice kPoster[] = {
    {"none", "", "Off"},
    {"1x2", "1x2", "2 sheets (1 by 2)"},
    {"2x2", "2x2", "4 sheets (2 by 2)"},
    {"3x3", "3x3", "9 sheets (3 by 3)"},
    {"4x4", "4x4", "16 sheets (4 by 4)"},
};

// The row "none" has no label, so vendorLabelStrings writes no line for it: this option yields
// five lines, one for its own name and four for its choices.
constexpr VendorChoice kPageBorder[] = {
    {"none", "", ""},
    {"single", "single", "Single line"},
    {"single-thick", "single-thick", "Single thick line"},
    {"double", "double", "Double line"},
    {"double-thick", "double-thick", "Double thick line"},
};

// Shared by the front and the back cover, so a change here affects both options. Here "no-cover"
// is the choice with the empty middle string, while "print-none" still adds a cover, a blank one.
constexpr VendorChoice kCover[] = {
    {"no-cover", "", "No cover"},
    {"print-none", "BlankPrinter", "Blank"},
    {"print-front", "PrintedSingle", "Printed on the front"},
    {"print-both", "PrintedDouble", "Printed on both sides"},
};

// The middle strings for blank and printed sheets are the same as those for a blank cover and one
// printed on the front.
constexpr VendorChoice kInterleave[] = {
    {"none", "", "None"},
    {"blank", "BlankPrinter", "Blank"},
    {"printed", "PrintedSingle", "Printed"},
};

// Unlike in the other tables, no middle string is empty here, not even for "normal", and the
// keyword can differ from it: "store" goes with "Hold". The option that uses this table has the
// form Rule, not Choice.
constexpr VendorChoice kOutputMethod[] = {
    {"normal", "Normal", "Print"},
    {"proof", "Proof", "Proof and hold"},
    {"store", "Hold", "Store on the printer"},
    {"secure", "SecurePrint", "Secure print"},
};

// To add an option: one row here (and the field of the ticket that keeps its value).
constexpr std::array<VendorOption, 14> kOptions = {{
    {.name = "vellora-booklet",
     .syntax = VendorSyntax::Keyword,
     .choices = kBooklet,
     .label = "Booklet",
     .noun = "booklet",
     .form = FilterForm::Choice,
     .filterOption = "VLDuplex",
     .text = [](JobTicket& t) -> std::string& { return t.booklet; }},
    {.name = "vellora-poster",
     .syntax = VendorSyntax::Keyword,
     .choices = kPoster,
     .label = "Poster",
     .noun = "poster",
     .form = FilterForm::Choice,
     .filterOption = "Combination",
     .text = [](JobTicket& t) -> std::string& { return t.poster; }},
    {.name = "vellora-poster-frame",
     .syntax = VendorSyntax::Boolean,
     .label = "Poster tile frames",
     .form = FilterForm::TrueWhenOn,
     .filterOption = "VLBorderLine",
     .flag = [](JobTicket& t) -> bool& { return t.posterFrame; }},
    {.name = "vellora-page-border",
     .syntax = VendorSyntax::Keyword,
     .choices = kPageBorder,
     .label = "Page border",
     .noun = "page border",
     .form = FilterForm::Layout,
     .filterOption = "page-border",
     .text = [](JobTicket& t) -> std::string& { return t.pageBorder; }},
    {.name = "vellora-cover-front",
     .syntax = VendorSyntax::Keyword,
     .choices = kCover,
     .label = "Front cover",
     .noun = "cover-type",
     .form = FilterForm::Choice,
     .filterOption = "FrontCoverOption",
     .switchOption = "FrontCoverPage",
     .text = [](JobTicket& t) -> std::string& { return t.frontCover.type; }},
    {.name = "vellora-cover-front-source",
     .syntax = VendorSyntax::TrayKeyword,
     .label = "Front cover tray",
     .noun = "cover media-source",
     .form = FilterForm::Tray,
     .filterOption = "FrontCoverTray",
     .onlyWith = "vellora-cover-front",
     .text = [](JobTicket& t) -> std::string& { return t.frontCover.source; }},
    {.name = "vellora-cover-back",
     .syntax = VendorSyntax::Keyword,
     .choices = kCover,
     .label = "Back cover",
     .noun = "cover-type",
     .form = FilterForm::Choice,
     .filterOption = "BackCoverOption",
     .switchOption = "BackCoverPage",
     .text = [](JobTicket& t) -> std::string& { return t.backCover.type; }},
    {.name = "vellora-cover-back-source",
     .syntax = VendorSyntax::TrayKeyword,
     .label = "Back cover tray",
     .noun = "cover media-source",
     .form = FilterForm::Tray,
     .filterOption = "BackCoverTray",
     .onlyWith = "vellora-cover-back",
     .text = [](JobTicket& t) -> std::string& { return t.backCover.source; }},
    {.name = "vellora-interleave",
     .syntax = VendorSyntax::Keyword,
     .choices = kInterleave,
     .label = "Interleave sheets",
     .noun = "interleave",
     .form = FilterForm::Choice,
     .filterOption = "OHPInterOption",
     .switchOption = "OHPInterleave",
     .text = [](JobTicket& t) -> std::string& { return t.interleave; }},
    {.name = "vellora-interleave-source",
     .syntax = VendorSyntax::TrayKeyword,
     .label = "Interleave sheet tray",
     .noun = "interleave media-source",
     .form = FilterForm::Tray,
     .filterOption = "OHPOpTray",
     .onlyWith = "vellora-interleave",
     .text = [](JobTicket& t) -> std::string& { return t.interleaveSource; }},
    {.name = "vellora-rotate-180",
     .syntax = VendorSyntax::Boolean,
     .label = "Rotate by 180 degrees",
     .form = FilterForm::TrueWhenOn,
     .filterOption = "Rotate180",
     .flag = [](JobTicket& t) -> bool& { return t.rotate180; }},
    {.name = "vellora-offset",
     .syntax = VendorSyntax::Boolean,
     .label = "Offset each copy",
     .form = FilterForm::TrueOrFalse,
     .filterOption = "Offset",
     .flag = [](JobTicket& t) -> bool& { return t.offset; }},
    {.name = "vellora-output-method",
     .syntax = VendorSyntax::Keyword,
     .choices = kOutputMethod,
     .label = "Output method",
     .noun = "output method",
     .form = FilterForm::Rule,
     .filterOption = "OutputMethod",
     .text = [](JobTicket& t) -> std::string& { return t.outputMethod; }},
    {.name = "vellora-email-address",
     .syntax = VendorSyntax::Text,
     .label = "Notify by e-mail",
     .noun = "e-mail address",
     .form = FilterForm::Rule,
     .filterOption = "VLEMailAddress",
     .text = [](JobTicket& t) -> std::string& { return t.email; }},
}};

// PAPPL keeps at most 32 vendor attributes.
static_assert(kOptions.size() <= 32);

}  // namespace

// Gives a view of the table itself, not a copy, in the order of its rows.
std::span<const VendorOption> vendorOptions() {
    return kOptions;
}

// Compares the whole name, case included, and returns null for an unknown one, so callers must
// test the result. The search is linear, which is enough for a table this small.
const VendorOption* findVendorOption(std::string_view name) {
    for (const VendorOption& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// Matches the IPP keyword only: for the booklet "left-binding" is found, but "BookletL" and the
// label are not. An option whose row lists no choices, such as a Boolean or a tray, gives null for
// any value.
const VendorChoice* findChoice(const VendorOption& option, std::string_view ipp) {
    for (const VendorChoice& choice : option.choices)
        if (choice.ipp == ipp) return &choice;
    return nullptr;
}

// Builds the text on the first call and returns the same string afterwards; the initialization of
// a local static is thread-safe, so no lock is needed.
const std::string& vendorLabelStrings() {
    static const std::string strings = [] {
        std::string text;
        // Writes one entry of a strings file, such as "vellora-booklet" = "Booklet"; with the
        // quotes and the semicolon. Nothing is escaped, so keys and labels in the tables must not
        // contain a quote or a backslash.
        auto line = [&text](std::string_view key, std::string_view label) {
            text.append("\"").append(key).append("\" = \"").append(label).append("\";\n");
        };
        for (const VendorOption& option : kOptions) {
            line(option.name, option.label);
            // The option's name comes before the keyword because options share keywords:
            // "vellora-cover-front.no-cover" and "vellora-cover-back.no-cover" are separate keys.
            // A choice with an empty label is left out.
            for (const VendorChoice& choice : option.choices)
                if (!choice.label.empty()) line(std::string(option.name) + "." + std::string(choice.ipp), choice.label);
        }
        return text;
    }();
    return strings;
}

}  // namespace vlprinterapp
