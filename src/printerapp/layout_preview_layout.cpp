// SPDX-License-Identifier: Apache-2.0
#include "printerapp/layout_preview_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vlprinterapp {

namespace {

// FNV-1a, 64 bits: a short, stable name for a set of options (file names of the cache).
std::string hashText(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The order of the pages on a sheet, in words, for a presentation-direction-number-up keyword.
const char* directionWords(const std::string& direction) {
    static const struct {
        const char* keyword;
        const char* words;
    } kDirections[] = {
        {"toright-tobottom", "left to right, then down"},  {"toleft-tobottom", "right to left, then down"},
        {"tobottom-toright", "top to bottom, then right"}, {"tobottom-toleft", "top to bottom, then left"},
        {"toright-totop", "left to right, then up"},       {"toleft-totop", "right to left, then up"},
        {"totop-toright", "bottom to top, then right"},    {"totop-toleft", "bottom to top, then left"},
    };
    for (const auto& entry : kDirections)
        if (direction == entry.keyword) return entry.words;
    return "left to right, then down";
}

// The tiles of a poster keyword ("2x2": 4); 0 for none.
int posterTiles(const std::string& poster) {
    if (poster.size() != 3 || poster[1] != 'x' || poster[0] < '1' || poster[0] > '9' || poster[2] < '1' ||
        poster[2] > '9')
        return 0;
    return (poster[0] - '0') * (poster[2] - '0');
}

std::string coverWords(const CoverRequest& cover, const char* which) {
    if (cover.type == "print-none") return std::string("a blank ") + which + " cover";
    if (cover.type == "print-front") return std::string("a ") + which + " cover printed on its front";
    if (cover.type == "print-both") return std::string("a ") + which + " cover printed on both sides";
    return {};
}

bool isBooklet(const JobTicket& ticket) {
    return (!ticket.booklet.empty() && ticket.booklet != "none") || ticket.bookletMaker;
}

}  // namespace

std::string layoutCaption(const JobTicket& ticket) {
    std::vector<std::string> parts;
    const int tiles = posterTiles(ticket.poster);
    if (isBooklet(ticket)) {
        std::string binding = ticket.booklet.empty() || ticket.booklet == "none" ? "left-binding" : ticket.booklet;
        binding = binding.substr(0, binding.find('-'));
        parts.push_back("booklet bound on the " + binding + ", fold along the short edge");
    } else if (tiles > 0) {
        parts.push_back("poster on " + std::to_string(tiles) + " sheets (" + ticket.poster.substr(0, 1) + " by " +
                        ticket.poster.substr(2, 1) + ")" + (ticket.posterFrame ? " with tile frames" : ""));
    } else if (ticket.numberUp > 1) {
        parts.push_back(std::to_string(ticket.numberUp) + " pages a sheet, " +
                        directionWords(ticket.numberUpDirection));
    } else {
        parts.emplace_back("1 page a sheet");
    }
    if (!isBooklet(ticket)) {
        if (ticket.sides == "two-sided-long-edge") parts.emplace_back("two-sided, turned on the long edge");
        if (ticket.sides == "two-sided-short-edge") parts.emplace_back("two-sided, turned on the short edge");
    }
    if (!ticket.pageBorder.empty() && ticket.pageBorder != "none") parts.emplace_back("a border round each page");
    for (const std::string& cover : {coverWords(ticket.frontCover, "front"), coverWords(ticket.backCover, "back")})
        if (!cover.empty()) parts.push_back(cover);
    if (ticket.interleave == "blank") parts.emplace_back("a blank sheet after each sheet");
    if (ticket.interleave == "printed") parts.emplace_back("a printed sheet after each sheet");
    if (ticket.rotate180) parts.emplace_back("turned upside down");
    std::string caption;
    for (const std::string& part : parts) caption += (caption.empty() ? "" : "; ") + part;
    return caption;
}

PreviewLayout previewLayoutFor(const JobTicket& defaults, const std::string& sampleTag) {
    PreviewLayout layout;
    // Every default but those that show on no picture: trays and media type, copies, offset,
    // the job's name, user and e-mail. A direction matters only with more than one page a
    // sheet, as in a job.
    JobTicket& ticket = layout.ticket;
    ticket = defaults;
    const JobTicket none;
    ticket.copies = none.copies;
    ticket.collate = none.collate;
    ticket.offset = none.offset;
    ticket.mediaSource.clear();
    ticket.mediaType.clear();
    ticket.frontCover.source.clear();
    ticket.backCover.source.clear();
    ticket.interleaveSource.clear();
    ticket.email.clear();
    ticket.jobName.clear();
    ticket.userName.clear();
    ticket.firstPage = none.firstPage;
    ticket.lastPage = none.lastPage;
    if (ticket.numberUp <= 1) ticket.numberUpDirection.clear();
    // Printed at once, whatever the defaults say: a proof, a stored job or secure print would
    // hold the sample on the printer, and secure print wants a PIN the preview never has.
    layout.heldOutputMethod = !defaults.outputMethod.empty() && defaults.outputMethod != "normal";
    ticket.outputMethod = "normal";
    ticket.pin.clear();

    layout.command = buildFilterCommand(ticket);
    std::vector<Option> all = layout.command.pstopsOptions;
    all.insert(all.end(), layout.command.filterOptions.begin(), layout.command.filterOptions.end());
    layout.key = hashText(sampleTag + "\n" + optionString(all));
    layout.caption = layoutCaption(ticket);
    const bool twoSided =
        isBooklet(ticket) || ticket.sides == "two-sided-long-edge" || ticket.sides == "two-sided-short-edge";
    layout.sides = std::clamp(std::max(twoSided ? 2 : 1, posterTiles(ticket.poster)), 1, kMaxPreviewSides);
    return layout;
}

}  // namespace vlprinterapp
