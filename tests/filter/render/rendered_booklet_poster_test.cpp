// SPDX-License-Identifier: Apache-2.0
// Booklet and poster jobs, rendered by Ghostscript: which pages stand on which sheet side, on
// which half and at which scale; which part of the page every poster sheet shows and how much it
// is enlarged. Every upstream form: the two macOS filters' and the three Linux ones (pstops with
// one and with two pages a sheet, the PDF chain), made at test time by the real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "render_support.hpp"

namespace {

enum class Form { Plain, Cgpdftops, Pictwpstops, Pstops, Pstops2up, PdfChain };

// What cgpdftops documents define in their own prolog and the passes rely on.
constexpr const char* kCgpdftopsProcs =
    "userdict/ESPrc/rectclip load put\nuserdict/ESPrs/rectstroke load put\nuserdict/ESPwl{}bind put\n";

// A document whose pages draw the texts of `labels` (one list a page) at the given places.
struct Label {
    std::string text;
    double x, y, size;
};

std::string documentOf(const std::vector<std::vector<Label>>& pages, const std::string& creator, bool cgProcs) {
    std::string doc = "%!PS-Adobe-3.0\n%%Creator: " + creator +
                      "\n%%BoundingBox: 0 0 595 842\n%%Pages: " + std::to_string(pages.size()) +
                      "\n%%EndComments\n%%BeginProlog\n";
    if (cgProcs) doc += kCgpdftopsProcs;
    doc +=
        "/L { /Helvetica findfont exch scalefont setfont moveto show } bind def\n%%EndProlog\n%%BeginSetup\n"
        "%%EndSetup\n";
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        doc += "%%Page: " + n + " " + n + "\n";
        for (const Label& l : pages[i])
            doc += "(" + l.text + ") " + std::to_string(l.x) + " " + std::to_string(l.y) + " " +
                   std::to_string(l.size) + " L\n";
        doc += "showpage\n";
    }
    return doc + "%%Trailer\n%%EOF\n";
}

// The document in the chosen upstream form.
std::optional<std::string> inForm(Form form, const std::vector<std::vector<Label>>& pages) {
    switch (form) {
        case Form::Plain:
            return documentOf(pages, "vltest", false);
        case Form::Cgpdftops:
            return documentOf(pages, "cgpdftops", true);
        case Form::Pictwpstops:
            return documentOf(pages, "pictwpstops", false);
        case Form::Pstops:
            return vltest::throughPstops(documentOf(pages, "vltest", false), vltest::modelPpd());
        case Form::Pstops2up:
            return vltest::throughPstops(documentOf(pages, "vltest", false), vltest::modelPpd(), "number-up=2");
        case Form::PdfChain:
            return vltest::throughPdfChain(documentOf(pages, "vltest", false), vltest::modelPpd());
    }
    return std::nullopt;
}

const char* formName(Form form) {
    switch (form) {
        case Form::Plain:
            return "plain";
        case Form::Cgpdftops:
            return "cgpdftops";
        case Form::Pictwpstops:
            return "pictwpstops";
        case Form::Pstops:
            return "pstops";
        case Form::Pstops2up:
            return "pstops_2up";
        case Form::PdfChain:
            return "pdf_chain";
    }
    return "?";
}

// Pages labelled "P1" ... "Pn" in 100-point type.
std::vector<std::vector<Label>> labelledPages(int count) {
    std::vector<std::vector<Label>> pages;
    for (int i = 1; i <= count; ++i) pages.push_back({{"P" + std::to_string(i), 72, 300, 100}});
    return pages;
}

vltest::RenderResult renderJob(const std::string& document, const std::string& options) {
    const vltest::FilterJobResult job = vltest::runModelFilter(document, options);
    EXPECT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(job.log.find("ERROR:"), std::string::npos) << job.log;
    return vltest::renderPrinterData(job.printerData);
}

struct BookletCase {
    Form form;
    const char* binding;
    bool right;
};

void PrintTo(const BookletCase& c, std::ostream* os) {
    *os << formName(c.form) << " " << c.binding;
}

class RenderedBooklet : public ::testing::TestWithParam<BookletCase> {};

