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

// The cover kind of a switch and its kind option; 0 unless the switch is on and the kind known.
int coverKind(const char* switchKey, const char* kindKey, int numOptions, cups_option_t* options) {
    const char* on = cupsGetOption(switchKey, numOptions, options);
    const char* kind = cupsGetOption(kindKey, numOptions, options);
    if (on == nullptr || kind == nullptr || !isSwitchOn(on)) return 0;
    if (startsWith(kind, "Off")) return 0;
    if (startsWith(kind, "BlankPrinter")) return 1;
    if (startsWith(kind, "PrintedSingle")) return 2;
    if (startsWith(kind, "PrintedDouble")) return 3;
    return 0;
}

}  // namespace

bool bGetRotate180(int numOptions, cups_option_t* options) {
    return switchOption("Rotate180", numOptions, options);
}

bool bGetLayoutNup(int numOptions, cups_option_t* options) {
    return switchOption(kLayoutNupKey, numOptions, options);
}

// The layout direction of the print dialog as one of the page orders 1, 3, 5 or 6.
int iGetNupOrder(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(kLayoutDirectionKey, numOptions, options);
    if (value == nullptr) return 1;
    switch (str2num(value)) {
        case 3:
            return 3;
        case 5:
            return 5;
        case 6:
            return 6;
        default:
            return 1;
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

int orientationFor(int numOptions, cups_option_t* options, bool older) {
    int orientation = 1;
    const char* dialog = cupsGetOption(older ? kOlderOrientationKey : kOrientationKey, numOptions, options);
    if (dialog != nullptr) {
        if (strcasecmp(dialog, "4") == 0) {
            orientation = 4;
        } else if (strcasecmp(dialog, "2") == 0) {
            orientation = 2;
        }
    } else {
        const char* ipp = cupsGetOption("orientation-requested", numOptions, options);
        if (ipp != nullptr) {
            if (strcasecmp(ipp, "6") == 0) {
                orientation = 3;
            } else if (strcasecmp(ipp, "5") == 0) {
                orientation = 4;
            } else if (strcasecmp(ipp, "4") == 0) {
                orientation = 2;
            }
        }
    }
    if (!older && iGetNupFaces(numOptions, options) > 1) return 1;
    return orientation;
}

}  // namespace

int iGetOrient(int numOptions, cups_option_t* options) {
    return orientationFor(numOptions, options, bIsOlderSystem());
}

int iGetBooklet(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption("VLDuplex", numOptions, options);
    if (startsWith(value, "BookletL")) return 2;
    if (startsWith(value, "BookletR")) return 1;
    if (startsWith(value, "BookletU")) return 4;
    if (startsWith(value, "BookletD")) return 3;
    return 0;
}

// 1 one-sided, 2 long-edge binding, 3 short-edge binding.
// The model's own duplex and binding options decide; where they say one-sided (or are absent,
// as from every Linux print dialog) the standard "Duplex" or IPP "sides" option the body prints
// with does, so that the body's duplex mode put back after a cover sheet is the one it had.
int iGetDuplex(int numOptions, cups_option_t* options) {
    const char* duplex = cupsGetOption("VLDuplex", numOptions, options);
    const char* binding = cupsGetOption("Binding", numOptions, options);
    if (duplex != nullptr && binding != nullptr && !startsWith(duplex, "Single"))
        return startsWith(binding, "Long") ? 2 : 3;
    const char* standard = cupsGetOption("Duplex", numOptions, options);
    if (standard != nullptr) {
        if (std::strcmp(standard, "DuplexNoTumble") == 0) return 2;
        if (std::strcmp(standard, "DuplexTumble") == 0) return 3;
        return 1;
    }
    const char* sides = cupsGetOption("sides", numOptions, options);
    if (sides != nullptr) {
        if (std::strcmp(sides, "two-sided-long-edge") == 0) return 2;
        if (std::strcmp(sides, "two-sided-short-edge") == 0) return 3;
    }
    return 1;
}

int iGetPoster(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption("Combination", numOptions, options);
    if (startsWith(value, "2x2")) return 2;
    if (startsWith(value, "3x3")) return 3;
    if (startsWith(value, "4x4")) return 4;
    if (startsWith(value, "1x2")) return 1;
    return 0;
}

int iGetFrontCoverPage(int numOptions, cups_option_t* options) {
    return coverKind("FrontCoverPage", "FrontCoverOption", numOptions, options);
}

int iGetBackCoverPage(int numOptions, cups_option_t* options) {
    return coverKind("BackCoverPage", "BackCoverOption", numOptions, options);
}

int iGetBeginPages(int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(kBeginPagesKey, numOptions, options);
    return value == nullptr ? 0 : str2num(value);
}

// 1 blank interleave sheet, 2 printed copy of the sheet before; only "PrintedSingle" prints.
int iGetTransparencyInterleave(int numOptions, cups_option_t* options) {
    const char* on = cupsGetOption("OHPInterleave", numOptions, options);
    const char* kind = cupsGetOption("OHPInterOption", numOptions, options);
    if (on == nullptr || kind == nullptr || !isSwitchOn(on)) return 0;
    if (startsWith(kind, "BlankPrinter")) return 1;
    if (startsWith(kind, "PrintedSingle")) return 2;
    return 0;
}

// The dialog's border type 0-4 when its border switch is on; 0 otherwise.
int iGetPMBorderLine(int numOptions, cups_option_t* options) {
    if (!switchOption(kBorderKey, numOptions, options)) return 0;
    const char* type = cupsGetOption(kBorderTypeKey, numOptions, options);
    if (type == nullptr) return 0;
    int value = str2num(type);
    return (value >= 0 && value <= 4) ? value : 0;
}

bool bGetBorderLine(int numOptions, cups_option_t* options) {
    return switchOption("VLBorderLine", numOptions, options);
}

bool bGetWakeOnLan(int numOptions, cups_option_t* options) {
    return switchOption("WoLEnable", numOptions, options);
}

// A job is spooled when any setting needs the whole document for a second pass.
bool bSpoolSetting(int numOptions, cups_option_t* options) {
    return iGetBooklet(numOptions, options) != 0 || iGetPoster(numOptions, options) != 0 ||
           iGetFrontCoverPage(numOptions, options) != 0 || iGetBackCoverPage(numOptions, options) != 0 ||
           iGetTransparencyInterleave(numOptions, options) != 0;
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
    o.booklet = static_cast<BookletKind>(iGetBooklet(numOptions, options));
    o.poster = static_cast<PosterKind>(iGetPoster(numOptions, options));
    o.frontCover = static_cast<CoverKind>(iGetFrontCoverPage(numOptions, options));
    o.backCover = static_cast<CoverKind>(iGetBackCoverPage(numOptions, options));
    o.interleave = static_cast<InterleaveKind>(iGetTransparencyInterleave(numOptions, options));
    o.orientation = static_cast<Orientation>(orientationFor(numOptions, options, o.olderSystem));
    o.duplex = static_cast<DuplexKind>(iGetDuplex(numOptions, options));
    o.pageOrder = static_cast<PageOrder>(iGetNupOrder(numOptions, options));
    o.frame = static_cast<FrameKind>(iGetPMBorderLine(numOptions, options));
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
