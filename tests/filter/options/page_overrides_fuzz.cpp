// SPDX-License-Identifier: Apache-2.0
// Fuzzes the page overrides word: whatever it takes is a list of ordered, disjoint rules within
// the bounds, which written out again in the word's form reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/options/page_overrides.hpp"

using namespace vlfilter;

namespace {

// The word for a rule list, in the form the parser reads.
std::string wordOf(const std::vector<PageOverride>& rules) {
    std::string word;
    for (const PageOverride& rule : rules) {
        // The separator goes between rules only, because the parser refuses a word that ends in
        // ';'.
        if (!word.empty()) word += ';';
        // Both ends are written even for a single page, as in 3-3, since a range without '-' is
        // refused.
        word += std::to_string(rule.first) + "-" + std::to_string(rule.last) + ":";
        std::string settings;
        const auto add = [&settings](const std::string& text) { settings += (settings.empty() ? "" : ",") + text; };
        if (const auto& tray = rule.settings.tray) {
            if (tray->source == TraySelection::Source::Manual) add("InputSlot=Manual");
            if (tray->source == TraySelection::Source::Automatic) add("InputSlot=Auto");
            if (tray->source == TraySelection::Source::Position) {
                // The reverse of the parser's tray table. The positions do not follow the tray
                // numbers: Tray1 is 3, and Tray2 to Tray4 are 0 to 2. A tray added to the parser
                // needs a line here too.
                const char* name = tray->position == 3    ? "Tray1"
                                   : tray->position == 0  ? "Tray2"
                                   : tray->position == 1  ? "Tray3"
                                   : tray->position == 2  ? "Tray4"
                                   : tray->position == 38 ? "Tray5"
                                                          : nullptr;
                // A position without a name means the parser produced a tray that no word can
                // express, which counts as a finding.
                if (name == nullptr) std::abort();
                add(std::string("InputSlot=") + name);
            }
        }
        if (rule.settings.mediaType) add("MediaType=" + *rule.settings.mediaType);
        if (const auto& duplex = rule.settings.duplex)
            add(*duplex == DuplexKind::OneSided   ? "Duplex=None"
                : *duplex == DuplexKind::LongEdge ? "Duplex=DuplexNoTumble"
                                                  : "Duplex=DuplexTumble");
        word += settings;
    }
    return word;
}

}  // namespace

// Broken rules end in abort, which the fuzzer records as a crash. The input has no terminating
// zero, so its length always travels with it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view word(reinterpret_cast<const char*>(data), size);
    const ParsedPageOverrides parsed = parsePageOverrides(word);
    // A refused word must leave no rules behind, so a caller can't apply half of it.
    if (!parsed.error.empty()) {
        if (!parsed.rules.empty()) std::abort();
        return 0;
    }
    if (parsed.rules.empty() || parsed.rules.size() > kMaxPageOverrideRules) std::abort();
    for (size_t i = 0; i < parsed.rules.size(); ++i) {
        const PageOverride& rule = parsed.rules[i];
        if (rule.first < 1 || rule.last < rule.first) std::abort();
        // Comparing with the previous rule's last page checks order and overlap at once: 1-3
        // followed by 3-4 would share page 3 and abort.
        if (i > 0 && rule.first <= parsed.rules[i - 1].last) std::abort();
        // Compares addresses, so the lookup must return this very element of the list, at both
        // ends of its range.
        if (overrideForPage(parsed.rules, rule.first) != &rule || overrideForPage(parsed.rules, rule.last) != &rule)
            std::abort();
        if (rule.settings.mediaType && (rule.settings.mediaType->empty() || rule.settings.mediaType->size() > 40))
            std::abort();
    }
    // The rules are compared rather than the words, since the input may list its rules in another
    // order than the sorted one written here.
    const ParsedPageOverrides again = parsePageOverrides(wordOf(parsed.rules));
    if (!again.error.empty() || again.rules != parsed.rules) std::abort();
    return 0;
}
