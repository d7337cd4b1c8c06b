// SPDX-License-Identifier: Apache-2.0
#include "shaded_pages.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "render_support.hpp"
#include "test_support.hpp"

namespace vltest {

namespace {

// Draws test pages that can be told apart in a picture, renders a print job to pictures with
// Ghostscript, and measures where each page came out. shadedPagesPostScript draws a page's frame,
// number and corner square in its gray; renderShadedSheets makes a picture of each sheet, in which
// findPages sorts the pixels by gray. compareSheets then sets two such results against each other.
// Drawing and measuring share kGray, so a change to it changes both.
struct Rgb {
    int r, g, b;
};

// The gray of each page (0 black, 255 white), far enough apart that a gray converted from one
// colour model to another stays nearest to its own.
constexpr std::array<int, kShadedPages> kGray = {0, 38, 77, 115, 153, 191};

// A pixel farther than this from every page's gray (or not gray) belongs to no page.
constexpr int kMatchDistance = 16;
// Fewer pixels of a page's gray than this on a sheet are noise, not the page.
constexpr int kMinPagePixels = 12;
// A frame side counts as drawn when this share of its length shows the page's gray.
constexpr double kDrawnSide = 0.85;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// One page of the document in PostScript.
std::string pageProgram(int page, const PageSize& size, bool pageSizes, bool rotate) {
    const double w = size.width;
    const double h = size.height;
    const double label = std::min(w, h) * 0.3;
    const double square = std::min(w, h) * 0.25;
    char gray[64];
    // The grays repeat after kShadedPages pages, so a longer document has pages that cannot be
    // told apart. Page 2 has gray 38 and sets 38 / 255 = 0.1490.
    std::snprintf(gray, sizeof gray, "%.4f setgray\n", kGray[static_cast<size_t>((page - 1) % kShadedPages)] / 255.0);
    const std::string n = std::to_string(page);
    std::string ps = "%%Page: " + n + " " + n + "\n";
    if (pageSizes) {
        ps += "%%BeginPageSetup\n<< /PageSize [" + number(w) + " " + number(h) + "] >> setpagedevice\n";
        // Asks pdfwrite for a /Rotate 90 entry on this page of the PDF it makes; without pageSizes
        // a rotation is left out.
        if (rotate) ps += "[ {ThisPage} << /Rotate 90 >> /PUT pdfmark\n";
        ps += "%%EndPageSetup\n";
    }
    ps += gray;
    // The line is 6 points wide about a box 18 points in, so on a 595 x 842 page its ink runs from
    // (15, 15) to (580, 827). As the outermost ink it sets the page's measured box.
    ps += "6 setlinewidth 18 18 " + number(w - 36) + " " + number(h - 36) + " rectstroke\n";
    ps += "/Helvetica-Bold findfont " + number(label) + " scalefont setfont\n";
    // Moves the start left by about half a digit's width for each digit and down by half its
    // height, to centre the number.
    ps += number(w / 2 - label * 0.28 * static_cast<double>(n.size())) + " " + number(h / 2 - label * 0.36) +
          " moveto (" + n + ") show\n";
    // The square in the upper left corner pulls the centre of the ink off the middle. The frame
    // looks the same after a half turn, so this is what shows which way up the page is.
    ps += "36 " + number(h - 36 - square) + " " + number(square) + " " + number(square) + " rectfill\n";
    ps += "showpage\n";
    return ps;
}

// A binary PPM (P6) picture.
struct Picture {
    int width = 0, height = 0;
    std::string pixels;  // width * height * 3 bytes
    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
};

// Reads a P6 file; an empty picture when it is not one.
Picture readPpm(const std::string& data) {
    Picture picture;
    size_t at = 0;
    auto token = [&]() -> std::string {
        // Blanks and '#' comments up to the line end are skipped; at the end of data the token is
        // empty, which atoi reads as 0 and the size check refuses.
        while (at < data.size()) {
            if (data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
                ++at;
            } else {
                break;
            }
        }
        const size_t from = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        return data.substr(from, at - from);
    };
    if (token() != "P6") return picture;
    const int width = std::atoi(token().c_str());
    const int height = std::atoi(token().c_str());
    const int depth = std::atoi(token().c_str());
    // Just one is skipped: the pixel bytes that follow may have the value of a blank themselves.
    ++at;  // the one blank after the depth
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // Only one byte a channel is read, so depth must be 255; a cut-off file is refused, and bytes
    // after the pixels are ignored.
    if (width <= 0 || height <= 0 || depth != 255 || data.size() < at + bytes) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = data.substr(at, bytes);
    return picture;
}

// The page (0-based, below pages) whose gray a pixel shows; -1 for white, other grays and colours.
int classify(const Rgb& c, int pages) {
    // Neighbouring grays lie at least 38 apart and the reach is 16, so at most one page matches. A
    // pixel (80, 78, 75) has a spread of 5 and a mean of 77, page index 2; a mean of 20 fits none.
    if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > kMatchDistance) return -1;
    const int gray = (c.r + c.g + c.b) / 3;
    for (int i = 0; i < pages && i < kShadedPages; ++i)
        if (std::abs(gray - kGray[static_cast<size_t>(i)]) <= kMatchDistance) return i;
    return -1;
}

// The pages on one rendered sheet.
SheetMarks findPages(const Picture& picture, int pages, int dpi) {
    const double unit = 72.0 / dpi;
    SheetMarks sheet;
    sheet.width = picture.width * unit;
    sheet.height = picture.height * unit;
    // Kept for the second pass, which can look along a frame side only once the page's box is
    // known.
    std::vector<int> classes(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    struct Tally {
        int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        double sumX = 0, sumY = 0;
    };
    std::array<Tally, kShadedPages> tallies{};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int k = classify(picture.at(x, y), pages);
            classes[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)] = k;
            if (k < 0) continue;
            Tally& t = tallies[static_cast<size_t>(k)];
            ++t.count;
            t.minX = std::min(t.minX, x);
            t.maxX = std::max(t.maxX, x);
            t.minY = std::min(t.minY, y);
            t.maxY = std::max(t.maxY, y);
            t.sumX += x;
            t.sumY += y;
        }
    }
    auto shows = [&](int x, int y, int k) {
        return x >= 0 && y >= 0 && x < picture.width && y < picture.height &&
               classes[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)] == k;
    };
    // The share of a box side (from a to b along it) that shows page k within 2 pixels inside it.
    auto drawn = [&](int k, bool horizontal, int line, int a, int b, int inward) {
        int hits = 0;
        for (int s = a; s <= b; ++s) {
            bool hit = false;
            // inward is 1 from the top and left sides and -1 from the bottom and right ones; the
            // two extra pixels allow for a side not quite straight.
            for (int d = 0; d <= 2 && !hit; ++d)
                hit = horizontal ? shows(s, line + d * inward, k) : shows(line + d * inward, s, k);
            hits += hit ? 1 : 0;
        }
        return static_cast<double>(hits) / (b - a + 1);
    };
    for (size_t i = 0; i < tallies.size(); ++i) {
        const Tally& t = tallies[i];
        // Also keeps the division by t.count below away from zero.
        if (t.count < kMinPagePixels) continue;
        const int k = static_cast<int>(i);
        PageMark mark;
        mark.page = k + 1;
        mark.x0 = t.minX * unit;
        mark.x1 = (t.maxX + 1) * unit;
        // maxY names the last row, whose lower edge is one further on. In a picture 421 high at 36
        // dpi, rows 7 to 413 give y0 = (421 - 413 - 1) * 2 = 14 and y1 = (421 - 7) * 2 = 828.
        mark.y0 = (picture.height - t.maxY - 1) * unit;
        mark.y1 = (picture.height - t.minY) * unit;
        mark.inkX = (t.sumX / t.count + 0.5) * unit;
        mark.inkY = (picture.height - t.sumY / t.count - 0.5) * unit;
        // Each side of the box must run along the frame. Where the sheet cuts the page or another
        // page covers it, a side is missing and its share falls short.
        mark.frameWhole = drawn(k, true, t.minY, t.minX, t.maxX, 1) >= kDrawnSide &&
                          drawn(k, true, t.maxY, t.minX, t.maxX, -1) >= kDrawnSide &&
                          drawn(k, false, t.minX, t.minY, t.maxY, 1) >= kDrawnSide &&
                          drawn(k, false, t.maxX, t.minY, t.maxY, -1) >= kDrawnSide;
        sheet.pages.push_back(mark);
    }
    return sheet;
}

bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

}  // namespace

std::string shadedPagesPostScript(const std::vector<PageSize>& sizes, bool pageSizes,
                                  const std::vector<int>& pdfRotate) {
    // An empty list still makes a document, of 0 pages; the bounding box is that of the first page
    // even where sizes differ.
    const PageSize first = sizes.empty() ? PageSize{} : sizes.front();
    std::string ps = "%!PS-Adobe-3.0\n%%Creator: vltest shaded pages\n%%BoundingBox: 0 0 " + number(first.width) + " " +
                     number(first.height) + "\n%%Pages: " + std::to_string(sizes.size()) +
                     "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int page = static_cast<int>(i) + 1;
        const bool rotate = std::find(pdfRotate.begin(), pdfRotate.end(), page) != pdfRotate.end();
        ps += pageProgram(page, sizes[i], pageSizes, rotate);
    }
    ps += "%%Trailer\n%%EOF\n";
    return ps;
}

std::string SheetMarks::describe() const {
    // The size comes first and a blank ends it: compareSheets cuts the text there for its size
    // message.
    std::string out = number(width) + "x" + number(height);
    for (const PageMark& p : pages) {
        out += " P" + std::to_string(p.page) + "[" + number(p.x0) + "," + number(p.y0) + "-" + number(p.x1) + "," +
               number(p.y1);
        out += " @" + number(p.inkX) + "," + number(p.inkY);
        out += p.frameWhole ? " whole]" : " cut]";
    }
    return out;
}

