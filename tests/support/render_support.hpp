// SPDX-License-Identifier: Apache-2.0
// Looking at printer data as a person would: the PJL envelope taken off, the job rendered by
// Ghostscript, and the text of every sheet with its place, size and reading direction. Test
// documents carry one large label a page ("P1", "P2", ...) so that a sheet shows at a glance
// which pages it holds, where, how large and which way up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vltest {

// Which way a line of text runs on the sheet (page coordinates, y growing upwards).
enum class TextDirection { Right, Left, Up, Down, Unknown };

// One run of text that Ghostscript found on a sheet, in PostScript points from the sheet's lower
// left corner; size is the font size as drawn (so a page scaled by 0.5 shows half its size).
struct TextSpan {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // where the run starts and ends (on its baseline)
    double size = 0;
    TextDirection direction() const;
};

struct RenderedSheet {
    std::vector<TextSpan> spans;
    // The spans' texts joined by single spaces, in the order Ghostscript drew them.
    std::string text() const;
    // The first span whose text is exactly label, or null.
    const TextSpan* find(std::string_view label) const;
};

struct RenderResult {
    bool ok = false;     // Ghostscript ran the whole job without a PostScript error
    std::string errors;  // what Ghostscript said when it was not
    std::vector<RenderedSheet> sheets;
};

// The PostScript inside a PJL job: everything after "@PJL ENTER LANGUAGE = POSTSCRIPT" up to the
// closing universal exit. Data without a PJL envelope is returned unchanged.
std::string stripPjl(std::string_view printerData);

// A stand-in for the printer's resident VLOptions procedure set, which Ghostscript lacks.
extern const char kVLOptionsStub[];

// Renders printer data (PJL stripped, the procedure set stubbed in front) with Ghostscript's
// text device on a sheet of width x height points.
RenderResult renderPrinterData(std::string_view printerData, double width = 595, double height = 842);

// The text of every sheet of printer data rendered as renderPrinterData renders it, one string
// a sheet; a rendering that fails is a test failure.
std::vector<std::string> sheetTexts(std::string_view printerData);
// The text of every sheet of a rendering, one string a sheet.
std::vector<std::string> sheetTexts(const RenderResult& rendered);

class TempDir;
// A file Ghostscript made in dir (as name) from PostScript with a device (pdfwrite, jpeg,
// pwgraster ...) and any further arguments; a conversion that fails is a test failure.
std::string ghostscriptConvert(const TempDir& dir, const std::string& postscript, const std::string& device,
                               const std::string& name, const std::vector<std::string>& extra = {});

// Renders plain PostScript as it stands.
RenderResult renderPostScript(std::string_view postscript, double width = 595, double height = 842);

// A DSC-conforming document of pages labelled "P1" ... "Pn" in 100-point Helvetica at (72, 400)
// of an A4 page, with the given "%%Creator:" text.
std::string labelledDocument(int pages, std::string_view creator = "vltest");

// The same document as CUPS's pstops makes it for the given PPD and options (for example
// "number-up=2"); nullopt when the filter is missing or fails.
std::optional<std::string> throughPstops(const std::string& document, const std::string& ppd,
                                         const std::string& options = "");

// The same document through the PDF chain (Ghostscript's ps2pdf, then pdftopdf and pdftops of
// cups-filters) for the given PPD and options; nullopt when a step is missing or fails.
std::optional<std::string> throughPdfChain(const std::string& document, const std::string& ppd,
                                           const std::string& options = "");

}  // namespace vltest
