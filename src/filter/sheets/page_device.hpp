// SPDX-License-Identifier: Apache-2.0
// The page-device commands a re-imposition pass writes between two output pages around an
// inserted sheet (front cover, back cover, transparency interleave sheet): tray, media type and
// duplex mode for the sheet, and back to the body's settings after it. Every call reads the
// job's settings (and, for the media type, the job's PPD); none keeps state.
#pragma once

#include <cups/ppd.h>

#include "filter/io/output_sink.hpp"
#include "filter/options/job_options.hpp"
#include "filter/sheets/sheet_kind.hpp"

namespace vlfilter {

// Selects the sheet's tray: the tray setting of the kind (the body's, or that of the front cover,
// back cover or interleave sheet); manual feed, or automatic selection where the setting names no
// input position. False when the output lost bytes.
bool WritePS_MediaPosition_BottomHalf(const JobOptions& options, SheetKind kind, OutputSink& output);

// Writes the tray command of a tray selection, as WritePS_MediaPosition_BottomHalf does for a
// sheet kind's.
bool writeTraySelection(const TraySelection& tray, OutputSink& output);

// Writes the two duplex commands, Duplex first, then Tumble.
bool writeDuplex(bool duplex, bool tumble, OutputSink& output);

// Selects the sheet's media type: "plain" for every inserted sheet; for the body the PPD's code
// for the job's "MediaType" choice, or nothing when the job names none.
bool WritePS_MediaType_InsertPage_BottomHalf(const JobOptions& options, SheetKind kind, ppd_file_t* ppd,
                                             OutputSink& output);

// Writes the code of the choice mediaType (matched exactly) of every "MediaType" option in the
// PPD's groups named "*Tray", followed by a line end. Codes over 4094 bytes are skipped.
bool WritePS_MediaType_BottomHalf(const char* mediaType, ppd_file_t* ppd, OutputSink& output);

// Switches duplex for a printed cover: one-sided for a cover printed on one side, two-sided for
// one printed on both (tumbled for a landscape job); nothing for other kinds.
bool WritePS_ModifyToCoverPageDuplex_BottomHalf(const JobOptions& options, CoverKind coverKind, OutputSink& output);

// Puts back the body's duplex mode: booklet or short edge tumbled, long edge, or one-sided.
bool WritePS_RestoreDuplex_BottomHalf(const JobOptions& options, OutputSink& output);

}  // namespace vlfilter
