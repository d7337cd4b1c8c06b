// SPDX-License-Identifier: Apache-2.0
#include "printerapp/held_output.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vlprinterapp {

HeldOutput::HeldOutput(Device device, size_t checkedPrograms, size_t limit)
    : device_(std::move(device)), checkedPrograms_(checkedPrograms), limit_(limit), checkedDone_(checkedPrograms) {}

bool HeldOutput::write(const char* data, size_t size) {
    if (writeFailed_) return false;
    if (released_) return device_(data, size);
    if (failed_) return true;  // dropped: the chain is failing and its end is awaited
    held_.append(data, size);
    return releaseWhenReady();
}

void HeldOutput::programEnded(size_t index, int status) {
    if (released_) return;
    if (status != 0) {
        failed_ = true;
        held_.clear();
        held_.shrink_to_fit();
        return;
    }
    if (index < checkedPrograms_) checkedDone_[index] = true;
    if (!held_.empty() && !releaseWhenReady()) writeFailed_ = true;
}

bool HeldOutput::finish(bool converted) {
    if (!converted || failed_) {
        held_.clear();
        return !writeFailed_;
    }
    if (writeFailed_) return false;
    if (released_ || held_.empty()) return true;
    released_ = true;
    const bool written = device_(held_.data(), held_.size());
    held_.clear();
    return written;
}

bool HeldOutput::firstPageWhole() {
    // Each DSC comment at the start of a line is looked at once: scanned_ is where the next look
    // begins, held back at a comment too short yet to tell, or a line start cut at the end.
    static constexpr std::string_view kPage = "\n%%Page:";
    static constexpr std::string_view kTrailer = "\n%%Trailer";
    static constexpr std::string_view kEof = "\n%%EOF";
    const std::string_view text(held_);
    while (!pageWhole_) {
        const size_t at = text.find("\n%%", scanned_);
        if (at == std::string_view::npos) {
            scanned_ = std::max(scanned_, text.size() > 2 ? text.size() - 2 : 0);
            break;
        }
        const std::string_view line = text.substr(at);
        if (line.size() < kTrailer.size()) {
            scanned_ = at;
            break;
        }
        if (line.substr(0, kPage.size()) == kPage)
            pageWhole_ = ++pagesSeen_ >= 2;
        else if (pagesSeen_ > 0 && (line.substr(0, kTrailer.size()) == kTrailer || line.substr(0, kEof.size()) == kEof))
            pageWhole_ = true;
        scanned_ = at + 1;
    }
    return pageWhole_;
}

bool HeldOutput::releaseWhenReady() {
    const bool checked = std::all_of(checkedDone_.begin(), checkedDone_.end(), [](bool done) { return done; });
    if (!(checked && firstPageWhole()) && held_.size() < limit_) return true;
    released_ = true;
    const bool written = device_(held_.data(), held_.size());
    held_.clear();
    held_.shrink_to_fit();
    return written;
}

}  // namespace vlprinterapp