std::string describeSheets(const std::vector<SheetMarks>& sheets) {
    std::string out;
    for (size_t i = 0; i < sheets.size(); ++i)
        out += "  sheet " + std::to_string(i + 1) + ": " + sheets[i].describe() + "\n";
    return out;
}

SheetRender renderShadedSheets(std::string_view printerData, int pages, int dpi) {
    SheetRender result;
    TempDir dir;
    const std::string input = dir.file("job.ps");
    writeFile(input, std::string(kVLOptionsStub) + stripPjl(printerData));
    ProcessOptions slow;
    slow.timeout = std::chrono::seconds(120);
    // No sheet size is given, so it comes from the job itself, unlike in renderPostScript. The
    // %04d makes Ghostscript write a file a sheet, numbered from 1.
    const ProcessResult r =
        runProcess({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r" + std::to_string(dpi),
                    "-sDEVICE=ppmraw", "-sOutputFile=" + dir.file("sheet-%04d.ppm"), input},
                   slow);
    result.errors = r.out + r.err;
    result.ok = r.exitStatus == 0 && result.errors.find("Error") == std::string::npos;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sheet-%04d.ppm", i);
        // The first missing number ends the list; a job that drew no sheet leaves it empty.
        if (!std::filesystem::exists(dir.file(name))) break;
        const Picture picture = readPpm(readFile(dir.file(name)));
        if (picture.width == 0) {
            result.ok = false;
            result.errors += std::string("\nunreadable picture ") + name;
            break;
        }
        result.sheets.push_back(findPages(picture, pages, dpi));
    }
    return result;
}

std::string compareSheets(const std::vector<SheetMarks>& expected, const std::vector<SheetMarks>& actual,
                          double tolerance) {
    // An empty result means the lists agree. With different counts, the sheets both have are still
    // compared.
    std::ostringstream out;
    if (expected.size() != actual.size())
        out << expected.size() << " sheet sides expected, " << actual.size() << " printed\n";
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        const SheetMarks& e = expected[i];
        const SheetMarks& a = actual[i];
        const std::string where = "sheet " + std::to_string(i + 1) + ": ";
        // The sheet size has its own margin of 3 points, whatever tolerance is for the pages.
        if (!near(e.width, a.width, 3) || !near(e.height, a.height, 3))
            out << where << "size " << a.describe().substr(0, a.describe().find(' ')) << ", expected "
                << e.describe().substr(0, e.describe().find(' ')) << "\n";
        std::map<int, const PageMark*> mine;
        for (const PageMark& p : a.pages) mine[p.page] = &p;
        for (const PageMark& p : e.pages) {
            const auto found = mine.find(p.page);
            if (found == mine.end()) {
                out << where << "P" << p.page << " missing\n";
                continue;
            }
            const PageMark& q = *found->second;
            // Pages found are taken out, so what is left in mine at the end was not expected on
            // this sheet.
            mine.erase(found);
            if (!near(p.x0, q.x0, tolerance) || !near(p.y0, q.y0, tolerance) || !near(p.x1, q.x1, tolerance) ||
                !near(p.y1, q.y1, tolerance))
                out << where << "P" << p.page << " at " << number(q.x0) << "," << number(q.y0) << "-" << number(q.x1)
                    << "," << number(q.y1) << ", expected " << number(p.x0) << "," << number(p.y0) << "-"
                    << number(p.x1) << "," << number(p.y1) << "\n";
            // A page turned by 180 degrees can have the same box, so only the centre of its ink
            // gives it away.
            if (!near(p.inkX, q.inkX, tolerance) || !near(p.inkY, q.inkY, tolerance))
                out << where << "P" << p.page << " turned otherwise (the centre of its ink at " << number(q.inkX) << ","
                    << number(q.inkY) << ", expected " << number(p.inkX) << "," << number(p.inkY) << ")\n";
        }
        for (const auto& [page, mark] : mine) out << where << "P" << page << " not expected there\n";
    }
    return out.str();
}

}  // namespace vltest
