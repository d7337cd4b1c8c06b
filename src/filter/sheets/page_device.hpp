// The page-device commands a re-imposition pass writes between two output pages around an
// inserted sheet (front cover, back cover, transparency interleave sheet): tray, media type and
// duplex mode for the sheet, and back to the body's settings after it. Every call reads the
// job's options (and, for the media type, the job's PPD) again; none keeps state.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <optional>

#include "filter/io/output_sink.hpp"
#include "filter/sheets/sheet_kind.hpp"

namespace vlfilter {

namespace detail {
// The printer's input position for a tray option value (compared without regard to case):
// Tray1 3, Tray2 0, Tray3 1, Tray4 2, Tray5 38. Nothing for any other value ("Manual" included).
std::optional<int> trayMediaPosition(const char* value);
}  // namespace detail

// Selects the sheet's tray: the tray option of the kind ("VLInputSlot" for the body,
// "FrontCoverTray", "BackCoverTray", "OHPOpTray" for the inserted sheets, each only while its
// switch "FrontCoverPage", "BackCoverPage", "OHPInterleave" is on); manual feed for "Manual";
// automatic selection for anything else. False when the output lost bytes.
bool WritePS_MediaPosition_BottomHalf(int numOptions, cups_option_t* options, SheetKind kind, OutputSink& output);

// Selects the sheet's media type: "plain" for every inserted sheet; for the body the PPD's code
// for the job's "MediaType" choice, or nothing when the job names none.
bool WritePS_MediaType_InsertPage_BottomHalf(int numOptions, cups_option_t* options, SheetKind kind, ppd_file_t* ppd,
                                             OutputSink& output);

// Writes the code of the choice mediaType (matched exactly) of every "MediaType" option in the
// PPD's groups named "*Tray", followed by a line end. Codes over 4094 bytes are skipped.
bool WritePS_MediaType_BottomHalf(const char* mediaType, ppd_file_t* ppd, OutputSink& output);

// Switches duplex for a printed cover: one-sided for cover kind 2, two-sided for kind 3
// (tumbled for a landscape job); nothing for other kinds.
bool WritePS_ModifyToCoverPageDuplex_BottomHalf(int numOptions, cups_option_t* options, int coverKind,
                                                OutputSink& output);

// Puts back the body's duplex mode: booklet or short edge tumbled, long edge, or one-sided.
bool WritePS_RestoreDuplex_BottomHalf(int numOptions, cups_option_t* options, OutputSink& output);

}  // namespace vlfilter
