// SPDX-License-Identifier: Apache-2.0
#include "filter/options/job_options.hpp"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/common_util.hpp"
#include "filter/options/job_options_internal.hpp"
#include "filter/options/page_overrides.hpp"

namespace vlfilter {

namespace {

constexpr const char* kLayoutNupKey = "com.apple.print.PrintSettings.PMLayoutNUp..b.";
constexpr const char* kLayoutDirectionKey = "com.apple.print.PrintSettings.PMLayoutDirection..n.";
constexpr const char* kLayoutRowsKey = "com.apple.print.PrintSettings.PMLayoutRows..n.";
constexpr const char* kLayoutColumnsKey = "com.apple.print.PrintSettings.PMLayoutColumns..n.";
constexpr const char* kOlderOrientationKey = "VLDocumentOrientation";
constexpr const char* kOrientationKey =
    "com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.";
constexpr const char* kBeginPagesKey = "com.apple.print.PrintSettings.PMTotalBeginPages..n.";
constexpr const char* kBorderKey = "com.apple.print.PrintSettings.PMBorder..b.";
constexpr const char* kBorderTypeKey = "com.apple.print.PrintSettings.PMBorderType..n.";
constexpr std::string_view kCustomMarker = "Custom.";

struct TrayRow {
    const char* value;
    int position;
};
constexpr TrayRow kTrays[] = {{"Tray1", 3}, {"Tray2", 0}, {"Tray3", 1}, {"Tray4", 2}, {"Tray5", 38}};

// A choice value matches a word when it begins with all of the word's bytes (case-sensitive).
bool startsWith(const char* value, const char* word) {
    return value != nullptr && std::strncmp(value, word, std::strlen(word)) == 0;
}

// A switch is on when its first four bytes spell "true", "True" or "TRUE".
bool isSwitchOn(const char* value) {
    return startsWith(value, "true") || startsWith(value, "True") || startsWith(value, "TRUE");
}

bool switchOption(const char* key, int numOptions, cups_option_t* options) {
    return isSwitchOn(cupsGetOption(key, numOptions, options));
}

// The cover kind of a switch and its kind option; None unless the switch is on and the kind known.
CoverKind coverKind(const char* switchKey, const char* kindKey, int numOptions, cups_option_t* options) {
    const char* on = cupsGetOption(switchKey, numOptions, options);
    const char* kind = cupsGetOption(kindKey, numOptions, options);
    if (on == nullptr || kind == nullptr || !isSwitchOn(on)) return CoverKind::None;
    if (startsWith(kind, "Off")) return CoverKind::None;
    if (startsWith(kind, "BlankPrinter")) return CoverKind::Blank;
    if (startsWith(kind, "PrintedSingle")) return CoverKind::PrintedSingle;
    if (startsWith(kind, "PrintedDouble")) return CoverKind::PrintedDouble;
    return CoverKind::None;
}

}  // namespace

bool bGetRotate180(int numOptions, cups_option_t* options) {
    return switchOption("Rotate180", numOptions, options);
}

bool bGetLayoutNup(int numOptions, cups_option_t* options) {
    return switchOption(kLayoutNupKey, numOptions, options);
}

// The layout direction of the print dialog (3, 5 or 6; anything else is 1) as its page order.
PageOrder readPageOrder(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(kLayoutDirectionKey, numOptions, options);
    if (value == nullptr) return PageOrder::Z;
    switch (str2num(value)) {
        case 3:
            return PageOrder::RZ;
        case 5:
            return PageOrder::N;
        case 6:
            return PageOrder::RN;
        default:
            return PageOrder::Z;
    }
}

// Pages per sheet: rows times columns; 1 unless both are given.
int iGetNupFaces(int numOptions, cups_option_t* options) {
    const char* rows = cupsGetOption(kLayoutRowsKey, numOptions, options);
    const char* columns = cupsGetOption(kLayoutColumnsKey, numOptions, options);
    if (rows == nullptr || columns == nullptr) return 1;
    // Unsigned multiplication: absurd values wrap instead of overflowing.
    return static_cast<int>(static_cast<unsigned>(str2num(rows)) * static_cast<unsigned>(str2num(columns)));
}

// Orientation from the dialog's option of the running system, else from the IPP orientation;
// portrait for N-up jobs on systems of version 10.5.0 and later.
namespace {

Orientation orientationFor(int numOptions, cups_option_t* options, bool older) {
    Orientation orientation = Orientation::Portrait;
    const char* dialog = cupsGetOption(older ? kOlderOrientationKey : kOrientationKey, numOptions, options);
    if (dialog != nullptr) {
        if (strcasecmp(dialog, "4") == 0) {
            orientation = Orientation::ReverseLandscape;
        } else if (strcasecmp(dialog, "2") == 0) {
            orientation = Orientation::Landscape;
        }
    } else {
        const char* ipp = cupsGetOption("orientation-requested", numOptions, options);
        if (ipp != nullptr) {
            if (strcasecmp(ipp, "6") == 0) {
                orientation = Orientation::ReversePortrait;
            } else if (strcasecmp(ipp, "5") == 0) {
                orientation = Orientation::ReverseLandscape;
            } else if (strcasecmp(ipp, "4") == 0) {
                orientation = Orientation::Landscape;
            }
        }
    }
    if (!older && iGetNupFaces(numOptions, options) > 1) return Orientation::Portrait;
    return orientation;
}

}  // namespace

Orientation readOrientation(int numOptions, cups_option_t* options) {
    return orientationFor(numOptions, options, bIsOlderSystem());
}

BookletKind readBooklet(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption("VLDuplex", numOptions, options);
    if (startsWith(value, "BookletL")) return BookletKind::BookletL;
    if (startsWith(value, "BookletR")) return BookletKind::BookletR;
    if (startsWith(value, "BookletU")) return BookletKind::BookletU;
    if (startsWith(value, "BookletD")) return BookletKind::BookletD;
    return BookletKind::None;
}

// The model's own duplex and binding options decide; where they say one-sided (or are absent,
// as from every Linux print dialog) the standard "Duplex" or IPP "sides" option the body prints
// with does, so that the body's duplex mode put back after a cover sheet is the one it had.
DuplexKind readDuplex(int numOptions, cups_option_t* options) {
    const char* duplex = cupsGetOption("VLDuplex", numOptions, options);
    const char* binding = cupsGetOption("Binding", numOptions, options);
    if (duplex != nullptr && binding != nullptr && !startsWith(duplex, "Single"))
        return startsWith(binding, "Long") ? DuplexKind::LongEdge : DuplexKind::ShortEdge;
    const char* standard = cupsGetOption("Duplex", numOptions, options);
    if (standard != nullptr) {
        if (std::strcmp(standard, "DuplexNoTumble") == 0) return DuplexKind::LongEdge;
        if (std::strcmp(standard, "DuplexTumble") == 0) return DuplexKind::ShortEdge;
        return DuplexKind::OneSided;
    }
    const char* sides = cupsGetOption("sides", numOptions, options);
    if (sides != nullptr) {
        if (std::strcmp(sides, "two-sided-long-edge") == 0) return DuplexKind::LongEdge;
        if (std::strcmp(sides, "two-sided-short-edge") == 0) return DuplexKind::ShortEdge;
    }
    return DuplexKind::OneSided;
}

PosterKind readPoster(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption("Combination", numOptions, options);
    if (startsWith(value, "2x2")) return PosterKind::TwoByTwo;
    if (startsWith(value, "3x3")) return PosterKind::ThreeByThree;
    if (startsWith(value, "4x4")) return PosterKind::FourByFour;
    if (startsWith(value, "1x2")) return PosterKind::OneByTwo;
    return PosterKind::None;
}

CoverKind readFrontCover(int numOptions, cups_option_t* options) {
    return coverKind("FrontCoverPage", "FrontCoverOption", numOptions, options);
}

CoverKind readBackCover(int numOptions, cups_option_t* options) {
    return coverKind("BackCoverPage", "BackCoverOption", numOptions, options);
}

int iGetBeginPages(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(kBeginPagesKey, numOptions, options);
    return value == nullptr ? 0 : str2num(value);
}

// A blank interleave sheet, or a printed copy of the sheet before; only "PrintedSingle" prints.
InterleaveKind readInterleave(int numOptions, cups_option_t* options) {
    const char* on = cupsGetOption("OHPInterleave", numOptions, options);
    const char* kind = cupsGetOption("OHPInterOption", numOptions, options);
    if (on == nullptr || kind == nullptr || !isSwitchOn(on)) return InterleaveKind::None;
    if (startsWith(kind, "BlankPrinter")) return InterleaveKind::Blank;
    if (startsWith(kind, "PrintedSingle")) return InterleaveKind::Printed;
    return InterleaveKind::None;
}

// The dialog's border type 0-4 when its border switch is on; None otherwise.
FrameKind readFrame(int numOptions, cups_option_t* options) {
    if (!switchOption(kBorderKey, numOptions, options)) return FrameKind::None;
    const char* type = cupsGetOption(kBorderTypeKey, numOptions, options);
    if (type == nullptr) return FrameKind::None;
    const int value = str2num(type);
    // 0 to 4 are the dialog's types, in FrameKind's order.
    return (value >= 0 && value <= 4) ? static_cast<FrameKind>(value) : FrameKind::None;
}

bool bGetBorderLine(int numOptions, cups_option_t* options) {
    return switchOption("VLBorderLine", numOptions, options);
}

bool bGetWakeOnLan(int numOptions, cups_option_t* options) {
    return switchOption("WoLEnable", numOptions, options);
}

std::optional<int> trayMediaPosition(const char* value) {
    if (value == nullptr) return std::nullopt;
    for (const TrayRow& row : kTrays)
        if (strcasecmp(value, row.value) == 0) return row.position;
    return std::nullopt;
}

namespace {

// The tray of a sheet from its tray option: an input position, manual feed for "Manual", the
// printer's choice for anything else and whenever the sheet's switch (when it has one) is off.
TraySelection traySelection(const char* trayKey, const char* switchKey, int numOptions, cups_option_t* options) {
    TraySelection tray;
    if (switchKey != nullptr && !switchOption(switchKey, numOptions, options)) return tray;
    const char* value = cupsGetOption(trayKey, numOptions, options);
    if (value == nullptr) return tray;
    if (std::optional<int> position = trayMediaPosition(value)) {
        tray.source = TraySelection::Source::Position;
        tray.position = *position;
    } else if (strcasecmp(value, "Manual") == 0) {
        tray.source = TraySelection::Source::Manual;
    }
    return tray;
}

// The leading whole number of text ('-' allowed first), read as str2num reads it; digits stop at
// '.', 'x' or any other byte, and the copy keeps the read inside the view.
int leadingNumber(std::string_view text) {
    return str2num(std::string(text).c_str());
}

// pstops reads "landscape" first (any value but no, off or false turns the page), then
// orientation-requested.
UpstreamTurn upstreamTurnOf(int numOptions, cups_option_t* options) {
    if (const char* landscape = cupsGetOption("landscape", numOptions, options)) {
        if (strcasecmp(landscape, "no") != 0 && strcasecmp(landscape, "off") != 0 &&
            strcasecmp(landscape, "false") != 0)
            return UpstreamTurn::Landscape;
        return UpstreamTurn::None;
    }
    const char* requested = cupsGetOption("orientation-requested", numOptions, options);
    if (requested == nullptr) return UpstreamTurn::None;
    if (strcasecmp(requested, "4") == 0) return UpstreamTurn::Landscape;
    if (strcasecmp(requested, "5") == 0) return UpstreamTurn::ReverseLandscape;
    return UpstreamTurn::None;
}

}  // namespace

std::optional<CustomPaperSize> parseCustomPaperSize(const char* media) {
    if (media == nullptr) return std::nullopt;
    const std::string_view value(media);
    const size_t marker = value.find(kCustomMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    CustomPaperSize size;
    size.width = leadingNumber(value.substr(marker + kCustomMarker.size()));
    // The length follows the value's first 'x', even one that comes before "Custom.".
    const size_t x = value.find('x');
    size.length = x == std::string_view::npos ? 0 : leadingNumber(value.substr(x + 1));
    return size;
}

// The readers give each setting; the record clamps the page count per sheet and derives the spool
// decision from the settings it holds.
JobOptions readJobOptions(int numOptions, cups_option_t* options) {
    JobOptions o;
    o.numOptions = numOptions;
    o.options = options;
    o.olderSystem = bIsOlderSystem();
    o.layoutNup = o.olderSystem && bGetLayoutNup(numOptions, options);
    o.rotate180 = bGetRotate180(numOptions, options);
    o.borderLine = bGetBorderLine(numOptions, options);
    o.wakeOnLan = bGetWakeOnLan(numOptions, options);
    // "None" is the PPD's choice for no address (and its default): there is nothing to wake.
    const char* address = cupsGetOption("DestMacAddr", numOptions, options);
    if (address != nullptr && std::strcmp(address, "None") != 0) o.wakeOnLanAddress = address;
    const char* requested = cupsGetOption("orientation-requested", numOptions, options);
    o.landscapeRequested =
        requested != nullptr && (std::strcmp(requested, "4") == 0 || std::strcmp(requested, "5") == 0);
    o.upstreamTurn = upstreamTurnOf(numOptions, options);
    const int faces = iGetNupFaces(numOptions, options);
    o.nupFaces = faces < 1 ? 1 : faces;
    o.beginPages = iGetBeginPages(numOptions, options);
    o.booklet = readBooklet(numOptions, options);
    o.poster = readPoster(numOptions, options);
    o.frontCover = readFrontCover(numOptions, options);
    o.backCover = readBackCover(numOptions, options);
    o.interleave = readInterleave(numOptions, options);
    o.orientation = orientationFor(numOptions, options, o.olderSystem);
    o.duplex = readDuplex(numOptions, options);
    o.pageOrder = readPageOrder(numOptions, options);
    o.frame = readFrame(numOptions, options);
    // A job is spooled when any setting needs the whole document for a second pass.
    o.spool = o.booklet != BookletKind::None || o.poster != PosterKind::None || o.frontCover != CoverKind::None ||
              o.backCover != CoverKind::None || o.interleave != InterleaveKind::None;

    o.bodyTray = traySelection("VLInputSlot", nullptr, numOptions, options);
    o.frontCoverTray = traySelection("FrontCoverTray", "FrontCoverPage", numOptions, options);
    o.backCoverTray = traySelection("BackCoverTray", "BackCoverPage", numOptions, options);
    o.interleaveTray = traySelection("OHPOpTray", "OHPInterleave", numOptions, options);
    if (const char* mediaType = cupsGetOption("MediaType", numOptions, options)) o.mediaType = mediaType;
    o.customPaper = parseCustomPaperSize(cupsGetOption("media", numOptions, options));
    if (const char* word = cupsGetOption("VLPageOverrides", numOptions, options)) {
        ParsedPageOverrides parsed = parsePageOverrides(word);
        o.pageOverrides = std::move(parsed.rules);
        o.pageOverridesError = std::move(parsed.error);
    }
    return o;
}

}  // namespace vlfilter
