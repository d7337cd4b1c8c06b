// SPDX-License-Identifier: Apache-2.0
#include "printerapp/ppd_keywords.hpp"

#include <strings.h>

#include <array>
#include <cctype>
#include <string_view>

namespace vlprinterapp {

namespace {

// One rule of CUPS's: a choice named so (or, with prefix, whose name starts so) has this keyword.
struct NameRule {
    std::string_view name;
    bool prefix;
    std::string_view keyword;
};

// CUPS's named InputSlot choices (ppd-cache.c, _ppdCacheCreateWithPPD).
constexpr std::array<NameRule, 14> kSourceRules = {{
    {"Auto", true, "auto"},
    {"Default", false, "auto"},
    {"Cassette", false, "main"},
    {"PhotoTray", false, "photo"},
    {"CDTray", false, "disc"},
    {"Multipurpose", true, "by-pass-tray"},
    {"MP", false, "by-pass-tray"},
    {"MPTray", false, "by-pass-tray"},
    {"LargeCapacity", false, "large-capacity"},
    {"Lower", true, "bottom"},
    {"Middle", true, "middle"},
    {"Upper", true, "top"},
    {"Side", true, "side"},
    {"Roll", false, "main-roll"},
}};

// CUPS's named MediaType choices, each a PWG 5101.1 keyword.
constexpr std::array<NameRule, 15> kTypeRules = {{
    {"Auto", true, "auto"},
    {"Any", false, "auto"},
    {"Default", false, "auto"},
    {"Card", true, "cardstock"},
    {"Env", true, "envelope"},
    {"Gloss", true, "photographic-glossy"},
    {"HighGloss", false, "photographic-high-gloss"},
    {"Matte", false, "photographic-matte"},
    {"Plain", true, "stationery"},
    {"Coated", true, "stationery-coated"},
    {"Inkjet", false, "stationery-inkjet"},
    {"Letterhead", false, "stationery-letterhead"},
    {"Preprint", true, "stationery-preprinted"},
    {"Recycled", false, "stationery-recycled"},
    {"Transparen", true, "transparency"},
}};

bool matches(const NameRule& rule, const std::string& choice) {
    if (rule.prefix)
        return choice.size() >= rule.name.size() &&
               strncasecmp(choice.c_str(), rule.name.data(), rule.name.size()) == 0;
    return choice.size() == rule.name.size() && strncasecmp(choice.c_str(), rule.name.data(), rule.name.size()) == 0;
}

template <size_t N>
const NameRule* findRule(const std::array<NameRule, N>& rules, const std::string& choice) {
    for (const NameRule& rule : rules)
        if (matches(rule, choice)) return &rule;
    return nullptr;
}

bool isLower(char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0;
}
bool isUpper(char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}
bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A PPD name as a lower-case IPP keyword, as CUPS's pwg_unppdize_name makes it with "_" as the
// one character besides '-' that becomes a dash: a dash between a lower-case letter or digit and
// a capital, and between a letter and a digit; no dash first, twice or last.
std::string unppdize(const std::string& ppd) {
    if (!ppd.empty() && isLower(ppd[0])) {
        bool asIs = true;
        for (size_t i = 1; i < ppd.size() && asIs; ++i) {
            const char c = ppd[i];
            if (isUpper(c) || c == '_' || (c == '-' && ppd[i - 1] == '-') || (c == '-' && i + 1 == ppd.size()))
                asIs = false;
        }
        if (asIs) return ppd;
    }
    std::string name;
    bool noDash = true;
    for (size_t i = 0; i < ppd.size(); ++i) {
        const char c = ppd[i];
        const char next = i + 1 < ppd.size() ? ppd[i + 1] : '\0';
        if (isAlnum(c)) {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            noDash = false;
        } else if (c == '-' || c == '_') {
            if (!noDash) {
                name += '-';
                noDash = true;
            }
        } else {
            name += c;
            noDash = false;
        }
        if (!noDash) {
            if (!isUpper(c) && isAlnum(c) && isUpper(next)) {
                name += '-';
                noDash = true;
            } else if (!isDigit(c) && isDigit(next)) {
                name += '-';
                noDash = true;
            }
        }
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

}  // namespace

std::string ippSourceForPpdChoice(const std::string& choice) {
    if (const NameRule* rule = findRule(kSourceRules, choice)) return std::string(rule->keyword);
    return unppdize(choice);
}

std::string ippTypeForPpdChoice(const std::string& choice) {
    if (const NameRule* rule = findRule(kTypeRules, choice)) return std::string(rule->keyword);
    return unppdize(choice);
}

}  // namespace vlprinterapp