// Eight pages: left binding (8, 1), (2, 7), (6, 3), (4, 5); right binding (5, 4), (3, 6), (7, 2),
// (1, 8). On the turned sheet the first page of a side stands on its upper half, which is the
// left of the side when the sheet is turned to be read; both are scaled to fit a half.
TEST_P(RenderedBooklet, SidesHoldTheFoldedPagesInOrder) {
    const BookletCase& c = GetParam();
    const bool twoUp = c.form == Form::Pstops2up;
    const int pages = twoUp ? 16 : 8;  // pstops puts two labels on each of its eight pages
    const std::optional<std::string> input = inForm(c.form, labelledPages(pages));
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
    const vltest::RenderResult rendered = renderJob(*input, std::string("VLDuplex=") + c.binding);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), 4u);

    const int left[4][2] = {{8, 1}, {2, 7}, {6, 3}, {4, 5}};
    const int right[4][2] = {{5, 4}, {3, 6}, {7, 2}, {1, 8}};
    for (size_t side = 0; side < 4; ++side) {
        const vltest::RenderedSheet& sheet = rendered.sheets[side];
        const int* units = c.right ? right[side] : left[side];
        // Unit u of the document: label Pu, or the pair P(2u-1), P(2u) of a pstops 2-up page.
        const int first = twoUp ? 2 * units[0] - 1 : units[0];
        const int second = twoUp ? 2 * units[1] - 1 : units[1];
        const vltest::TextSpan* a = sheet.find("P" + std::to_string(first));
        const vltest::TextSpan* b = sheet.find("P" + std::to_string(second));
        ASSERT_NE(a, nullptr) << "side " << side << " shows: " << sheet.text();
        ASSERT_NE(b, nullptr) << "side " << side << " shows: " << sheet.text();
        EXPECT_GT(a->y0, 421) << "side " << side;
        EXPECT_LT(b->y0, 421) << "side " << side;
        // pstops has already turned the pages of its two-up sheets; the booklet turns them back.
        EXPECT_EQ(a->direction(), twoUp ? vltest::TextDirection::Right : vltest::TextDirection::Down);
        if (!twoUp) {
            // The page fits the printable part of an A4 half: min(409 / 595, 571 / 842) = 0.678.
            EXPECT_NEAR(a->size, 67.8, 0.3);
            EXPECT_NEAR(b->size, 67.8, 0.3);
        }
        EXPECT_EQ(sheet.spans.size(), twoUp ? 4u : 2u) << sheet.text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RenderedBooklet,
    ::testing::Values(BookletCase{Form::Plain, "BookletL", false}, BookletCase{Form::Plain, "BookletR", true},
                      BookletCase{Form::Cgpdftops, "BookletL", false}, BookletCase{Form::Cgpdftops, "BookletR", true},
                      BookletCase{Form::Pictwpstops, "BookletL", false},
                      BookletCase{Form::Pictwpstops, "BookletR", true}, BookletCase{Form::Pstops, "BookletL", false},
                      BookletCase{Form::Pstops2up, "BookletR", true}, BookletCase{Form::PdfChain, "BookletL", false},
                      BookletCase{Form::PdfChain, "BookletR", true}),
    [](const ::testing::TestParamInfo<BookletCase>& param) {
        return std::string(formName(param.param.form)) + "_" + param.param.binding;
    });

// Two pages, each with a label in the middle of every cell of an n x n grid: "p<page>r<row>c<col>",
// rows counted from the top, in 20-point type.
std::vector<std::vector<Label>> gridPages(int n) {
    std::vector<std::vector<Label>> pages(2);
    for (int page = 0; page < 2; ++page)
        for (int row = 1; row <= n; ++row)
            for (int col = 1; col <= n; ++col) {
                const double x = 595.0 / n * (col - 0.5) - 25;
                const double y = 842.0 / n * (n - row + 0.5);
                pages[static_cast<size_t>(page)].push_back(
                    {"p" + std::to_string(page + 1) + "r" + std::to_string(row) + "c" + std::to_string(col), x, y, 20});
            }
    return pages;
}

// The labels whose text starts on the sheet.
std::vector<const vltest::TextSpan*> onSheet(const vltest::RenderedSheet& sheet) {
    std::vector<const vltest::TextSpan*> seen;
    for (const vltest::TextSpan& s : sheet.spans)
        if (s.x0 >= 0 && s.x0 <= 595 && s.y0 >= 0 && s.y0 <= 842) seen.push_back(&s);
    return seen;
}

