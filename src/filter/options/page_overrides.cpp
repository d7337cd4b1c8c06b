// SPDX-License-Identifier: Apache-2.0
#include "filter/options/page_overrides.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "filter/options/job_options_internal.hpp"

namespace vlfilter {

namespace {

constexpr size_t kMaxDigits = 10;
constexpr size_t kMaxChoiceName = 40;

// The tray words of the model's InputSlot, matched exactly.
constexpr std::array<std::string_view, 5> kTrayWords = {"Tray1", "Tray2", "Tray3", "Tray4", "Tray5"};

// Reads the rules of a word, keeping the first fault.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ParsedPageOverrides run() {
        ParsedPageOverrides result;
        if (text_.empty()) return fail("the word is empty");
        if (text_.size() > kMaxPageOverrideWord) return fail("the word is longer than 8192 bytes");
        for (;;) {
            PageOverride rule;
            if (!readRule(rule)) return fail(error_);
            if (result.rules.size() == kMaxPageOverrideRules) return fail("more than 64 rules");
            result.rules.push_back(std::move(rule));
            if (at_ == text_.size()) break;
            if (!take(';')) return fail("a rule ends in something other than ';'");
        }
        std::sort(result.rules.begin(), result.rules.end(),
                  [](const PageOverride& a, const PageOverride& b) { return a.first < b.first; });
        for (size_t i = 1; i < result.rules.size(); ++i)
            if (result.rules[i].first <= result.rules[i - 1].last) return fail("two rules name the same page");
        return result;
    }

private:
    ParsedPageOverrides fail(std::string why) {
        ParsedPageOverrides result;
        result.error = "VLPageOverrides: " + std::move(why);
        return result;
    }
    bool bad(const char* why) {
        error_ = why;
        return false;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // A page number: 1 to 2147483647, no sign, no leading zero.
    bool readPage(int& page) {
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start <= kMaxDigits) ++at_;
        const size_t digits = at_ - start;
        if (digits == 0 || digits > kMaxDigits || text_[start] == '0') return bad("a page number is not one");
        long long value = 0;
        for (size_t i = start; i < at_; ++i) value = value * 10 + (text_[i] - '0');
        if (value > std::numeric_limits<int>::max()) return bad("a page number is too large");
        page = static_cast<int>(value);
        return true;
    }
    // A word of letters and digits, 1 to 40 bytes.
    bool readWord(std::string_view& word) {
        const size_t start = at_;
        while (at_ < text_.size() && at_ - start <= kMaxChoiceName &&
               ((text_[at_] >= 'A' && text_[at_] <= 'Z') || (text_[at_] >= 'a' && text_[at_] <= 'z') ||
                (text_[at_] >= '0' && text_[at_] <= '9')))
            ++at_;
        word = text_.substr(start, at_ - start);
        if (word.empty() || word.size() > kMaxChoiceName) return bad("a setting's word is empty or too long");
        return true;
    }
    bool readSetting(PageSettings& settings) {
        std::string_view key, value;
        if (!readWord(key)) return false;
        if (!take('=')) return bad("a setting has no '='");
        if (!readWord(value)) return false;
        if (key == "InputSlot") {
            if (settings.tray) return bad("InputSlot is given twice in a rule");
            TraySelection tray;
            if (std::find(kTrayWords.begin(), kTrayWords.end(), value) != kTrayWords.end()) {
                tray.source = TraySelection::Source::Position;
                tray.position = *trayMediaPosition(std::string(value).c_str());
            } else if (value == "Manual") {
                tray.source = TraySelection::Source::Manual;
            } else if (value != "Auto") {
                return bad("InputSlot names no tray of the printer");
            }
            settings.tray = tray;
        } else if (key == "MediaType") {
            if (settings.mediaType) return bad("MediaType is given twice in a rule");
            settings.mediaType = std::string(value);
        } else if (key == "Duplex") {
            if (settings.duplex) return bad("Duplex is given twice in a rule");
            if (value == "None")
                settings.duplex = DuplexKind::OneSided;
            else if (value == "DuplexNoTumble")
                settings.duplex = DuplexKind::LongEdge;
            else if (value == "DuplexTumble")
                settings.duplex = DuplexKind::ShortEdge;
            else
                return bad("Duplex is not None, DuplexNoTumble or DuplexTumble");
        } else {
            return bad("a setting is not InputSlot, MediaType or Duplex");
        }
        return true;
    }
    bool readRule(PageOverride& rule) {
        if (!readPage(rule.first)) return false;
        if (!take('-')) return bad("a page range has no '-'");
        if (!readPage(rule.last)) return false;
        if (rule.last < rule.first) return bad("a page range ends before it begins");
        if (!take(':')) return bad("a page range is not followed by ':'");
        do {
            if (!readSetting(rule.settings)) return false;
        } while (take(','));
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

ParsedPageOverrides parsePageOverrides(std::string_view word) {
    return Parser(word).run();
}

const PageOverride* overrideForPage(const std::vector<PageOverride>& rules, long page) {
    for (const PageOverride& rule : rules)
        if (page >= rule.first && page <= rule.last) return &rule;
    return nullptr;
}

std::string sPageOverridesRefusal(const JobOptions& options) {
    if (!options.pageOverridesError.empty()) return options.pageOverridesError;
    if (options.pageOverrides.empty()) return {};
    // The overrides are written into the pages as the filter streams them; a second pass that
    // places pages on other sheets, or several pages on one, would carry them to the wrong sheet.
    if (options.spool || options.nupFaces > 1 || options.layoutNup)
        return "VLPageOverrides cannot be combined with booklet, poster, covers, interleave sheets or several "
               "pages a sheet";
    return {};
}

}  // namespace vlfilter
