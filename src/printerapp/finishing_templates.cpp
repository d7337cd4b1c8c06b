// SPDX-License-Identifier: Apache-2.0
#include "printerapp/finishing_templates.hpp"

#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

namespace {

// Each template's settings. A cover's or interleave sheet's tray is the printer's default for it
// (vellora-cover-front-source and the others), the tray that holds that paper.
constexpr TemplateSetting kBookletLeft[] = {{"vellora-booklet", "left-binding"}};
constexpr TemplateSetting kBookletRight[] = {{"vellora-booklet", "right-binding"}};
constexpr TemplateSetting kBookletTop[] = {{"vellora-booklet", "top-binding"}};
constexpr TemplateSetting kBookletBottom[] = {{"vellora-booklet", "bottom-binding"}};
constexpr TemplateSetting kPoster1x2[] = {{"vellora-poster", "1x2"}};
constexpr TemplateSetting kPoster2x2[] = {{"vellora-poster", "2x2"}};
constexpr TemplateSetting kPoster3x3[] = {{"vellora-poster", "3x3"}};
constexpr TemplateSetting kPoster4x4[] = {{"vellora-poster", "4x4"}};
constexpr TemplateSetting kFrontBlank[] = {{"vellora-cover-front", "print-none"}};
constexpr TemplateSetting kFrontPrinted[] = {{"vellora-cover-front", "print-front"}};
constexpr TemplateSetting kFrontPrintedBoth[] = {{"vellora-cover-front", "print-both"}};
constexpr TemplateSetting kBackBlank[] = {{"vellora-cover-back", "print-none"}};
constexpr TemplateSetting kBackPrinted[] = {{"vellora-cover-back", "print-front"}};
constexpr TemplateSetting kBackPrintedBoth[] = {{"vellora-cover-back", "print-both"}};
constexpr TemplateSetting kCoversBlank[] = {{"vellora-cover-front", "print-none"},
                                            {"vellora-cover-back", "print-none"}};
constexpr TemplateSetting kInterleaveBlank[] = {{"vellora-interleave", "blank"}};
constexpr TemplateSetting kInterleavePrinted[] = {{"vellora-interleave", "printed"}};

// booklet-maker is read as finishings booklet-maker is: a booklet bound on the edge
// vellora-booklet says, the left where it says none.
constexpr FinishingTemplate kTemplates[] = {
    {kBookletTemplate, {}},
    {"booklet-left-binding", kBookletLeft},
    {"booklet-right-binding", kBookletRight},
    {"booklet-top-binding", kBookletTop},
    {"booklet-bottom-binding", kBookletBottom},
    {"poster-1x2", kPoster1x2},
    {"poster-2x2", kPoster2x2},
    {"poster-3x3", kPoster3x3},
    {"poster-4x4", kPoster4x4},
    {"cover-front-blank", kFrontBlank},
    {"cover-front-printed", kFrontPrinted},
    {"cover-front-printed-both-sides", kFrontPrintedBoth},
    {"cover-back-blank", kBackBlank},
    {"cover-back-printed", kBackPrinted},
    {"cover-back-printed-both-sides", kBackPrintedBoth},
    {"covers-blank", kCoversBlank},
    {"interleave-blank", kInterleaveBlank},
    {"interleave-printed", kInterleavePrinted},
};

// Whether a template name a client sent is the template's keyword or the PPD choice CUPS made of
// it: from CUPS 2.4.11 (and in Debian 12's 2.4.2, which carries the change) a driverless queue's
// cupsFinishingTemplate choices are PPD keywords ("cover-front-printed" becomes
// "CoverFrontPrinted"), and the ipp backend sends the choice's name as the finishing-template.
bool namesTemplate(std::string_view sent, std::string_view keyword) {
    if (sent == keyword) return true;
    size_t at = 0;
    bool capital = true;
    for (char c : keyword) {
        if (c == '-') {
            capital = true;
            continue;
        }
        const char expected = capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        capital = false;
        if (at >= sent.size() || sent[at++] != expected) return false;
    }
    return at == sent.size();
}

}  // namespace

std::span<const FinishingTemplate> finishingTemplates() {
    return kTemplates;
}

bool applyFinishingTemplate(std::string_view name, JobTicket& ticket) {
    if (name == "none") return true;
    for (const FinishingTemplate& known : kTemplates) {
        if (!namesTemplate(name, known.name)) continue;
        if (known.name == kBookletTemplate) ticket.bookletMaker = true;
        for (const TemplateSetting& setting : known.settings)
            if (const VendorOption* option = findVendorOption(setting.option); option != nullptr && option->text)
                option->text(ticket) = std::string(setting.value);
        return true;
    }
    return false;
}

void addFinishingTemplateAttributes(ipp_t* attrs) {
    std::vector<ipp_t*> cols;
    auto add = [&cols](std::string_view name) {
        ipp_t* col = ippNew();
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "finishing-template", nullptr, std::string(name).c_str());
        cols.push_back(col);
    };
    add("none");
    for (const FinishingTemplate& known : kTemplates) add(known.name);
    ippAddCollections(attrs, IPP_TAG_PRINTER, "finishings-col-database", static_cast<int>(cols.size()),
                      const_cast<const ipp_t**>(cols.data()));
    ippAddCollection(attrs, IPP_TAG_PRINTER, "finishings-col-default", cols.front());
    for (ipp_t* col : cols) ippDelete(col);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "finishings-col-supported", nullptr, "finishing-template");
}

StandardListValues standardListValues() {
    StandardListValues values;
    values.finishings = {IPP_FINISHINGS_BOOKLET_MAKER};
    for (const FinishingTemplate& known : kTemplates) values.templates.emplace_back(known.name);
    values.jobCreationAttributes = {"cover-back",
                                    "cover-front",
                                    "finishings",
                                    "finishings-col",
                                    "imposition-template",
                                    "number-up",
                                    "presentation-direction-number-up"};
    return values;
}

}  // namespace vlprinterapp
