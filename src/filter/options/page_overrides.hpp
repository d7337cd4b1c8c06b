// SPDX-License-Identifier: Apache-2.0
// Page overrides: settings that hold for some pages of a job only (a first page from the
// letterhead tray, the rest from the default tray). They come in one option word,
// "VLPageOverrides", a list of rules separated by ';', each a page range and the settings it
// changes:
//
//   FIRST-LAST:KEY=WORD[,KEY=WORD...][;FIRST-LAST:...]
//
// FIRST and LAST are page numbers of the document as the filter reads it (1 to 2147483647,
// FIRST <= LAST), KEY is InputSlot (Tray1 to Tray5, Manual, Auto), MediaType (a MediaType choice
// of the PPD) or Duplex (None, DuplexNoTumble, DuplexTumble), each at most once a rule. Ranges
// of different rules do not overlap. Anything else makes the whole word invalid: the job is
// refused rather than printed with settings it did not ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/options/job_options.hpp"

namespace vlfilter {

// The rules of a word, or why it is not one.
struct ParsedPageOverrides {
    std::vector<PageOverride> rules;
    std::string error;  // empty when the word is valid
};

inline constexpr size_t kMaxPageOverrideRules = 64;
inline constexpr size_t kMaxPageOverrideWord = 8192;

// Parses the option word strictly: every byte must belong to the form above.
ParsedPageOverrides parsePageOverrides(std::string_view word);

// The rule that holds for page (1-based), or null when none does.
const PageOverride* overrideForPage(const std::vector<PageOverride>& rules, long page);

// Why the job's page overrides cannot be printed (an invalid word, or a setting that moves or
// joins pages: booklet, poster, covers, interleave sheets, several pages a sheet); empty when
// they can, or when the job has none.
std::string sPageOverridesRefusal(const JobOptions& options);

}  // namespace vlfilter
