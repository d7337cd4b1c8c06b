// SPDX-License-Identifier: Apache-2.0
// Landscape jobs, rendered by Ghostscript. pstops and the PDF chain have turned a landscape job's
// pages onto the portrait sheet before the filter sees them; with a cover, an interleave sheet, a
// booklet, a poster or the filter's own N-up, the pages must not be turned again: the body sheets
// of a cover job are the sheets of the same job without the cover, N-up sheets read as pstops's
// own N-up of the same job (order, direction and size of every label), booklet pages read as
// pstops's two-up does. A document that reached the filter without pstops is printed as it lies.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"

namespace {

constexpr double kWidth = 595;
constexpr double kLength = 842;

// Pages labelled "P1" ... "Pn" in 100-point type at (72, 400), as pstops sees a portrait document.
std::string portraitDocument(int pages) {
    return vltest::labelledDocument(pages);
}

// A landscape document (842 x 595) of pages labelled "P1" ... "Pn" at (72, 300).
std::string landscapeDocument(int pages) {
    std::string doc =
        "%!PS-Adobe-3.0\n%%Creator: vltest\n%%BoundingBox: 0 0 842 595\n%%Pages: " + std::to_string(pages) +
        "\n%%EndComments\n%%BeginProlog\n/L { /Helvetica findfont 100 scalefont setfont 72 300 moveto show } bind "
        "def\n%%EndProlog\n%%BeginSetup\n<</PageSize [842 595]>> setpagedevice\n%%EndSetup\n";
    for (int i = 1; i <= pages; ++i) {
        const std::string n = std::to_string(i);
        doc += "%%Page: " + n + " " + n + "\n(P" + n + ") L showpage\n";
    }
    return doc + "%%Trailer\n%%EOF\n";
}

std::string layoutKeys(int rows, int columns) {
    return " com.apple.print.PrintSettings.PMLayoutRows..n.=" + std::to_string(rows) +
           " com.apple.print.PrintSettings.PMLayoutColumns..n.=" + std::to_string(columns);
}

vltest::RenderResult renderFilterJob(const std::string& input, const std::string& options) {
    const vltest::FilterJobResult job = vltest::runModelFilter(input, options);
    EXPECT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(vltest::problemLines(job.log), "");
    return vltest::renderPrinterData(job.printerData, kWidth, kLength);
}

// Every label of want stands on got at the same place (within slack points), runs the same way
// and has the same size.
void expectSameLabels(const vltest::RenderedSheet& got, const vltest::RenderedSheet& want, double slack,
                      const std::string& where) {
    SCOPED_TRACE(where + " shows: " + got.text() + "; expected: " + want.text());
    ASSERT_EQ(got.spans.size(), want.spans.size());
    for (const vltest::TextSpan& w : want.spans) {
        const vltest::TextSpan* g = got.find(w.text);
        ASSERT_NE(g, nullptr) << w.text;
        EXPECT_NEAR(g->x0, w.x0, slack) << w.text;
        EXPECT_NEAR(g->y0, w.y0, slack) << w.text;
        EXPECT_EQ(g->direction(), w.direction()) << w.text;
        EXPECT_NEAR(g->size, w.size, w.size * 0.01) << w.text;
    }
}

struct Turn {
    const char* name;
    const char* option;
};
const Turn kTurns[] = {
    {"landscape", "landscape"},
    {"orientation_4", "orientation-requested=4"},
    {"orientation_5", "orientation-requested=5"},
};

struct NupCase {
    Turn turn;
    int rows, columns;
};

void PrintTo(const NupCase& c, std::ostream* os) {
    *os << c.turn.name << " " << c.rows << "x" << c.columns;
}

class LandscapeNup : public ::testing::TestWithParam<NupCase> {};

// The filter's own N-up (here with blank interleave sheets, which make it re-impose the job) of a
// landscape job from pstops puts every page where pstops's own number-up puts it, the same way up
// and at the same size: the reading order is pstops's, and no page is turned a second time.
TEST_P(LandscapeNup, SheetsReadAsPstopsLaysThemOut) {
    const NupCase& c = GetParam();
    const int faces = c.rows * c.columns;
    const std::string doc = portraitDocument(faces);
    const std::optional<std::string> reference = vltest::throughPstops(
        doc, vltest::modelPpd(), std::string(c.turn.option) + " number-up=" + std::to_string(faces));
    const std::optional<std::string> turned = vltest::throughPstops(doc, vltest::modelPpd(), c.turn.option);
    ASSERT_TRUE(reference.has_value() && turned.has_value()) << "pstops could not make the documents";
    const vltest::RenderResult pstopsSheets = vltest::renderPostScript(*reference, kWidth, kLength);
    ASSERT_TRUE(pstopsSheets.ok) << pstopsSheets.errors;
    ASSERT_EQ(pstopsSheets.sheets.size(), 1u);

    const vltest::RenderResult ours =
        renderFilterJob(*turned, std::string(c.turn.option) + " OHPInterleave=True OHPInterOption=BlankPrinter" +
                                     layoutKeys(c.rows, c.columns));
    ASSERT_TRUE(ours.ok) << ours.errors;
    ASSERT_EQ(ours.sheets.size(), 2u);  // the sheet and its blank interleave sheet
    EXPECT_TRUE(ours.sheets[1].spans.empty()) << ours.sheets[1].text();
    // The layouts differ only in their margins: pstops centres its cells in the printable area,
    // the filter shifts them by 12 points.
    expectSameLabels(ours.sheets[0], pstopsSheets.sheets[0], 10, "N-up sheet");
}

std::vector<NupCase> nupCases() {
    std::vector<NupCase> all;
    for (const Turn& turn : kTurns)
        for (const auto& [rows, columns] : {std::pair{1, 2}, {2, 2}, {2, 3}, {3, 3}})
            all.push_back({turn, rows, columns});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Turns, LandscapeNup, ::testing::ValuesIn(nupCases()),
                         [](const ::testing::TestParamInfo<NupCase>& param) {
                             return std::string(param.param.turn.name) + "_" + std::to_string(param.param.rows) + "x" +
                                    std::to_string(param.param.columns);
                         });

enum class Form { Pstops, PdfChain, Plain };

struct SameCase {
    const char* name;
    Form form;
    const char* turn;
};

void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.name;
}

