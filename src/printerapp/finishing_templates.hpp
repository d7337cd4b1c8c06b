// SPDX-License-Identifier: Apache-2.0
// The finishing templates the printer offers in finishings-col-database, each a name for a set
// of vendor option values: the way a client that knows only the standard attributes (a CUPS
// driverless queue's "cupsFinishingTemplate" option, sent back as finishings-col) asks for the
// driver's posters, covers and interleave sheets per job.
#pragma once

#include <cups/ipp.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// One vendor option value a template sets (an option of vendor_options.hpp).
struct TemplateSetting {
    std::string_view option;
    std::string_view value;
};

// One finishing template.
struct FinishingTemplate {
    std::string_view name;  // the finishing-template keyword
    std::span<const TemplateSetting> settings;
};

// The standard template that asks for a booklet (as finishings booklet-maker does).
inline constexpr std::string_view kBookletTemplate = "booklet-maker";

// Every template but "none", in the order the printer lists them.
std::span<const FinishingTemplate> finishingTemplates();

// Sets what the template asks for in the ticket; false when the printer has no such template.
// "none" asks for nothing. A template is also known by the PPD choice name CUPS makes of it
// ("CoverFrontPrinted" for "cover-front-printed").
bool applyFinishingTemplate(std::string_view name, JobTicket& ticket);

// Adds the printer attributes of the templates: finishings-col-database (with "none"),
// finishings-col-supported and finishings-col-default.
void addFinishingTemplateAttributes(ipp_t* attrs);

// The values of standard printer attributes that PAPPL makes itself but leaves these out of
// (see addToPrinterLists in pappl_mends.hpp): booklet-maker among the finishings, the
// templates, and the job attributes the driver takes (finishings, finishings-col, covers,
// number-up, imposition-template).
struct StandardListValues {
    std::vector<int> finishings;
    std::vector<std::string> templates;
    std::vector<std::string> jobCreationAttributes;
};
StandardListValues standardListValues();

}  // namespace vlprinterapp