// A page that marks its own corners: "c0" starts at the page's lower left corner, "c1" at its
// upper right one (outside the page's clip, so it is not drawn, but Ghostscript still says where
// it would stand).
std::string cornerDocument(int pages, double width, double length, const std::string& creator) {
    std::vector<std::vector<Label>> all;
    for (int i = 0; i < pages; ++i) all.push_back({{"c0", 0, 0, 10}, {"c1", width, length, 10}});
    std::string doc = documentOf(all, creator, creator == "cgpdftops");
    const std::string box = "%%BoundingBox: 0 0 595 842";
    doc.replace(doc.find(box), box.size(),
                "%%BoundingBox: 0 0 " + std::to_string(static_cast<int>(width)) + " " +
                    std::to_string(static_cast<int>(length)));
    return doc;
}

struct SheetSize {
    const char* media;
    double width, length;
};

class TwoToASheetFit : public ::testing::TestWithParam<SheetSize> {};

// On A4 and Letter, upright or landscape, plain or turned, every page of a booklet or of the
// filter's own 2-up lies inside the printable area of its half of the sheet (12-point margins; the
// halves meet across the middle of the sheet's length, at a booklet's fold): no part of a page
// reaches the other half or the paper's edge.
TEST_P(TwoToASheetFit, EveryPageStaysInsideThePrintableAreaOfItsHalf) {
    const SheetSize& size = GetParam();
    struct Layout {
        std::string options;
        const char* extra;
    };
    // Two-up sheets of newer systems lay every page out as portrait, so landscape is for booklets.
    const std::string twoUp =
        "OHPInterleave=True OHPInterOption=BlankPrinter "
        "com.apple.print.PrintSettings.PMLayoutRows..n.=1 "
        "com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
    const Layout layouts[] = {{"VLDuplex=BookletL", ""},
                              {"VLDuplex=BookletL", " Rotate180=True"},
                              {"VLDuplex=BookletL", " orientation-requested=4"},
                              {twoUp, ""},
                              {twoUp, " Rotate180=True"}};
    for (const Layout& layout : layouts) {
        const char* extra = layout.extra;
        SCOPED_TRACE(layout.options + extra);
        // A landscape page of cgpdftops is as long as the sheet is wide.
        const bool landscape = std::string(extra).find("orientation") != std::string::npos;
        // cgpdftops's own 2-up documents define ESPshowpage in their N-up code; a plain document
        // stands for them there.
        const char* creator = layout.options == twoUp ? "vltest" : "cgpdftops";
        const std::string doc = landscape ? cornerDocument(4, size.length, size.width, creator)
                                          : cornerDocument(4, size.width, size.length, creator);
        const vltest::FilterJobResult job =
            vltest::runModelFilter(doc, layout.options + " PageSize=" + size.media + extra);
        ASSERT_EQ(job.exitStatus, 0) << job.log;
        const vltest::RenderResult rendered = vltest::renderPrinterData(job.printerData, size.width, size.length);
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        size_t printed = 0;
        for (const vltest::RenderedSheet& sheet : rendered.sheets) {
            if (sheet.spans.empty()) continue;  // an interleave sheet
            ++printed;
            std::vector<const vltest::TextSpan*> low, high;
            for (const vltest::TextSpan& span : sheet.spans) (span.text == "c0" ? low : high).push_back(&span);
            ASSERT_EQ(low.size(), 2u) << sheet.text();
            ASSERT_EQ(high.size(), 2u) << sheet.text();
            for (size_t page = 0; page < 2; ++page) {
                // The two corners of one page, in either order: the page's box on the sheet.
                const double x0 = std::min(low[page]->x0, high[page]->x0);
                const double x1 = std::max(low[page]->x0, high[page]->x0);
                const double y0 = std::min(low[page]->y0, high[page]->y0);
                const double y1 = std::max(low[page]->y0, high[page]->y0);
                EXPECT_GE(x0, 12 - 0.6);
                EXPECT_LE(x1, size.width - 12 + 0.6);
                EXPECT_GE(y0, 12 - 0.6);
                EXPECT_LE(y1, size.length - 12 + 0.6);
                // Inside one half: both corners on the same side of the fold.
                const double fold = size.length / 2;
                EXPECT_TRUE(y1 <= fold + 0.6 || y0 >= fold - 0.6) << y0 << " .. " << y1;
                // And as large as the half allows: the page fills the half's printable width or
                // length.
                const double along = y1 - y0;
                const double across = x1 - x0;
                const double halfLength = size.length / 2 - 12;
                const double width = size.width - 24;
                EXPECT_TRUE(std::fabs(along - halfLength) < 1.5 || std::fabs(across - width) < 1.5)
                    << across << " x " << along << (landscape ? " landscape" : "");
            }
        }
        EXPECT_EQ(printed, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TwoToASheetFit,
                         ::testing::Values(SheetSize{"A4", 595, 842}, SheetSize{"Letter", 612, 792}),
                         [](const ::testing::TestParamInfo<SheetSize>& param) { return param.param.media; });

struct PosterCase {
    Form form;
    const char* combination;
    int n;  // grid size; 1 stands for "1x2"
};

void PrintTo(const PosterCase& c, std::ostream* os) {
    *os << formName(c.form) << " " << c.combination;
}

class RenderedPoster : public ::testing::TestWithParam<PosterCase> {};

// Every sheet shows one cell of its page, enlarged by the grid's factor: rows from the top, each
// row from the left. "1x2" turns the page and shows its upper half first, the lower half first for
// pictwpstops documents.
TEST_P(RenderedPoster, EverySheetShowsItsTileEnlarged) {
    const PosterCase& c = GetParam();
    const bool halves = c.n == 1;
    const int n = halves ? 2 : c.n;
    std::vector<std::vector<Label>> pages = gridPages(n);
    if (halves)  // one label in each half: r1 above, r2 below
        for (auto& page : pages) page = {page[0], page[2]};
    const std::optional<std::string> input = inForm(c.form, pages);
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
    const vltest::RenderResult rendered = renderJob(*input, std::string("Combination=") + c.combination);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    const int tiles = halves ? 2 : n * n;
    ASSERT_EQ(rendered.sheets.size(), static_cast<size_t>(2 * tiles));

    const double factor = halves ? 842.0 / 866 * (842.0 / 595) : n * 595.0 / 619;
    for (int sheetIndex = 0; sheetIndex < 2 * tiles; ++sheetIndex) {
        const int page = sheetIndex / tiles + 1;
        const int tile = sheetIndex % tiles;
        int row = tile / n + 1;
        const int col = halves ? 1 : tile % n + 1;
        if (halves) row = c.form == Form::Pictwpstops ? 2 - tile : tile + 1;
        const std::string expected = "p" + std::to_string(page) + "r" + std::to_string(row) + "c" + std::to_string(col);
        const std::vector<const vltest::TextSpan*> seen = onSheet(rendered.sheets[static_cast<size_t>(sheetIndex)]);
        ASSERT_EQ(seen.size(), 1u) << "sheet " << sheetIndex
                                   << " shows: " << rendered.sheets[static_cast<size_t>(sheetIndex)].text();
        EXPECT_EQ(seen[0]->text, expected) << "sheet " << sheetIndex;
        EXPECT_NEAR(seen[0]->size, 20 * factor, 20 * factor * 0.03) << "sheet " << sheetIndex;
        EXPECT_EQ(seen[0]->direction(), halves ? vltest::TextDirection::Up : vltest::TextDirection::Right);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RenderedPoster,
                         ::testing::Values(PosterCase{Form::Plain, "2x2", 2}, PosterCase{Form::Plain, "3x3", 3},
                                           PosterCase{Form::Plain, "4x4", 4}, PosterCase{Form::Cgpdftops, "2x2", 2},
                                           PosterCase{Form::Cgpdftops, "1x2", 1},
                                           PosterCase{Form::Pictwpstops, "3x3", 3},
                                           PosterCase{Form::Pictwpstops, "1x2", 1}, PosterCase{Form::Pstops, "2x2", 2},
                                           PosterCase{Form::Pstops, "1x2", 1}, PosterCase{Form::PdfChain, "2x2", 2},
                                           PosterCase{Form::PdfChain, "3x3", 3}),
                         [](const ::testing::TestParamInfo<PosterCase>& param) {
                             std::string name = std::string(formName(param.param.form)) + "_" + param.param.combination;
                             for (char& ch : name)
                                 if (ch == 'x') ch = '_';
                             return name;
                         });

// A poster enlarges the page alike across and along: three labels near the page's top left corner,
// as far apart across as along, stand as far apart on the tile that shows them, on every grid.
TEST(RenderedPosterAspect, TilesKeepThePagesShape) {
    const std::vector<std::vector<Label>> page = {{{"A", 10, 830, 10}, {"B", 140, 830, 10}, {"C", 10, 700, 10}}};
    for (const Form form : {Form::Plain, Form::Pstops}) {
        const std::optional<std::string> input = inForm(form, page);
        ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
        for (const char* combination : {"1x2", "2x2", "3x3", "4x4"}) {
            SCOPED_TRACE(std::string(formName(form)) + " " + combination);
            const vltest::RenderResult rendered = renderJob(*input, std::string("Combination=") + combination);
            ASSERT_TRUE(rendered.ok) << rendered.errors;
            size_t tiles = 0;
            for (const vltest::RenderedSheet& sheet : rendered.sheets) {
                const vltest::TextSpan* a = sheet.find("A");
                const vltest::TextSpan* b = sheet.find("B");
                const vltest::TextSpan* c = sheet.find("C");
                const auto inside = [](const vltest::TextSpan* s) {
                    return s != nullptr && s->x0 >= 12 && s->x0 <= 583 && s->y0 >= 12 && s->y0 <= 830;
                };
                if (!inside(a) || !inside(b) || !inside(c)) continue;
                ++tiles;
                const double across = std::hypot(b->x0 - a->x0, b->y0 - a->y0);
                const double along = std::hypot(c->x0 - a->x0, c->y0 - a->y0);
                EXPECT_GT(across, 130 * 1.3);  // enlarged
                // Ghostscript gives whole points: each distance is off by at most 0.7.
                EXPECT_NEAR(across, along, 1.4) << sheet.text();
            }
            EXPECT_EQ(tiles, 1u);
        }
    }
}

// A landscape page of cgpdftops (842 x 595) with a small label just inside each of its edges: on
// a landscape poster every one of them stands inside the printable area of some tile.
TEST(LandscapePosterCoverage, EveryEdgeOfThePageIsOnSomeTile) {
    const std::vector<std::vector<Label>> page = {
        {{"top", 400, 591, 4}, {"bottom", 400, 2, 4}, {"left", 2, 300, 4}, {"right", 836, 300, 4}}};
    for (const char* combination : {"2x2", "3x3", "4x4"}) {
        SCOPED_TRACE(combination);
        const vltest::RenderResult rendered = renderJob(
            documentOf(page, "cgpdftops", true), std::string("orientation-requested=4 Combination=") + combination);
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        std::set<std::string> seen;
        for (const vltest::RenderedSheet& sheet : rendered.sheets)
            for (const vltest::TextSpan& span : sheet.spans)
                if (span.x0 >= 11.5 && span.x0 <= 595 - 11.5 && span.y0 >= 11.5 && span.y0 <= 842 - 11.5)
                    seen.insert(span.text);
        EXPECT_EQ(seen, (std::set<std::string>{"bottom", "left", "right", "top"}));
    }
}

// The printed covers of a poster job are the whole page, fitted to the printable area and centred,
// front and back alike; the body between them is tiled.
TEST(PosterCovers, PrintedCoversAreTheWholePageFitted) {
    struct Case {
        const char* name;
        std::string orientation;
        double width, length;  // the page in its own coordinates
    };
    const Case cases[] = {{"portrait", "", 595, 842}, {"landscape", " orientation-requested=4", 842, 595}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Label>> pages;
        for (int i = 1; i <= 3; ++i)
            pages.push_back({{"c0", 0, 0, 10}, {"c1", c.width, c.length, 10}, {"P" + std::to_string(i), 72, 300, 50}});
        const vltest::RenderResult rendered =
            renderJob(documentOf(pages, "cgpdftops", true),
                      "Combination=2x2 FrontCoverPage=True FrontCoverOption=PrintedSingle BackCoverPage=True "
                      "BackCoverOption=PrintedSingle" +
                          c.orientation);
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        ASSERT_EQ(rendered.sheets.size(), 6u);
        const double scale = 571.0 / 595;  // the limiting side: A4's printable width over its width
        for (size_t s : {size_t{0}, size_t{5}}) {
            const vltest::RenderedSheet& sheet = rendered.sheets[s];
            SCOPED_TRACE("sheet " + std::to_string(s + 1) + " shows: " + sheet.text());
            const vltest::TextSpan* low = sheet.find("c0");
            const vltest::TextSpan* high = sheet.find("c1");
            const vltest::TextSpan* label = sheet.find(s == 0 ? "P1" : "P3");
            ASSERT_TRUE(low != nullptr && high != nullptr && label != nullptr);
            EXPECT_NEAR(label->size, 50 * scale, 0.3);
            const double x0 = std::min(low->x0, high->x0), x1 = std::max(low->x0, high->x0);
            const double y0 = std::min(low->y0, high->y0), y1 = std::max(low->y0, high->y0);
            EXPECT_NEAR(x0, 12, 0.6);
            EXPECT_NEAR(x1, 583, 0.6);
            EXPECT_NEAR((y0 + y1) / 2, 421, 0.6);
            EXPECT_NEAR(y1 - y0, 842 * scale, 0.6);
        }
        for (size_t s = 1; s < 5; ++s) EXPECT_NE(rendered.sheets[s].find("P2"), nullptr) << "tile " << s;
    }
}

// A secure-print job whose last page leaves an embedded document open, so that not even pstops's
// own trailer is seen: folded into a booklet or tiled into a poster it stays one held PJL job,
// ended once after its last sheet, and every sheet prints inside it.
TEST(RenderedHeldJob, ALastPageThatLeavesADocumentOpenStaysInsideTheHeldJob) {
    std::string document = documentOf(labelledPages(4), "vltest", false);
    const std::string lastPage = "%%Page: 4 4\n";
    document.insert(document.find(lastPage) + lastPage.size(),
                    "%%BeginDocument: logo.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                    "0 0 moveto 10 10 lineto stroke\n");
    const std::optional<std::string> input = vltest::throughPstops(document, vltest::modelPpd());
    ASSERT_TRUE(input.has_value()) << "pstops could not make the document";
    const std::string uel = "\x1b%-12345X";
    struct Case {
        const char* layout;
        size_t sheets;
    };
    for (const Case& c : {Case{"VLDuplex=BookletL", 2}, Case{"Combination=2x2", 16}}) {
        const vltest::FilterJobResult job =
            vltest::runModelFilter(*input, std::string("OutputMethod=SecurePrint VLSecurePIN=Custom.1234 ") + c.layout);
        ASSERT_EQ(job.exitStatus, 0) << job.log;
        const std::string& data = job.printerData;
        const size_t hold = data.find("@PJL SET HOLD = ON\n");
        ASSERT_NE(hold, std::string::npos) << c.layout;
        EXPECT_LT(hold, data.find("@PJL ENTER LANGUAGE = POSTSCRIPT\n")) << c.layout;
        EXPECT_TRUE(data.ends_with("\n" + uel + "@PJL EOJ\n" + uel + "\n")) << c.layout;
        size_t exits = 0;
        for (size_t at = data.find(uel); at != std::string::npos; at = data.find(uel, at + 1)) ++exits;
        EXPECT_EQ(exits, 3u) << c.layout;

        // Rendered up to the end of the PJL job, every sheet is there with its pages.
        const vltest::RenderResult rendered = vltest::renderPrinterData(data);
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        ASSERT_EQ(rendered.sheets.size(), c.sheets) << c.layout;
        if (c.sheets == 2) {
            EXPECT_NE(rendered.sheets[0].find("P4"), nullptr) << rendered.sheets[0].text();
            EXPECT_NE(rendered.sheets[0].find("P1"), nullptr) << rendered.sheets[0].text();
            EXPECT_NE(rendered.sheets[1].find("P2"), nullptr) << rendered.sheets[1].text();
            EXPECT_NE(rendered.sheets[1].find("P3"), nullptr) << rendered.sheets[1].text();
        }
    }
}

// A pstops document of two pages a sheet, made a 2x2 poster: every pstops sheet becomes four, none
// is lost to the document's own showpage and none ends early.
TEST(RenderedPosterOfPstops2up, EveryUpstreamSheetBecomesFourTiles) {
    const std::optional<std::string> input = inForm(Form::Pstops2up, labelledPages(4));
    ASSERT_TRUE(input.has_value()) << "pstops could not make the document";
    const vltest::RenderResult rendered = renderJob(*input, "Combination=2x2");
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), 8u);
    int labelled = 0;
    for (const vltest::RenderedSheet& sheet : rendered.sheets) labelled += onSheet(sheet).empty() ? 0 : 1;
    EXPECT_GE(labelled, 2);
}

}  // namespace
