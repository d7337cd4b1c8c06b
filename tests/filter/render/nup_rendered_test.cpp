// SPDX-License-Identifier: Apache-2.0
// N-up jobs with covers and interleave sheets, rendered: every sheet shows exactly the pages it
// should, in the right cell, at the right scale and the right way up, blank sheets are blank
// where the job asked for them and nowhere else, and Ghostscript meets no PostScript error,
// whichever upstream filter made the PostScript.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"
#include "upstream_forms.hpp"

namespace {

constexpr double kWidth = 595;
constexpr double kLength = 842;

enum class Upstream { Plain, Pstops, Pstops2up, PdfChain, Cgpdftops, Pictwpstops };

// Where a page stands on its sheet.
enum class Cell { Full, TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom };

struct Placed {
    int page;  // 0 for the spooled document's first page
    Cell cell;
};
using Sheet = std::vector<Placed>;  // empty: a blank sheet

struct Job {
    const char* name;
    int faces;
    int pages;  // pages of the spooled document
    std::string options;
    std::vector<Sheet> sheets;
};

struct RenderCase {
    std::string name;
    Upstream upstream;
    Job job;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

// Logical pages per spooled page: pstops with number-up=2 puts two on each of its pages.
int labelsPerPage(Upstream upstream) {
    return upstream == Upstream::Pstops2up ? 2 : 1;
}

std::optional<std::string> spooledDocument(Upstream upstream, int pages, int faces) {
    const std::string doc = vltest::labelledDocument(pages * labelsPerPage(upstream));
    switch (upstream) {
        case Upstream::Plain:
            return doc;
        case Upstream::Pstops:
            return vltest::throughPstops(doc, vltest::modelPpd());
        case Upstream::Pstops2up:
            return vltest::throughPstops(doc, vltest::modelPpd(), "number-up=2");
        case Upstream::PdfChain:
            return vltest::throughPdfChain(doc, vltest::modelPpd());
        // The macOS filters lay out N-up sheets themselves; the filter's direct path takes them
        // apart again into one "%%Page:" a logical page while it spools.
        case Upstream::Cgpdftops: {
            vltest::CgpdftopsForm form;
            form.pages = pages;
            form.faces = faces;
            return vltest::cgpdftopsDocument(form);
        }
        case Upstream::Pictwpstops: {
            vltest::PictwpstopsForm form;
            form.pages = pages;
            return vltest::pictwpstopsDocument(form);
        }
    }
    return std::nullopt;
}

// Checks where a label of a page drawn with the label at (72, 400) of a full A4 page stands.
void expectPlacement(const vltest::TextSpan& span, Cell cell, int faces, const std::string& where) {
    SCOPED_TRACE(where);
    const double midX = kWidth / 2;
    const double midY = kLength / 2;
    switch (cell) {
        case Cell::Full:
            EXPECT_NEAR(span.size, 100.0, 0.5);
            EXPECT_EQ(span.direction(), vltest::TextDirection::Right);
            EXPECT_NEAR(span.x0, 72, 1);
            EXPECT_NEAR(span.y0, 400, 1);
            return;
        case Cell::TopLeft:
        case Cell::TopRight:
        case Cell::BottomLeft:
        case Cell::BottomRight: {
            ASSERT_EQ(faces, 4);
            EXPECT_NEAR(span.size, 48.0, 0.5);
            EXPECT_EQ(span.direction(), vltest::TextDirection::Right);
            const bool left = cell == Cell::TopLeft || cell == Cell::BottomLeft;
            const bool top = cell == Cell::TopLeft || cell == Cell::TopRight;
            // 12-point shift, cells of 0.48 times the sheet, the label at 0.48 of (72, 400).
            EXPECT_NEAR(span.x0, 12 + 0.48 * 72 + (left ? 0 : 0.48 * kWidth), 1.5);
            EXPECT_NEAR(span.y0, 12 + 0.48 * 400 + (top ? 0.48 * kLength : 0), 1.5);
            return;
        }
        case Cell::Top:
        case Cell::Bottom:
            // Two pages on a sheet turned by -90 degrees: the text runs down the sheet, the first
            // page in the upper half.
            ASSERT_EQ(faces, 2);
            EXPECT_NEAR(span.size, 67.8, 0.5);
            EXPECT_EQ(span.direction(), vltest::TextDirection::Down);
            if (cell == Cell::Top)
                EXPECT_GT(span.y0, midY);
            else
                EXPECT_LT(span.y0, midY);
            EXPECT_LT(span.x0, midX);
            return;
    }
}

class NupRendered : public ::testing::TestWithParam<RenderCase> {};

TEST_P(NupRendered, EverySheetShowsItsPages) {
    const RenderCase& c = GetParam();
    const std::optional<std::string> input = spooledDocument(c.upstream, c.job.pages, c.job.faces);
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";

    // pictwpstops lays out the dialog's N-up sheets itself on systems older than 10.5.0, where
    // the dialog's N-up switch is on; the filter takes them apart there.
    const vltest::FilterJobResult job =
        c.upstream == Upstream::Pictwpstops
            ? vltest::runModelFilterOnSystem(
                  *input, c.job.options + " com.apple.print.PrintSettings.PMLayoutNUp..b.=true", "10.4.11")
            : vltest::runModelFilter(*input, c.job.options);
    ASSERT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(vltest::problemLines(job.log), "");
    const vltest::RenderResult rendered = vltest::renderPrinterData(job.printerData, kWidth, kLength);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), c.job.sheets.size());

