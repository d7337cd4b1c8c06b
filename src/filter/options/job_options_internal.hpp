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
// The layout direction as the page order 1, 3, 5 or 6; 1 when absent or unknown.
int iGetNupOrder(int numOptions, cups_option_t* options);
// Pages per sheet: layout rows times columns; 1 unless both are given (not clamped).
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

// The printer's input position for a tray option value (compared without regard to case):
// Tray1 3, Tray2 0, Tray3 1, Tray4 2, Tray5 38. Nothing for any other value ("Manual" included).
std::optional<int> trayMediaPosition(const char* value);

}  // namespace vlfilter
