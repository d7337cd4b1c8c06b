// SPDX-License-Identifier: Apache-2.0
// Pages that show themselves in a picture, on a monochrome printer too: page n of a test
// document is drawn in a gray of its own (a frame just inside the page's edge, its number, a
// large square in its top left corner). A sheet rendered at a low resolution then tells, by its
// grays alone, which pages it holds, where each lies (the frame's box), which way up (the
// square pulls the centre of the page's ink towards its top left corner) and whether any was
// cut (a side of its frame missing). This works for images too, where there is no text to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vltest {

// The number of grays told apart (a document has at most this many pages).
inline constexpr int kShadedPages = 6;

// The size of one page of a test document, in points.
struct PageSize {
    double width = 595;
    double height = 842;
};

// A DSC PostScript document of shaded pages, one of the given size each. With pageSizes set,
// every page asks for its size with setpagedevice (as a PDF made from it then has it);
// pdfRotate gives pages (1-based) a PDF /Rotate 90 through pdfmark, which only pdfwrite reads.
std::string shadedPagesPostScript(const std::vector<PageSize>& sizes, bool pageSizes = true,
                                  const std::vector<int>& pdfRotate = {});

// What one page left on a sheet, in points from the sheet's lower left corner.
struct PageMark {
    int page = 0;                           // 1-based
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box of its gray (its frame where whole)
    double inkX = 0, inkY = 0;              // the centre of its ink
    bool frameWhole = false;                // all four sides of its box drawn along most of their length
};

// One rendered sheet side: its size and the pages seen on it, by page number.
struct SheetMarks {
    double width = 0, height = 0;
    std::vector<PageMark> pages;
    // A short description, such as "595x842 P1[18,18-577,824 @250,480 whole]".
    std::string describe() const;
};

struct SheetRender {
    bool ok = false;
    std::string errors;  // Ghostscript's output when it failed
    std::vector<SheetMarks> sheets;
};

// Renders printer data (PJL taken off, the VLOptions procedure set stubbed in) with Ghostscript
// at dpi, each sheet at the size the job asks for, and finds the pages 1 to pages of a shaded
// document on every sheet (other grays, such as the edges of a scaled image, are no page).
SheetRender renderShadedSheets(std::string_view printerData, int pages, int dpi = 24);

// Every difference between two renderings of the same job, one line each ("" when they show
// the same pages on the same sheets of the same size, in the same places within tolerance
// points, turned the same way). Whether frames are whole is left to the caller.
std::string compareSheets(const std::vector<SheetMarks>& expected, const std::vector<SheetMarks>& actual,
                          double tolerance);

// The whole list, one sheet a line, for messages.
std::string describeSheets(const std::vector<SheetMarks>& sheets);

}  // namespace vltest