    const int perPage = labelsPerPage(c.upstream);
    for (size_t s = 0; s < rendered.sheets.size(); ++s) {
        const vltest::RenderedSheet& sheet = rendered.sheets[s];
        const std::string where = "sheet " + std::to_string(s + 1) + " shows: " + sheet.text();
        std::multiset<std::string> expected;
        for (const Placed& placed : c.job.sheets[s])
            for (int i = 1; i <= perPage; ++i) expected.insert("P" + std::to_string(placed.page * perPage + i));
        std::multiset<std::string> shown;
        for (const vltest::TextSpan& span : sheet.spans) shown.insert(span.text);
        EXPECT_EQ(shown, expected) << where;
        if (perPage != 1) continue;
        for (const Placed& placed : c.job.sheets[s]) {
            const vltest::TextSpan* span = sheet.find("P" + std::to_string(placed.page + 1));
            if (span != nullptr)
                expectPlacement(*span, placed.cell, placed.cell == Cell::Full ? 1 : c.job.faces, where);
        }
    }
}

const std::string kFourUp =
    " com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";
const std::string kTwoUp =
    " com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";

std::vector<Job> jobs() {
    using enum Cell;
    return {
        // The blank cover, a full sheet, and the fifth page alone in the first cell.
        {"blank_front_4up",
         4,
         5,
         "FrontCoverPage=True FrontCoverOption=BlankPrinter" + kFourUp,
         {{}, {{0, TopLeft}, {1, TopRight}, {2, BottomLeft}, {3, BottomRight}}, {{4, TopLeft}}}},
        // The blank cover, then two pages to a sheet (for the cgpdftops form: its own 2-up
        // layout taken apart and every logical page placed again, none twice, none lost).
        {"blank_front_2up",
         2,
         3,
         "FrontCoverPage=True FrontCoverOption=BlankPrinter" + kTwoUp,
         {{}, {{0, Top}, {1, Bottom}}, {{2, Top}}}},
        // Every sheet again on its interleave sheet.
        {"printed_interleave_2up",
         2,
         3,
         "OHPInterleave=True OHPInterOption=PrintedSingle" + kTwoUp,
         {{{0, Top}, {1, Bottom}}, {{0, Top}, {1, Bottom}}, {{2, Top}}, {{2, Top}}}},
        // Two front-cover pages and the back cover at full size, the body 4-up between them.
        {"printed_covers_4up",
         4,
         7,
         "FrontCoverPage=True FrontCoverOption=PrintedDouble BackCoverPage=True BackCoverOption=PrintedSingle" +
             kFourUp,
         {{{0, Full}}, {{1, Full}}, {{2, TopLeft}, {3, TopRight}, {4, BottomLeft}, {5, BottomRight}}, {{6, Full}}}},
        // One page a sheet between a blank front and a blank back cover.
        {"blank_covers_1up",
         1,
         2,
         "FrontCoverPage=True FrontCoverOption=BlankPrinter BackCoverPage=True BackCoverOption=BlankPrinter",
         {{}, {{0, Full}}, {{1, Full}}, {}}},
    };
}

std::vector<RenderCase> cases() {
    const std::pair<const char*, Upstream> forms[] = {
        {"plain", Upstream::Plain},        {"pstops", Upstream::Pstops},       {"pstops_2up", Upstream::Pstops2up},
        {"pdf_chain", Upstream::PdfChain}, {"cgpdftops", Upstream::Cgpdftops}, {"pictwpstops", Upstream::Pictwpstops},
    };
    std::vector<RenderCase> all;
    for (const auto& [form, upstream] : forms)
        for (const Job& job : jobs()) all.push_back({std::string(form) + "_" + job.name, upstream, job});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Upstreams, NupRendered, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RenderCase>& param) { return param.param.name; });

}  // namespace
