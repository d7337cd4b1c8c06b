// SPDX-License-Identifier: Apache-2.0
#include "printerapp/job_pages.hpp"

#include <charconv>

namespace vlprinterapp {

namespace {

// A whole number at the start of text (after blanks), and where it ends; false when none.
bool readNumber(std::string_view& text, int& number) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // from_chars skips no blanks, hence the loop above; it returns an error when the number
    // overflows an int.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

}  // namespace

void countPageLine(std::string_view line, PrintedPages& pages) {
    constexpr std::string_view kMark = "PAGE:";
    if (line.substr(0, kMark.size()) != kMark) return;
    line.remove_prefix(kMark.size());
    int page = 0, copies = 0;
    // Each readNumber call moves line past what it read, so page must be read before copies; a
    // word in either place leaves the line uncounted. "PAGE: 3 2" adds 1 to impressions and 2 to
    // completed.
    if (!readNumber(line, page) || !readNumber(line, copies) || copies < 1) return;
    ++pages.impressions;
    pages.completed += copies;
}

PrintedPages printedPages(std::string_view messages) {
    PrintedPages pages;
    while (!messages.empty()) {
        const size_t end = messages.find('\n');
        countPageLine(messages.substr(0, end), pages);
        // A last line without a newline has been counted by now, and emptying messages ends the
        // loop.
        messages.remove_prefix(end == std::string_view::npos ? messages.size() : end + 1);
    }
    return pages;
}

void notePrintedPages(pappl_job_t* job, const PrintedPages& pages, int alreadyCounted) {
    if (pages.impressions == 0) return;
    papplJobSetImpressions(job, pages.impressions);
    // PAPPL adds this value to its count rather than storing it. With 6 completed, 1
    // alreadyCounted and 0 so far, 5 is added.
    papplJobSetImpressionsCompleted(job, pages.completed - alreadyCounted - papplJobGetImpressionsCompleted(job));
}

}  // namespace vlprinterapp
