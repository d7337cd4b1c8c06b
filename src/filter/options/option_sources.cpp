// SPDX-License-Identifier: Apache-2.0
#include "filter/options/option_sources.hpp"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace vlfilter {

namespace {

constexpr const char* kCopiesKey = "com.apple.print.PrintSettings.PMCopies..n.";
constexpr int kMaxCopies = 9999;

// The job's options with the values resolved so far in front of them.
class OptionResolver {
public:
    OptionResolver(int numOptions, cups_option_t* options) : numOptions_(numOptions), options_(options) {}

    // The value resolved so far, else the job's own, else null.
    const char* get(const char* name) const {
        for (auto it = values_.rbegin(); it != values_.rend(); ++it)
            if (strcasecmp(it->name.c_str(), name) == 0) return it->value.c_str();
        return given(name);
    }
    // The job's own value, else null.
    const char* given(const char* name) const { return cupsGetOption(name, numOptions_, options_); }
    void set(const char* name, std::string value) { values_.push_back({name, std::move(value)}); }
    std::vector<OptionValue> take() { return std::move(values_); }

private:
    int numOptions_;
    cups_option_t* options_;
    std::vector<OptionValue> values_;
};

// A boolean job option as CUPS spells it ("True", "on", "yes" in any case).
bool isTrueWord(const char* value) {
    return strcasecmp(value, "true") == 0 || strcasecmp(value, "on") == 0 || strcasecmp(value, "yes") == 0;
}

// An IPP job-password asks the printer to hold the job until the PIN is typed on its panel; the
// job is then secure print whatever else it says, so that a PIN never prints in the open. A
// hashed password cannot be the PIN: an empty one makes the job refused for want of a PIN.
void applyJobPassword(OptionResolver& r) {
    const char* password = r.given("job-password");
    if (password == nullptr) return;
    const char* encryption = r.given("job-password-encryption");
    const bool plain = encryption == nullptr || strcasecmp(encryption, "none") == 0;
    r.set("OutputMethod", "SecurePrint");
    r.set("VLSecurePIN", plain ? password : "");
}

// The PPD interface of libcups 2.4 is marked deprecated but is the interface of a PPD driver;
// only these calls are exempt from the deprecation warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Every option of the PPD that the job leaves out takes the PPD's marked choice (its first where
// none is marked). A custom choice
// holds no value of its own here, and the "None" of an option that takes a typed value (a PIN,
// an address) is no value: both are left out.
void applyPpdChoices(OptionResolver& r, ppd_file_t* ppd) {
    if (ppd == nullptr) return;
    for (ppd_option_t* option = ppdFirstOption(ppd); option != nullptr; option = ppdNextOption(ppd)) {
        if (r.get(option->keyword) != nullptr) continue;
        const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, option->keyword);
        // A default that names none of the option's choices ("*DefaultCollate: Maybe") marks
        // none: the option then takes its first choice, as a print dialog shows it.
        if (choice == nullptr && option->num_choices > 0) choice = &option->choices[0];
        if (choice == nullptr || std::strcmp(choice->choice, "Custom") == 0) continue;
        if (std::strcmp(choice->choice, "None") == 0 && ppdFindCustomOption(ppd, option->keyword) != nullptr) continue;
        r.set(option->keyword, choice->choice);
    }
}

#pragma GCC diagnostic pop

// One copy count for the printer: the standard count when the job asks for more than one copy,
// else the print dialog's copy key, else one.
void applyCopies(OptionResolver& r, const char* copies) {
    const int count = iCopiesArgument(copies);
    if (count > 1 || r.given(kCopiesKey) == nullptr) r.set(kCopiesKey, std::to_string(count));
}

// Collated or not, from the dialog's key, else the standard ones; unknown stays unset.
void applyCollate(OptionResolver& r) {
    if (r.given("VLCollate") != nullptr) return;
    bool collated = false;
    if (const char* collate = r.get("Collate"); collate != nullptr)
        collated = isTrueWord(collate);
    else if (const char* handling = r.get("multiple-document-handling"); handling != nullptr)
        collated = strcasecmp(handling, "separate-documents-uncollated-copies") != 0;
    else
        return;
    r.set("VLCollate", collated ? "True" : "False");
}

// The dialog's tray key alone also selects the tray of the job's setup (read before the PPD's
// default fills InputSlot).
void applyDialogTray(OptionResolver& r) {
    const char* dialog = r.given("VLInputSlot");
    if (dialog != nullptr && r.given("InputSlot") == nullptr) r.set("InputSlot", dialog);
}

// The body's tray for the sheets after an inserted one is the job's input slot.
void applyBodyTray(OptionResolver& r) {
    if (r.get("VLInputSlot") != nullptr) return;
    if (const char* slot = r.get("InputSlot"); slot != nullptr) r.set("VLInputSlot", slot);
}

// A booklet is printed on both sides, turned on the short edge unless its Binding says "Long":
// its sheets are folded across their long side.
void applyBookletDuplex(OptionResolver& r) {
    const char* booklet = r.get("VLDuplex");
    if (booklet == nullptr) return;
    const std::string_view kind(booklet);
    if (!kind.starts_with("BookletL") && !kind.starts_with("BookletR") && !kind.starts_with("BookletD") &&
        !kind.starts_with("BookletU"))
        return;
    const char* binding = r.get("Binding");
    const bool longEdge = binding != nullptr && std::string_view(binding).starts_with("Long");
    r.set("Duplex", longEdge ? "DuplexNoTumble" : "DuplexTumble");
}

}  // namespace

int iCopiesArgument(const char* copies) {
    if (copies == nullptr || *copies == '\0' || std::strlen(copies) > 4) return 1;
    int count = 0;
    for (const char* c = copies; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 1;
        count = count * 10 + (*c - '0');
    }
    return count >= 1 && count <= kMaxCopies ? count : 1;
}

std::vector<OptionValue> resolvedOptionValues(int numOptions, cups_option_t* options, ppd_file_t* ppd,
                                              const char* copies) {
    OptionResolver r(numOptions, options);
    applyJobPassword(r);
    applyDialogTray(r);
    applyPpdChoices(r, ppd);
    applyCopies(r, copies);
    applyCollate(r);
    applyBodyTray(r);
    applyBookletDuplex(r);
    return r.take();
}

}  // namespace vlfilter