// The landscape job in its upstream form: pstops's turn of a portrait document, the PDF chain's
// turn of a landscape one, or a document that no CUPS filter touched.
std::optional<std::string> landscapeJob(Form form, const std::string& turn, int pages) {
    switch (form) {
        case Form::Pstops:
            return vltest::throughPstops(portraitDocument(pages), vltest::modelPpd(), turn);
        case Form::PdfChain:
            return vltest::throughPdfChain(landscapeDocument(pages), vltest::modelPpd(), turn);
        case Form::Plain:
            return portraitDocument(pages);
    }
    return std::nullopt;
}

class LandscapeAsWithout : public ::testing::TestWithParam<SameCase> {};

// A cover, a printed interleave sheet or a printed back cover put sheets in between, and every
// body sheet is the sheet the job prints without them; a poster shows each page the way the job
// without it does, enlarged.
TEST_P(LandscapeAsWithout, BodySheetsAreTheSheetsOfThePlainJob) {
    const SameCase& c = GetParam();
    const std::optional<std::string> input = landscapeJob(c.form, c.turn, 2);
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
    const std::string turn = std::string(" ") + c.turn;
    const vltest::RenderResult plain = renderFilterJob(*input, turn);
    ASSERT_TRUE(plain.ok) << plain.errors;
    ASSERT_EQ(plain.sheets.size(), 2u);
    ASSERT_EQ(plain.sheets[0].spans.size(), 1u) << plain.sheets[0].text();
    const vltest::TextDirection way = plain.sheets[0].spans[0].direction();

    struct Job {
        const char* name;
        std::string options;
        std::vector<int> bodySheets;  // the sheet of the plain job each sheet shows, -1 for none
    };
    const Job jobs[] = {
        {"blank front cover", "FrontCoverPage=True FrontCoverOption=BlankPrinter", {-1, 0, 1}},
        {"printed covers",
         "FrontCoverPage=True FrontCoverOption=PrintedSingle BackCoverPage=True BackCoverOption=PrintedSingle",
         {0, 1}},
        {"printed interleave", "OHPInterleave=True OHPInterOption=PrintedSingle", {0, 0, 1, 1}},
    };
    for (const Job& job : jobs) {
        const vltest::RenderResult rendered = renderFilterJob(*input, job.options + turn);
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        ASSERT_EQ(rendered.sheets.size(), job.bodySheets.size()) << job.name;
        for (size_t s = 0; s < job.bodySheets.size(); ++s) {
            const std::string where = std::string(job.name) + ", sheet " + std::to_string(s + 1);
            if (job.bodySheets[s] < 0) {
                EXPECT_TRUE(rendered.sheets[s].spans.empty()) << where << ": " << rendered.sheets[s].text();
                continue;
            }
            expectSameLabels(rendered.sheets[s], plain.sheets[static_cast<size_t>(job.bodySheets[s])], 0.6, where);
        }
    }

    // The poster: four tiles a page, the label running the same way as on the plain sheet and
    // enlarged by the grid's factor (about 1.92 across, 1.94 along).
    const vltest::RenderResult poster = renderFilterJob(*input, "Combination=2x2" + turn);
    ASSERT_TRUE(poster.ok) << poster.errors;
    ASSERT_EQ(poster.sheets.size(), 8u);
    for (size_t s = 0; s < poster.sheets.size(); ++s) {
        const std::string label = "P" + std::to_string(s / 4 + 1);
        const vltest::TextSpan* span = poster.sheets[s].find(label);
        ASSERT_NE(span, nullptr) << "tile " << s + 1 << ": " << poster.sheets[s].text();
        EXPECT_EQ(span->direction(), way) << "tile " << s + 1;
        EXPECT_NEAR(span->size, 100 * 1.93, 2.5) << "tile " << s + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, LandscapeAsWithout,
                         ::testing::Values(SameCase{"pstops_4", Form::Pstops, "orientation-requested=4"},
                                           SameCase{"pstops_5", Form::Pstops, "orientation-requested=5"},
                                           SameCase{"pstops_landscape", Form::Pstops, "landscape"},
                                           SameCase{"pdf_chain_4", Form::PdfChain, "orientation-requested=4"},
                                           SameCase{"plain_4", Form::Plain, "orientation-requested=4"}),
                         [](const ::testing::TestParamInfo<SameCase>& param) { return param.param.name; });

// A booklet of a landscape job lays two landscape pages on each side as pstops's own two-up of
// the job does: the same way up, the same size, one in each half of the sheet, the first page of
// a side above the second as the side is read (as pstops's two-up puts its first page).
TEST(LandscapeBooklet, SidesHoldTwoPagesAsPstopsTwoUpTurnsThem) {
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(turn.name);
        const std::string doc = portraitDocument(4);
        const std::optional<std::string> twoUp =
            vltest::throughPstops(doc, vltest::modelPpd(), std::string(turn.option) + " number-up=2");
        const std::optional<std::string> turned = vltest::throughPstops(doc, vltest::modelPpd(), turn.option);
        ASSERT_TRUE(twoUp.has_value() && turned.has_value()) << "pstops could not make the documents";
        const vltest::RenderResult reference = vltest::renderPostScript(*twoUp, kWidth, kLength);
        ASSERT_TRUE(reference.ok) << reference.errors;
        const vltest::TextSpan* pstopsFirst = reference.sheets.at(0).find("P1");
        ASSERT_NE(pstopsFirst, nullptr);

        const vltest::RenderResult booklet = renderFilterJob(*turned, std::string("VLDuplex=BookletL ") + turn.option);
        ASSERT_TRUE(booklet.ok) << booklet.errors;
        ASSERT_EQ(booklet.sheets.size(), 2u);
        // Left binding, four pages: sides (4, 1) and (2, 3).
        const int sides[2][2] = {{4, 1}, {2, 3}};
        for (size_t side = 0; side < 2; ++side) {
            const vltest::RenderedSheet& sheet = booklet.sheets[side];
            ASSERT_EQ(sheet.spans.size(), 2u) << sheet.text();
            const vltest::TextSpan* first = sheet.find("P" + std::to_string(sides[side][0]));
            const vltest::TextSpan* second = sheet.find("P" + std::to_string(sides[side][1]));
            ASSERT_NE(first, nullptr) << sheet.text();
            ASSERT_NE(second, nullptr) << sheet.text();
            for (const vltest::TextSpan* span : {first, second}) {
                EXPECT_EQ(span->direction(), pstopsFirst->direction()) << span->text;
                EXPECT_NEAR(span->size, pstopsFirst->size, 0.5) << span->text;
                EXPECT_NEAR(span->x0, pstopsFirst->x0, 10) << span->text;
            }
            // One page in each half, the first where pstops's two-up puts its first page; turned
            // clockwise, the whole side is turned by 180 degrees.
            const bool firstOnTop = pstopsFirst->y0 > kLength / 2;
            EXPECT_EQ(first->y0 > kLength / 2, firstOnTop) << sheet.text();
            EXPECT_EQ(second->y0 < kLength / 2, firstOnTop) << sheet.text();
        }
    }
}

