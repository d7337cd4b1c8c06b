// SPDX-License-Identifier: Apache-2.0
#include "render_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "test_support.hpp"

namespace vltest {

namespace {

// Renders printer data with Ghostscript's text device and reads back where the text landed, and
// makes test documents and passes them through CUPS filters. renderPrinterData takes the PJL off,
// puts the stub procedure set in front and hands over to renderPostScript, whose output file
// parseTextOutput turns into sheets of spans. A missing or failing CUPS filter gives nullopt,
// while sheetTexts on printer data and ghostscriptConvert record a test failure and still return.
const char kGhostscript[] = "/usr/bin/gs";
const char kCupsFilters[] = "/usr/lib/cups/filter";

// The value of attribute name="..." in one line of Ghostscript's text output.
std::string attribute(const std::string& line, const char* name) {
    // The blank in front keeps a short name from matching the tail of a longer one: "size" must
    // not be found inside a "fontsize" attribute.
    const std::string key = std::string(" ") + name + "=\"";
    const size_t start = line.find(key);
    if (start == std::string::npos) return "";
    const size_t from = start + key.size();
    const size_t end = line.find('"', from);
    return end == std::string::npos ? "" : line.substr(from, end - from);
}

// Turns Ghostscript's character escapes back into bytes (only those a label can hold).
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        // For "&lt;" this is "lt". A name not listed below, a numeric reference included, becomes
        // '?', so find cannot match a label by such a character.
        const std::string entity = text.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else
            out += "?";
        i = end;
    }
    return out;
}

// Parses the text device's XML-like output into sheets. Its y coordinates grow downwards from
// the top of the sheet; they are turned into PostScript's upward ones here.
std::vector<RenderedSheet> parseTextOutput(const std::string& output, double height) {
    std::vector<RenderedSheet> sheets;
    std::istringstream in(output);
    std::string line;
    // Points at the last span of the last sheet, so it must be set anew after each push_back,
    // which may move the spans.
    TextSpan* span = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("<page", 0) == 0) {
            sheets.emplace_back();
            // Otherwise a char line ahead of the page's first span would add its text to the sheet
            // before.
            span = nullptr;
        } else if (line.rfind("<span", 0) == 0 && !sheets.empty()) {
            TextSpan s;
            std::istringstream box(attribute(line, "bbox"));
            box >> s.x0 >> s.y0 >> s.x1 >> s.y1;
            // On a sheet 842 high, a baseline 442 below the top becomes y = 400.
            s.y0 = height - s.y0;
            s.y1 = height - s.y1;
            s.size = std::atof(attribute(line, "size").c_str());
            sheets.back().spans.push_back(s);
            span = &sheets.back().spans.back();
        } else if (line.rfind("<char", 0) == 0 && span != nullptr) {
            span->text += unescape(attribute(line, "c"));
        }
    }
    return sheets;
}

// Runs one of cups-filters' programs the way the scheduler does, with the document on its input.
std::optional<std::string> runCupsFilter(const std::string& name, const std::string& input, const std::string& ppd,
                                         const std::string& options, const std::string& finalType) {
    const std::string program = std::string(kCupsFilters) + "/" + name;
    if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
    ProcessOptions run;
    run.env["PPD"] = ppd;
    run.env["FINAL_CONTENT_TYPE"] = finalType;
    run.stdinData = input;
    // CUPS filter arguments are job, user, title, copies and options; with no sixth argument, the
    // file name, a filter reads its standard input.
    const ProcessResult r = runProcess({program, "1", "vltest", "vltest", "1", options}, run);
    if (r.exitStatus != 0 || r.out.empty()) return std::nullopt;
    return r.out;
}

}  // namespace

// Compares the run's end with its start, y already growing upwards. From (72, 400) to (194, 400)
// dx is 122 and dy 0, so Right; from (72, 400) to (72, 278) it is Down. Equal lengths count as
// horizontal, and under half a point both ways is Unknown.
TextDirection TextSpan::direction() const {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    if (std::fabs(dx) < 0.5 && std::fabs(dy) < 0.5) return TextDirection::Unknown;
    if (std::fabs(dx) >= std::fabs(dy)) return dx > 0 ? TextDirection::Right : TextDirection::Left;
    return dy > 0 ? TextDirection::Up : TextDirection::Down;
}

std::string RenderedSheet::text() const {
    std::string out;
    for (const TextSpan& s : spans) {
        if (!out.empty()) out += ' ';
        out += s.text;
    }
    return out;
}

// The pointer leads into spans and holds only while the sheet lives and its spans stay unchanged.
const TextSpan* RenderedSheet::find(std::string_view label) const {
    for (const TextSpan& s : spans)
        if (s.text == label) return &s;
    return nullptr;
}

// setVLoptions takes its one operand off the stack and does nothing, so a job that calls it goes
// on with a balanced stack. The last pop removes the instance that defineresource leaves behind.
const char kVLOptionsStub[] =
    "%!PS\n"
    "/VLOptions << /setVLoptions { pop } bind >> /ProcSet defineresource pop\n";

