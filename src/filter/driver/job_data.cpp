// SPDX-License-Identifier: Apache-2.0
#include "filter/driver/job_data.hpp"

#include <cups/ppd.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "filter/jobticket/pjl_expansion.hpp"

namespace vlfilter {

namespace {

constexpr std::string_view kCustomPrefix = "Custom.";

// The output methods of the PPD in its spelling, and whether the printer holds the job.
struct OutputMethodChoice {
    const char* name;
    bool holds;
};
constexpr std::array<OutputMethodChoice, 4> kOutputMethods = {{
    {"Normal", false},
    {"Proof", true},
    {"Hold", true},
    {"SecurePrint", true},
}};

// The value without the "Custom." prefix that CUPS gives the value of a custom PPD option.
std::string_view withoutCustomPrefix(std::string_view value) {
    if (value.starts_with(kCustomPrefix)) value.remove_prefix(kCustomPrefix.size());
    return value;
}

// The text as upper-case hex, two digits a byte.
std::string hexOf(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// True when the job's IPP job-password came hashed, which no printer panel can take as a PIN.
bool bHashedPassword(const JobInputs& ctx) {
    const char* encryption = ctx.options.get("job-password-encryption");
    return encryption != nullptr && strcasecmp(encryption, "none") != 0;
}

// The PPD interface of libcups 2.4 is marked deprecated but is the interface of a PPD driver;
// only these calls are exempt from the deprecation warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The most copies the printer makes: the PPD's "*cupsMaxCopies" (within 1 and
// kLargestCopyCount), else 9999.
int iMaxCopies(const JobInputs& ctx) {
    const ppd_attr_t* attr = ctx.ppd ? ppdFindAttr(ctx.ppd.get(), "cupsMaxCopies", nullptr) : nullptr;
    if (attr == nullptr || attr->value == nullptr) return kDefaultMaxCopies;
    const std::optional<int> max = wholeCopyCount(attr->value, kLargestCopyCount);
    return max ? *max : kDefaultMaxCopies;
}

#pragma GCC diagnostic pop

}  // namespace

std::optional<int> wholeCopyCount(std::string_view text, int max) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
    }
    if (count < 1 || count > max) return std::nullopt;
    return count;
}

std::optional<std::string> secureHoldPin(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::string_view digits = withoutCustomPrefix(value);
    if (digits.size() < kSecurePinMinDigits || digits.size() > kSecurePinMaxDigits) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return std::string(digits);
}

void vApplyEnvironmentPin(JobInputs& ctx) {
    const char* pin = std::getenv(kSecurePinVariable);
    if (pin == nullptr) return;
    ctx.setOption(kOutputMethodOption, "SecurePrint");
    ctx.setOption(kSecurePinOption, (std::string(kCustomPrefix) + pin).c_str());
    ::unsetenv(kSecurePinVariable);
}

void vApplyJobArguments(JobInputs& ctx, const char* user, const char* title) {
    if (ctx.options.get(kJobNameOption) == nullptr && title != nullptr && *title != '\0')
        ctx.setOption(kJobNameOption, title);
    if (ctx.options.get(kJobOwnerOption) == nullptr && user != nullptr && *user != '\0')
        ctx.setOption(kJobOwnerOption, user);
}

std::string sPrepareJobTicket(JobInputs& ctx, const std::string& customizationPath) {
    const OutputMethodChoice* method = nullptr;
    if (const char* given = ctx.options.get(kOutputMethodOption); given != nullptr) {
        for (const OutputMethodChoice& choice : kOutputMethods)
            if (strcasecmp(given, choice.name) == 0) method = &choice;
        // The templates match the PPD's spelling only: "secureprint" must not print in the open.
        if (method != nullptr && std::strcmp(given, method->name) != 0)
            ctx.setOption(kOutputMethodOption, method->name);
    }

    // The PPD's "None" is no address: the notification line is then left out.
    if (const char* address = ctx.options.get(kEMailAddressOption); address != nullptr) {
        if (std::strcmp(address, "None") == 0) {
            ctx.removeOption(kEMailAddressOption);
        } else if (std::string_view(address).starts_with(kCustomPrefix)) {
            const std::string plain(withoutCustomPrefix(address));
            ctx.setOption(kEMailAddressOption, plain.c_str());
        }
    }

    const std::optional<std::string> pin = secureHoldPin(ctx.options.get(kSecurePinOption));
    if (pin) {
        const bool hexCoded = ctx.tablesLoaded && detail::bEncodeType(ctx.tables, kSecurePinOption);
        ctx.setOption(kSecurePinOption, hexCoded ? hexOf(*pin).c_str() : pin->c_str());
    }

    // The copy count goes into the PJL header as it is written: it must be a count the printer
    // makes, so that the sheets reported are the sheets printed.
    if (const char* copies = ctx.options.get(kCopiesOption); copies != nullptr) {
        const int max = iMaxCopies(ctx);
        const std::optional<int> count = wholeCopyCount(copies, max);
        if (!count)
            return std::string("the copy count (") + kCopiesOption + ") is not a whole number from 1 to " +
                   std::to_string(max) + "; the job is not printed.";
        ctx.setOption(kCopiesOption, std::to_string(*count).c_str());
    }

    if (method == nullptr || !method->holds) return {};
    if (!ctx.tablesLoaded)
        return std::string("OutputMethod=") + method->name +
               " asks the printer to hold the job, but the customization file " + customizationPath +
               " could not be loaded: the job would print at once; it is not printed.";
    if (std::strcmp(method->name, "SecurePrint") == 0 && !pin) {
        const char* given = ctx.options.get(kSecurePinOption);
        std::string why = "no VLSecurePIN given";
        if (ctx.options.get("job-password") != nullptr)
            why = bHashedPassword(ctx) ? "the job-password given is hashed" : "the job-password given is not one";
        else if (given != nullptr && std::strcmp(given, "None") != 0)
            why = "the VLSecurePIN given is not one";
        return std::string("secure print needs a PIN of ") + std::to_string(kSecurePinMinDigits) + " to " +
               std::to_string(kSecurePinMaxDigits) + " digits (" + why +
               ", for example -o VLSecurePIN=Custom.1234); the job is not printed.";
    }
    return {};
}

}  // namespace vlfilter
