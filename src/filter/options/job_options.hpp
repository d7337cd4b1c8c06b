// The job's CUPS options: the readers that turn them into settings (each looks the options up
// again and keeps no state), and the typed record the job flow fills once with all of them.
#pragma once

#include <cups/cups.h>

namespace vlfilter {

// "Rotate180": the page is turned by 180 degrees.
bool bGetRotate180(int numOptions, cups_option_t* options);
// The dialog's N-up switch (read on systems older than 10.5.0 only).
bool bGetLayoutNup(int numOptions, cups_option_t* options);
// The layout direction as the page order 1, 3, 5 or 6; 1 when absent or unknown.
int iGetNupOrder(int numOptions, cups_option_t* options);
// Pages per sheet: layout rows times columns; 1 unless both are given.
int iGetNupFaces(int numOptions, cups_option_t* options);
// Orientation 1-4 from the system's dialog option, else from "orientation-requested".
int iGetOrient(int numOptions, cups_option_t* options);
// "VLDuplex": 1 BookletR, 2 BookletL, 3 BookletD, 4 BookletU; 0 otherwise.
int iGetBooklet(int numOptions, cups_option_t* options);
// 1 one-sided, 2 two-sided on the long edge, 3 on the short edge; from the model's options, else
// from the standard "Duplex" or "sides" option.
int iGetDuplex(int numOptions, cups_option_t* options);
// "Combination": 1 1x2, 2 2x2, 3 3x3, 4 4x4; 0 otherwise.
int iGetPoster(int numOptions, cups_option_t* options);
// The front cover kind: 0 none, 1 blank, 2 printed on one side, 3 on both.
int iGetFrontCoverPage(int numOptions, cups_option_t* options);
// The back cover kind, as the front cover.
int iGetBackCoverPage(int numOptions, cups_option_t* options);
// The dialog's total begin pages; 0 when absent.
int iGetBeginPages(int numOptions, cups_option_t* options);
// Transparency interleave sheets: 0 none, 1 blank, 2 printed.
int iGetTransparencyInterleave(int numOptions, cups_option_t* options);
// The dialog's border type 0-4 when its border switch is on; 0 otherwise.
int iGetPMBorderLine(int numOptions, cups_option_t* options);
// "VLBorderLine": a dashed frame on every poster tile.
bool bGetBorderLine(int numOptions, cups_option_t* options);
// "WoLEnable": wake the printer before the job.
bool bGetWakeOnLan(int numOptions, cups_option_t* options);
// True when booklet, poster, a cover or interleave sheets need a second pass.
bool bSpoolSetting(int numOptions, cups_option_t* options);

// The values of the readers, named. Each enumerator has the reader's number.
enum class BookletKind : int { None = 0, BookletR = 1, BookletL = 2, BookletD = 3, BookletU = 4 };
enum class PosterKind : int { None = 0, OneByTwo = 1, TwoByTwo = 2, ThreeByThree = 3, FourByFour = 4 };
enum class CoverKind : int { None = 0, Blank = 1, PrintedSingle = 2, PrintedDouble = 3 };
enum class InterleaveKind : int { None = 0, Blank = 1, Printed = 2 };
// A page is upright for portrait and reverse portrait.
enum class Orientation : int { Portrait = 1, Landscape = 2, ReversePortrait = 3, ReverseLandscape = 4 };
enum class DuplexKind : int { OneSided = 1, LongEdge = 2, ShortEdge = 3 };
// Z: rows left to right from the top; RZ: rows right to left; N: columns top to bottom from the
// left; RN: columns top to bottom from the right.
enum class PageOrder : int { Z = 1, RZ = 3, N = 5, RN = 6 };
// The page border of the print dialog.
enum class FrameKind : int { None = 0, SingleHairline = 1, DoubleHairline = 2, SingleThinLine = 3, DoubleThinLine = 4 };

// Every setting of the job, read once from its options when the job starts and passed by const
// reference. The option array stays reachable for readers of other keys (trays, media, custom
// size, the templates of the PJL header); it belongs to whoever filled the record.
struct JobOptions {
    int numOptions = 0;
    cups_option_t* options = nullptr;

    bool olderSystem = false;  // the running system is older than 10.5.0
    bool spool = false;        // bSpoolSetting: the job needs a second pass over spool file A
    bool layoutNup = false;    // the dialog's N-up switch, on older systems only
    bool rotate180 = false;
    bool borderLine = false;  // dashed poster tile frames
    bool wakeOnLan = false;
    int nupFaces = 1;    // pages per sheet
    int beginPages = 0;  // the dialog's total page count (0 when absent)
    BookletKind booklet = BookletKind::None;
    PosterKind poster = PosterKind::None;
    CoverKind frontCover = CoverKind::None;
    CoverKind backCover = CoverKind::None;
    InterleaveKind interleave = InterleaveKind::None;
    Orientation orientation = Orientation::Portrait;
    DuplexKind duplex = DuplexKind::OneSided;
    PageOrder pageOrder = PageOrder::Z;
    FrameKind frame = FrameKind::None;  // iGetPMBorderLine

    // The value of another option, or null when the job does not set it.
    const char* get(const char* key) const { return cupsGetOption(key, numOptions, options); }
};

// Reads every setting of the record with the readers above; the system version is asked once.
JobOptions readJobOptions(int numOptions, cups_option_t* options);

}  // namespace vlfilter
