// SPDX-License-Identifier: Apache-2.0
#include "upstream_forms.hpp"

#include <cstdarg>
#include <cstdio>

namespace vltest {

namespace {

// Builds PostScript test documents as strings, section by section: header, prolog with the
// procedures that the pages call, setup, labelled pages, trailer. The cgpdftops form gets each
// cell's placement computed in C++ by cgpdftopsPlacementLine, while the pictwpstops form carries
// PostScript that places the next cell whenever a page calls showpage.
constexpr double kFourUpScale = 0.48;
constexpr double kTwoUpScale = 0.678;

// printf into a std::string; only the program's own formats are used.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string header(const char* creator, int pages) {
    return format("%%!PS-Adobe-3.0\n%%%%Creator: %s\n%%%%Pages: %d\n%%%%EndComments\n", creator, pages);
}

// The label procedure of the labelled pages.
const char kLabelProcedure[] = "/L { /Helvetica findfont 100 scalefont setfont 72 400 moveto show } bind def\n";

}  // namespace

std::string cgpdftopsPlacementLine(const CgpdftopsForm& form, int position) {
    if (form.faces == 2) {
        const double cellWidth = form.width * kTwoUpScale;
        // The sheet is already turned, so form.height is its horizontal extent. At 595 x 842 a
        // cell is 403.41 wide, giving x 17.6 and 421.0 for positions 0 and 1, and y 12.1.
        const double x = (form.height - 2 * cellWidth) / 2 + position * cellWidth;
        const double y = (form.width - form.height * kTwoUpScale) / 2;
        return format("%.1f %.1f translate %.3f %.3f scale\n", x, y, kTwoUpScale, kTwoUpScale);
    }
    const int column = position % 2;
    // The y axis points up, so positions 0 and 1 take row 1, the upper one: at 595 x 842 position
    // 1 lands at (285.6, 404.2).
    const int row = 1 - position / 2;
    return format("%.1f %.1f translate %.3f %.3f scale\n", column * form.width * kFourUpScale,
                  row * form.height * kFourUpScale, kFourUpScale, kFourUpScale);
}

std::string cgpdftopsDocument(const CgpdftopsForm& form) {
    const bool nup = form.faces > 1;
    // Rounds up to count a partly filled last sheet: 5 pages 4-up give (5 + 3) / 4 = 2.
    const int sheets = nup ? (form.pages + form.faces - 1) / form.faces : form.pages;
    std::string doc = header("cgpdftops CUPS filter", sheets);
    doc += "%%BeginProlog\n";
    // The real showpage must be saved before userdict receives the empty one, or ESPshowpage would
    // print nothing.
    if (nup) doc += "userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n";
    doc +=
        "/ESPrc { rectclip } bind def\n/ESPrf { rectfill } bind def\n/ESPrs { rectstroke } bind def\n"
        "/ESPwl { } bind def\n"
        "/cg_md 10 dict def\ncg_md begin\n/ep { showpage } def\n";
    doc += kLabelProcedure;
    doc += "end\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";

    const std::string pageSetup = "%%BeginPageSetup\ncg_md begin\n%%EndPageSetup\n";
    const std::string border = "gsave\n0.5 setlinewidth 0 setgray newpath\n" +
                               format("6 6 %d %d ESPrs\n", form.width - 12, form.height - 12) + "grestore\n";
    if (!nup) {
        for (int page = 1; page <= form.pages; ++page) {
            doc += format("%%%%Page: %d %d\n", page, page) + pageSetup + format("(P%d) L\n", page);
            if (form.cellBorders) doc += border;
            doc += "ep\nend\n";
        }
    } else {
        int page = 1;
        for (int sheet = 1; sheet <= sheets; ++sheet) {
            doc += format("%%%%Page: %d %d\n", sheet, sheet);
            for (int cell = 0; cell < form.faces && page <= form.pages; ++cell, ++page) {
                if (cell > 0 && form.cellPageComments) doc += format("%%%%Page: (%d) %d\n", page, page);
                doc += "userdict/ESPsave save put\n";
                if (form.faces == 2) doc += format("%d 0 translate 90 rotate\n", form.width);
                doc += cgpdftopsPlacementLine(form, cell);
                doc += format("0 0 %d %d ESPrc\n", form.width, form.height);
                doc += pageSetup + format("(P%d) L\n", page);
                if (form.cellBorders) doc += border;
                // restore undoes the cell's rotation, placement and clip but not the dictionary
                // stack, so end must pop cg_md first.
                doc += "ep\nend\nuserdict /ESPsave get restore\n";
            }
            doc += "gsave\nESPwl\ngrestore\nESPshowpage\n";
        }
    }
    doc += "%%Trailer\n%%EOF\n";
    return doc;
}

std::string pictwpstopsDocument(const PictwpstopsForm& form) {
    std::string doc = header("pictwpstops filter", form.pages);
    doc += "%%BeginProlog\n";
    doc += kLabelProcedure;
    // The N-up procedure file: showpage ends a cell, every fourth one the sheet; each cell is
    // placed about its centre with mT, whose y axis points down as the pages' own drawing
    // expects, at half size.
    doc += "%%BeginFile: lw8_nup-2.0\n/lw8nup 10 dict def\nlw8nup begin\n/realshowpage /showpage load def\n";
    doc += format("/W %d def /H %d def\n", form.width, form.height);
    // place leaves a gsave open, which the next showpage or finalpage closes. At 595 x 842 cell 0
    // is centred on x = 0.5 * 297.5 = 148.75 and y = 1.5 * 421 = 631.5.
    doc +=
        "/cell 0 def /faces 4 def\n"
        "/place { gsave cell 2 mod 0.5 add W 2 div mul 1 cell 2 idiv sub 0.5 add H 2 div mul translate\n"
        "  mT concat 1 -1 scale 0.5 0.5 scale W -2 div H -2 div translate } def\n"
        "end\n"
        "/startNup { lw8nup begin /faces exch def place end\n"
        "  userdict /showpage { lw8nup begin grestore /cell cell 1 add def\n"
        "    cell faces eq { realshowpage /cell 0 def } if place end } put } def\n"
        "/finalpage { lw8nup begin grestore cell 0 gt { realshowpage } if end } def\n"
        "%%EndFile\n%%EndProlog\n%%BeginSetup\n";
    doc += form.indent + "/mT[" + form.matrix + " 0 0] def\n";
    // startNup places the first cell at once, so mT must already be defined.
    doc += "/framewidth 0 def 4 startNup\n%%EndSetup\n";
    for (int page = 1; page <= form.pages; ++page) {
        doc += format("%%%%Page: %d %d\n%%%%BeginPageSetup\n%%%%EndPageSetup\n", page, page);
        // The first cell was placed during setup, so this matrix takes effect only from the second
        // page on.
        if (page == 1 && form.secondMatrix) doc += "/mT[1 0 0 -1 0 0] def\n";
        doc += format("(P%d) L\nshowpage\n", page);
    }
    // finalpage prints a partly filled sheet: after 5 pages cell is 1 and it prints, after 4 cell
    // is back at 0 and nothing more comes out.
    doc += "%%Trailer\nfinalpage\n%%EOF\n";
    return doc;
}

}  // namespace vltest
