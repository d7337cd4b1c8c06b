// SPDX-License-Identifier: Apache-2.0
// The driver's vendor options as one table: each row gives the IPP attribute's name, syntax and
// values, where a job's value is kept in the ticket, the filter's option it becomes, and the
// labels of the web interface. The driver attributes, the job attribute names PAPPL takes, the
// filter's options and the labels are all made from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// The IPP syntax of a vendor option.
enum class VendorSyntax {
    Keyword,      // one of the row's choices; the first is the printer's default
    TrayKeyword,  // a media-source keyword of one of the model's trays; the first tray is the default
    Boolean,      // false by default
    Text,         // free text, no default (PAPPL lists no -supported attribute for it)
};

// How a vendor option's value becomes options of the filter (or of pstops).
enum class FilterForm {
    Choice,       // filterOption=<the choice's filter word>, and switchOption=True beside it
    Layout,       // the same, as an option of pstops
    TrueWhenOn,   // filterOption=True when the value is true, nothing otherwise
    TrueOrFalse,  // filterOption=True or False, always
    Tray,         // filterOption=<the model's tray>, only when onlyWith asks for something
    Rule,         // its own code in job_ticket.cpp (the output method and the PIN, the e-mail address)
};

// One value of a keyword option.
struct VendorChoice {
    std::string_view ipp;     // the IPP keyword
    std::string_view filter;  // the filter's word for it; empty when the value asks for nothing
    std::string_view label;   // the web interface's label; empty for PAPPL's own (the keyword)
};

// One vendor option.
struct VendorOption {
    std::string_view name = {};  // the IPP attribute; the printer's default is NAME-default
    VendorSyntax syntax = VendorSyntax::Keyword;
    std::span<const VendorChoice> choices = {};  // Keyword only
    std::string_view label = {};                 // the web interface's label
    std::string_view noun = {};                  // what a refusal calls the option
    FilterForm form = FilterForm::Rule;
    std::string_view filterOption = {};
    std::string_view switchOption = {};          // Choice: set to True beside a choice that asks for something
    std::string_view onlyWith = {};              // Tray: the option whose choice the tray is for
    std::string& (*text)(JobTicket&) = nullptr;  // where a ticket keeps a Keyword, TrayKeyword or Text value
    bool& (*flag)(JobTicket&) = nullptr;         // where a ticket keeps a Boolean value
};

// Every vendor option, in the order the web interface shows them.
std::span<const VendorOption> vendorOptions();

// The row of a vendor option; nullptr when there is none of that name.
const VendorOption* findVendorOption(std::string_view name);

// The filter's word for a keyword option's value; nullptr when the option has no such value.
const VendorChoice* findChoice(const VendorOption& option, std::string_view ipp);

// The English labels of the options and of their values, as a strings file for PAPPL.
const std::string& vendorLabelStrings();

}  // namespace vlprinterapp
