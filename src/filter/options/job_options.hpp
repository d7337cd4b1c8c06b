// SPDX-License-Identifier: Apache-2.0
// The job's settings as one typed record, read once from the job's CUPS options when the job
// starts: everything after it reads the record, never the option array.
#pragma once

#include <cups/cups.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlfilter {

enum class BookletKind : int { None = 0, BookletR = 1, BookletL = 2, BookletD = 3, BookletU = 4 };
enum class PosterKind : int { None = 0, OneByTwo = 1, TwoByTwo = 2, ThreeByThree = 3, FourByFour = 4 };
// PrintedSingle covers take one document page, PrintedDouble covers two.
enum class CoverKind : int { None = 0, Blank = 1, PrintedSingle = 2, PrintedDouble = 3 };
// Printed interleave sheets repeat the sheet before them.
enum class InterleaveKind : int { None = 0, Blank = 1, Printed = 2 };
// A page is upright for portrait and reverse portrait.
enum class Orientation : int { Portrait = 1, Landscape = 2, ReversePortrait = 3, ReverseLandscape = 4 };
enum class DuplexKind : int { OneSided = 1, LongEdge = 2, ShortEdge = 3 };
// Z: rows left to right from the top; RZ: rows right to left; N: columns top to bottom from the
// left; RN: columns top to bottom from the right.
enum class PageOrder : int { Z = 1, RZ = 3, N = 5, RN = 6 };
// The page border of the print dialog; Dashed is the poster tile frame.
enum class FrameKind : int {
    None = 0,
    SingleHairline = 1,
    DoubleHairline = 2,
    SingleThinLine = 3,
    DoubleThinLine = 4,
    Dashed = 5
};

// How the upstream turned a landscape job's pages onto the portrait sheet: pstops turns
// "landscape" and orientation-requested 4 by 90 degrees counter-clockwise, orientation-requested
// 5 clockwise.
enum class UpstreamTurn { None, Landscape, ReverseLandscape };

// True for portrait and reverse portrait.
constexpr bool isUpright(Orientation orientation) {
    return orientation == Orientation::Portrait || orientation == Orientation::ReversePortrait;
}
// True for the two-sided duplex modes.
constexpr bool isTwoSided(DuplexKind duplex) {
    return duplex == DuplexKind::LongEdge || duplex == DuplexKind::ShortEdge;
}
// True for the bindings written backwards (right and up binding).
constexpr bool isBackward(BookletKind booklet) {
    return booklet == BookletKind::BookletR || booklet == BookletKind::BookletU;
}

// Where a sheet is fed from.
struct TraySelection {
    enum class Source : std::uint8_t { Automatic, Manual, Position };
    Source source = Source::Automatic;
    int position = 0;  // the printer's input position, for Source::Position
    bool operator==(const TraySelection&) const = default;
};

// A custom sheet size named by the "media" option, in whole points.
struct CustomPaperSize {
    int width = 0;
    int length = 0;
    bool operator==(const CustomPaperSize&) const = default;
};

// The settings one rule changes; an empty optional keeps the job's own.
struct PageSettings {
    std::optional<TraySelection> tray;
    std::optional<std::string> mediaType;  // the PPD's MediaType choice
    std::optional<DuplexKind> duplex;
    bool operator==(const PageSettings&) const = default;
};

// The pages first to last (1-based, inclusive) and what changes on them.
struct PageOverride {
    int first = 1;
    int last = 1;
    PageSettings settings;
    bool operator==(const PageOverride&) const = default;
};

// Every setting of the job, passed by const reference. The option array stays reachable for the
// keys that are data rather than settings (the PJL header's templates, the job's name, owner and
// hold settings); it belongs to whoever filled the record.
struct JobOptions {
    int numOptions = 0;
    cups_option_t* options = nullptr;

    bool olderSystem = false;  // the running system is older than 10.5.0
    bool spool = false;        // booklet, poster, a cover or interleave sheets need a second pass
    bool layoutNup = false;    // the dialog's N-up switch, on older systems only
    bool rotate180 = false;
    bool borderLine = false;  // dashed poster tile frames
    bool wakeOnLan = false;
    std::optional<std::string> wakeOnLanAddress;     // "DestMacAddr": the printer's hardware address
    bool landscapeRequested = false;                 // "orientation-requested" is 4 or 5
    UpstreamTurn upstreamTurn = UpstreamTurn::None;  // the turn pstops gives the job's pages
    int nupFaces = 1;                                // pages per sheet, at least 1
    int beginPages = 0;                              // the dialog's total page count (0 when absent)
    BookletKind booklet = BookletKind::None;
    PosterKind poster = PosterKind::None;
    CoverKind frontCover = CoverKind::None;
    CoverKind backCover = CoverKind::None;
    InterleaveKind interleave = InterleaveKind::None;
    Orientation orientation = Orientation::Portrait;
    DuplexKind duplex = DuplexKind::OneSided;
    PageOrder pageOrder = PageOrder::Z;
    FrameKind frame = FrameKind::None;

    // The trays of the body and of the inserted sheets; an inserted sheet whose switch is off
    // takes the printer's choice.
    TraySelection bodyTray;
    TraySelection frontCoverTray;
    TraySelection backCoverTray;
    TraySelection interleaveTray;
    std::string mediaType;                       // the body's "MediaType" choice; empty for none
    std::optional<CustomPaperSize> customPaper;  // when "media" names a custom size
    // "VLPageOverrides": settings for some pages only (page_overrides.hpp), in page order;
    // pageOverridesError says why the word given is not valid.
    std::vector<PageOverride> pageOverrides;
    std::string pageOverridesError;

    // The value of a data key, or null when the job does not set it.
    const char* get(const char* key) const { return cupsGetOption(key, numOptions, options); }
};

// Reads every setting of the record; the system version is asked once.
JobOptions readJobOptions(int numOptions, cups_option_t* options);

// The custom size a "media" value holding "Custom." anywhere names: the leading whole number after "Custom." and after
// the value's first 'x' (0 where there is no 'x'); nothing when the value names no custom size.
std::optional<CustomPaperSize> parseCustomPaperSize(const char* media);

}  // namespace vlfilter
