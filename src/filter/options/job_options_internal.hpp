// SPDX-License-Identifier: Apache-2.0
// The readers the typed record is made of, one a setting: each looks its options up and keeps no
// state. Only the options unit and its tests use them; everything else reads JobOptions.
#pragma once

#include <cups/cups.h>

#include <optional>

#include "filter/options/job_options.hpp"

namespace vlfilter {

// "Rotate180": the page is turned by 180 degrees.
bool bGetRotate180(int numOptions, cups_option_t* options);
// The dialog's N-up switch (read on systems older than 10.5.0 only).
bool bGetLayoutNup(int numOptions, cups_option_t* options);
// The layout direction as a page order; Z when absent or unknown.
PageOrder readPageOrder(int numOptions, cups_option_t* options);
// Pages per sheet: layout rows times columns; 1 unless both are given (not clamped).
int iGetNupFaces(int numOptions, cups_option_t* options);
// The orientation from the system's dialog option, else from "orientation-requested".
Orientation readOrientation(int numOptions, cups_option_t* options);
// "VLDuplex": the booklet binding it names; None otherwise.
BookletKind readBooklet(int numOptions, cups_option_t* options);
// One-sided or the binding edge of two-sided printing; from the model's options, else from the
// standard "Duplex" or "sides" option.
DuplexKind readDuplex(int numOptions, cups_option_t* options);
// "Combination": the poster tiling it names; None otherwise.
PosterKind readPoster(int numOptions, cups_option_t* options);
// The front cover kind: none, blank, printed on one side or on both.
CoverKind readFrontCover(int numOptions, cups_option_t* options);
// The back cover kind, as the front cover.
CoverKind readBackCover(int numOptions, cups_option_t* options);
// The dialog's total begin pages; 0 when absent.
int iGetBeginPages(int numOptions, cups_option_t* options);
// Transparency interleave sheets: none, blank or printed.
InterleaveKind readInterleave(int numOptions, cups_option_t* options);
// The dialog's border type (None to DoubleThinLine) when its border switch is on; None otherwise.
FrameKind readFrame(int numOptions, cups_option_t* options);
// "VLBorderLine": a dashed frame on every poster tile.
bool bGetBorderLine(int numOptions, cups_option_t* options);
// "WoLEnable": wake the printer before the job.
bool bGetWakeOnLan(int numOptions, cups_option_t* options);

// The printer's input position for a tray option value (compared without regard to case):
// Tray1 3, Tray2 0, Tray3 1, Tray4 2, Tray5 38. Nothing for any other value ("Manual" included).
std::optional<int> trayMediaPosition(const char* value);

}  // namespace vlfilter
