// SPDX-License-Identifier: Apache-2.0
// Documents in the forms that the two macOS upstream filters hand to the filter, built from
// labelled pages ("P1", "P2", ... in 100-point Helvetica at (72, 400), as labelledDocument) so
// that rendered sheets show which pages they hold. Each document defines in its own prolog what
// it needs (ESPrc, ESPrs, ESPwl, ESPshowpage, the cg_md dictionary, the N-up procedure file), so
// it renders in Ghostscript as it stands.
#pragma once

#include <string>

namespace vltest {

// cgpdftops output. With faces 2 or 4 every sheet is one "%%Page:" holding its logical pages in
// cells:
//   userdict/ESPsave save put
//   [2-up: W 0 translate 90 rotate]        the sheet turned for two pages side by side
//   x y translate s s scale                the cell's placement
//   0 0 W H ESPrc                          the cell's clip
//   %%BeginPageSetup / cg_md begin / %%EndPageSetup
//   (Pk) L                                 the page body
//   [border: gsave / 0.5 setlinewidth 0 setgray newpath / 6 6 W-12 H-12 ESPrs / grestore]
//   ep / end
//   userdict /ESPsave get restore
// and the sheet ends with "gsave", "ESPwl", "grestore", "ESPshowpage". The prolog redirects
// showpage to ESPshowpage, so the pages' own "ep" (showpage) does nothing. 4-up cells go in the
// order Z (rows from the top, left to right) at scale 0.48 from (0, 0); 2-up cells left to right
// at scale 0.678, centred on the turned sheet. With faces 1 every page is its own "%%Page:"
// without cells, and its "ep" prints it.
struct CgpdftopsForm {
    int pages = 4;
    int faces = 4;  // 1, 2 or 4
    int width = 595;
    int height = 842;
    bool cellPageComments = false;  // cells after a sheet's first carry their own "%%Page:" too
    bool cellBorders = false;       // every cell draws a border after its body
};
std::string cgpdftopsDocument(const CgpdftopsForm& form);

// The cell placement line that cgpdftopsDocument writes for cell position (0 up) of a sheet.
std::string cgpdftopsPlacementLine(const CgpdftopsForm& form, int position);

// pictwpstops output laid out 4-up (2 x 2, order Z, scale 0.5) by its own N-up procedure file:
//   %%BeginFile: lw8_nup-2.0 ... %%EndFile    in the prolog, defining startNup and finalpage
//   <indent>/mT[<matrix> 0 0] def             in the setup: the matrix every page is placed with,
//                                             about its cell's centre ("1 0 0 -1" upright)
//   /framewidth 0 def 4 startNup              in the setup
//   finalpage                                 after "%%Trailer"
// Every page is a "%%Page:" with a "%%BeginPageSetup" and ends with showpage.
struct PictwpstopsForm {
    int pages = 4;
    int width = 595;
    int height = 842;
    std::string matrix = "1 0 0 -1";
    std::string indent = "  ";
    bool secondMatrix = false;  // the first page sets the upright matrix again
};
std::string pictwpstopsDocument(const PictwpstopsForm& form);

}  // namespace vltest
