// SPDX-License-Identifier: Apache-2.0
#include "printerapp/default_checks.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "printerapp/ipp_ticket.hpp"
#include "printerapp/job_ticket.hpp"
#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

namespace {

using IppOwner = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;

// The default a vendor attribute gets: the new value where one is given, else the one the
// printer has.
class Defaults {
public:
    Defaults(ipp_t* attrs, int numVendor, cups_option_t* vendor)
        : attrs_(attrs), numVendor_(numVendor), vendor_(vendor) {}

    std::string value(const char* name) const {
        if (const char* given = cupsGetOption(name, numVendor_, vendor_)) return given;
        ipp_attribute_t* current = ippFindAttribute(attrs_, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
        if (current == nullptr) return {};
        char text[1024];
        ippAttributeString(current, text, sizeof(text));
        return text;
    }
    bool on(const char* name) const {
        const std::string text = value(name);
        return text == "true" || text == "on";
    }

private:
    ipp_t* attrs_;
    int numVendor_;
    cups_option_t* vendor_;
};

// Whether value is one of the values attr (NAME-supported) lists.
bool listed(ipp_attribute_t* attr, const std::string& value) {
    const ipp_tag_t tag = ippGetValueTag(attr);
    if (tag == IPP_TAG_BOOLEAN) return value == "true" || value == "false" || value == "on" || value == "off";
    if (tag == IPP_TAG_INTEGER || tag == IPP_TAG_RANGE) {
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (errno != 0 || end == value.c_str() || *end != '\0') return false;
        for (int i = 0; i < ippGetCount(attr); ++i) {
            int upper = 0;
            const int lower = tag == IPP_TAG_RANGE ? ippGetRange(attr, i, &upper) : ippGetInteger(attr, i);
            if (tag == IPP_TAG_INTEGER) upper = lower;
            if (number >= lower && number <= upper) return true;
        }
        return false;
    }
    for (int i = 0; i < ippGetCount(attr); ++i) {
        const char* known = ippGetString(attr, i, nullptr);
        if (known != nullptr && value == known) return true;
    }
    return false;
}

// The ticket of a job that says nothing itself, so that every setting is the printer's default
// (read into the ticket as a job's vendor values are).
JobTicket defaultTicket(const Defaults& defaults) {
    JobTicket ticket;
    for (const VendorOption& option : vendorOptions()) {
        const std::string name(option.name);
        if (option.syntax == VendorSyntax::Boolean) {
            option.flag(ticket) = defaults.on(name.c_str());
        } else if (std::string value = defaults.value(name.c_str()); !value.empty()) {
            option.text(ticket) = std::move(value);
        }
    }
    ticket.numberUp = std::atoi(defaults.value(kVendorNumberUp).c_str());
    if (ticket.numberUp == 0) ticket.numberUp = 1;
    ticket.numberUpDirection = defaults.value(kVendorNumberUpDirection);
    return ticket;
}

}  // namespace

std::string defaultsProblem(pappl_printer_t* printer, int numVendor, cups_option_t* vendor) {
    const IppOwner attrs(papplPrinterGetDriverAttributes(printer), ippDelete);
    if (!attrs) return {};
    // Each value among those the printer lists for it.
    for (int i = 0; i < numVendor; ++i) {
        const std::string supported = std::string(vendor[i].name) + "-supported";
        ipp_attribute_t* values = ippFindAttribute(attrs.get(), supported.c_str(), IPP_TAG_ZERO);
        if (values != nullptr && !listed(values, vendor[i].value))
            return std::string(vendor[i].name) + " \"" + vendor[i].value + "\" is not supported";
    }
    // Then what every job that leaves them to the printer would be made of.
    const Defaults defaults(attrs.get(), numVendor, vendor);
    const FilterCommand command = buildFilterCommand(defaultTicket(defaults));
    // Secure print is never a default: its PIN is each job's own.
    if (!command.error.empty()) return command.error + ": every job that left it to the printer would be aborted";
    return {};
}

}  // namespace vlprinterapp
