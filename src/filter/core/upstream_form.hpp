// SPDX-License-Identifier: Apache-2.0
// How pages stand in the PostScript of each upstream form. The two macOS filters hand over pages
// in their own orientation and leave rotation to this filter; every other form (CUPS's pstops,
// Ghostscript's ps2write behind pdftopdf, a document as it was written) hands over pages that
// already lie on the portrait sheet as they print: pstops and pdftopdf have turned landscape
// pages onto it themselves.
#pragma once

#include <string_view>

#include "filter/core/job_context.hpp"

namespace vlfilter {

// True for the macOS filters' output, whose pages carry the filter's rotation and orientation
// commands in their own page setups.
bool bMacUpstreamForm(UpstreamFilter filterType);

// The turn that the pages of the job's document carry from upstream. pstops and pdftops turn a
// landscape job's pages, and their documents define the ESP procedures (throughCupsFilter); a
// document as it was written is not turned by anyone, and the macOS forms' landscape pages come
// unturned in their own orientation.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
UpstreamTurn documentPageTurn(const JobContext& ctx, bool throughCupsFilter);

// The orientation in which the passes lay out the job's pages, given the turn the pass takes back
// (pageTurn, None where pages stay as they lie: alone on a sheet, cut into poster tiles). A macOS
// form's pages stand in the job's orientation; the other forms' pages lie on their sheet as they
// print, so they are portrait pages unless a turn is taken back: then they are the landscape pages
// they show, and the layout reads as pstops's own layout of the same landscape job.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
Orientation layoutOrientation(const JobContext& ctx, UpstreamTurn pageTurn);

// The 180-degree turn of a page that lies on its sheet, in the page's own coordinates.
inline constexpr std::string_view kSheetPageRotation =
    "currentpagedevice /PageSize get aload pop translate 180 rotate\n";

// Makes the device turn every sheet by 180 degrees as it begins it (written once, in the setup,
// before the document can redefine setpagedevice). It keeps whatever BeginPage the device had.
inline constexpr std::string_view kRotateEverySheet =
    "<</BeginPage[currentpagedevice/BeginPage 2 copy known{get}{pop pop{pop}}ifelse/exec load"
    "/currentpagedevice load/PageSize/get load/aload load/pop load/translate load 180/rotate load]cvx>>"
    "setpagedevice\n";

}  // namespace vlfilter