// N-up of the PDF chain's landscape pages reads left to right, then top to bottom, when the sheet
// is turned so that the pages read upright: the order pstops gives a landscape 4-up job.
TEST(LandscapePdfChainNup, FourUpReadsInRows) {
    const std::optional<std::string> input =
        vltest::throughPdfChain(landscapeDocument(4), vltest::modelPpd(), "orientation-requested=4");
    ASSERT_TRUE(input.has_value()) << "the PDF chain could not make the document";
    const vltest::RenderResult ours = renderFilterJob(
        *input, "orientation-requested=4 OHPInterleave=True OHPInterOption=BlankPrinter" + layoutKeys(2, 2));
    ASSERT_TRUE(ours.ok) << ours.errors;
    ASSERT_FALSE(ours.sheets.empty());
    const vltest::RenderedSheet& sheet = ours.sheets[0];
    std::vector<const vltest::TextSpan*> p;
    for (int i = 1; i <= 4; ++i) {
        p.push_back(sheet.find("P" + std::to_string(i)));
        ASSERT_NE(p.back(), nullptr) << sheet.text();
        // The PDF chain turns landscape pages counter-clockwise: the labels run up the sheet.
        EXPECT_EQ(p.back()->direction(), vltest::TextDirection::Up) << sheet.text();
        EXPECT_NEAR(p.back()->size, 48, 0.5);
    }
    // Read with the sheet turned clockwise: across is up the portrait sheet, down is to its right.
    auto across = [](const vltest::TextSpan* s) { return s->y0; };
    auto down = [](const vltest::TextSpan* s) { return s->x0; };
    EXPECT_LT(across(p[0]), across(p[1]));
    EXPECT_LT(across(p[2]), across(p[3]));
    EXPECT_LT(down(p[0]), down(p[2]));
    EXPECT_LT(down(p[1]), down(p[3]));
}

}  // namespace