std::string stripPjl(std::string_view data) {
    static const std::string_view kEnter = "@PJL ENTER LANGUAGE = POSTSCRIPT";
    static const std::string_view kUel = "\x1b%-12345X";
    const size_t enter = data.find(kEnter);
    if (enter == std::string_view::npos) return std::string(data);
    size_t from = data.find('\n', enter);
    from = from == std::string_view::npos ? data.size() : from + 1;
    size_t to = data.rfind(kUel);
    // When the last universal exit is the one that opened the job, it lies before from, and the
    // text runs to the end of the data.
    if (to == std::string_view::npos || to < from) to = data.size();
    return std::string(data.substr(from, to - from));
}

RenderResult renderPostScript(std::string_view postscript, double width, double height) {
    RenderResult result;
    TempDir dir;
    const std::string input = dir.file("job.ps");
    const std::string output = dir.file("job.txt");
    writeFile(input, std::string(postscript));
    char size[64];
    // The two sizes with -dFIXEDMEDIA hold the sheet at this size whatever page size the job asks
    // for; the y flip in parseTextOutput counts on that one height.
    std::snprintf(size, sizeof size, "-dDEVICEWIDTHPOINTS=%g", width);
    char length[64];
    std::snprintf(length, sizeof length, "-dDEVICEHEIGHTPOINTS=%g", height);
    const ProcessResult r =
        runProcess({kGhostscript, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dFIXEDMEDIA", size, length,
                    "-sDEVICE=txtwrite", "-dTextFormat=0", "-sOutputFile=" + output, input});
    result.errors = r.out + r.err;
    // Any "Error" in either output stream clears ok, even at exit status 0. The sheets are read
    // all the same, to show what was drawn.
    result.ok = r.exitStatus == 0 && result.errors.find("Error") == std::string::npos;
    result.sheets = parseTextOutput(readFile(output), height);
    return result;
}

RenderResult renderPrinterData(std::string_view printerData, double width, double height) {
    return renderPostScript(std::string(kVLOptionsStub) + stripPjl(printerData), width, height);
}

std::string labelledDocument(int pages, std::string_view creator) {
    std::string doc = "%!PS-Adobe-3.0\n%%Creator: " + std::string(creator) +
                      "\n%%BoundingBox: 0 0 595 842\n%%Pages: " + std::to_string(pages) +
                      "\n%%EndComments\n%%BeginProlog\n"
                      "/L { /Helvetica findfont 100 scalefont setfont 72 400 moveto show } bind def\n"
                      "%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
    // Page 2 becomes "%%Page: 2 2" and "(P2) L showpage", where L finds the string on the stack.
    // With pages 0 only the header and trailer remain.
    for (int i = 1; i <= pages; ++i) {
        const std::string n = std::to_string(i);
        doc += "%%Page: " + n + " " + n + "\n(P" + n + ") L showpage\n";
    }
    doc += "%%Trailer\n%%EOF\n";
    return doc;
}

std::optional<std::string> throughPstops(const std::string& document, const std::string& ppd,
                                         const std::string& options) {
    return runCupsFilter("pstops", document, ppd, options, "application/vnd.cups-postscript");
}

std::optional<std::string> throughPdfChain(const std::string& document, const std::string& ppd,
                                           const std::string& options) {
    TempDir dir;
    const std::string ps = dir.file("doc.ps");
    const std::string pdf = dir.file("doc.pdf");
    writeFile(ps, document);
    const ProcessResult made = runProcess(
        {kGhostscript, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps});
    if (made.exitStatus != 0) return std::nullopt;
    // pdftopdf lays the pages out on sheets, so it must come before pdftops, which turns its PDF
    // back into PostScript; both get the same PPD and options.
    const std::optional<std::string> imposed =
        runCupsFilter("pdftopdf", readFile(pdf), ppd, options, "application/vnd.cups-postscript");
    if (!imposed) return std::nullopt;
    return runCupsFilter("pdftops", *imposed, ppd, options, "application/vnd.cups-postscript");
}

std::vector<std::string> sheetTexts(std::string_view printerData) {
    const RenderResult rendered = renderPrinterData(printerData);
    EXPECT_TRUE(rendered.ok) << rendered.errors;
    return sheetTexts(rendered);
}

std::vector<std::string> sheetTexts(const RenderResult& rendered) {
    std::vector<std::string> texts;
    for (const RenderedSheet& sheet : rendered.sheets) texts.push_back(sheet.text());
    return texts;
}

std::string ghostscriptConvert(const TempDir& dir, const std::string& postscript, const std::string& device,
                               const std::string& name, const std::vector<std::string>& extra) {
    const std::string ps = dir.file(name + ".ps");
    const std::string out = dir.file(name);
    writeFile(ps, postscript);
    std::vector<std::string> argv = {
        "/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-sOutputFile=" + out};
    // Ghostscript takes its arguments in order, so the extra ones must stand before the file they
    // apply to.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(ps);
    const ProcessResult made = runProcess(argv);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return out;
}

}  // namespace vltest
