// SPDX-License-Identifier: Apache-2.0
// Booklets as a person folds and reads them. The sides are rendered by Ghostscript, stacked and
// folded by the paper model (folded_booklet.hpp), and read leaf by leaf: every variant the filter
// offers must read its pages in order, all the same way up, with the spine where the binding puts
// it, and every side must hold the pages that folding rule gives it (the first sheet's front: the
// last and the first page, its back: the second and the last but one, and so on inwards).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "folded_booklet.hpp"
#include "render_support.hpp"

namespace {

using vltest::folding::PrintedSide;
using vltest::folding::Reading;
using vltest::folding::TurnEdge;
using vltest::folding::Way;

constexpr double kLength = 842;

// The sides of a left-bound booklet of pages (a multiple of four) by the folding rule, each in
// reading order: sheet k's front shows (pages - 2k, 2k + 1), its back (2k + 2, pages - 2k - 1).
// A right-bound booklet prints the same sides the other way round: the inner sheet first, each
// side's pages swapped.
std::vector<vltest::folding::ReadSide> foldedSides(int pages, bool right) {
    std::vector<vltest::folding::ReadSide> sides;
    for (int k = 0; 4 * k < pages; ++k) {
        sides.push_back({pages - 2 * k, 2 * k + 1});
        sides.push_back({2 * k + 2, pages - 2 * k - 1});
    }
    if (right) {
        std::vector<vltest::folding::ReadSide> reversed(sides.rbegin(), sides.rend());
        for (auto& side : reversed) side = {side.second, side.first};
        return reversed;
    }
    return sides;
}

// A landscape document (842 x 595) of pages labelled "P1" ... "Pn", each page with its box, as
// Ghostscript's ps2write writes them.
std::string landscapeDocument(int pages) {
    std::string doc =
        "%!PS-Adobe-3.0\n%%Creator: vltest\n%%BoundingBox: 0 0 842 595\n%%Pages: " + std::to_string(pages) +
        "\n%%EndComments\n%%BeginProlog\n/L { /Helvetica findfont 100 scalefont setfont 72 300 moveto show } bind "
        "def\n%%EndProlog\n%%BeginSetup\n<</PageSize [842 595]>> setpagedevice\n%%EndSetup\n";
    for (int i = 1; i <= pages; ++i) {
        const std::string n = std::to_string(i);
        doc += "%%Page: " + n + " " + n + "\n%%PageBoundingBox: 0 0 842 595\n(P" + n + ") L showpage\n";
    }
    return doc + "%%Trailer\n%%EOF\n";
}

// Where the top of a label's page points: a line of text runs to the right of its page's top.
Way topOf(const vltest::TextSpan& span) {
    switch (span.direction()) {
        case vltest::TextDirection::Right:
            return Way::Up;
        case vltest::TextDirection::Up:
            return Way::Left;
        case vltest::TextDirection::Left:
            return Way::Down;
        default:
            return Way::Right;
    }
}

// The printed sides of a rendered booklet: the "P<n>" labels below and above the fold.
std::vector<PrintedSide> printedSides(const vltest::RenderResult& rendered) {
    std::vector<PrintedSide> sides;
    for (const vltest::RenderedSheet& sheet : rendered.sheets) {
        PrintedSide side;
        for (const vltest::TextSpan& span : sheet.spans) {
            if (span.text.size() < 2 || span.text[0] != 'P') continue;
            vltest::folding::HalfPage& half = span.y0 > kLength / 2 ? side.upper : side.lower;
            EXPECT_EQ(half.page, 0) << "two pages in one half: " << sheet.text();
            half = {std::stoi(span.text.substr(1)), topOf(span)};
        }
        sides.push_back(side);
    }
    return sides;
}

// The macOS form cgpdftops: its pages stand in the job's orientation and define the procedures
// its passes rely on.
std::string cgpdftopsDocument(std::string doc) {
    const std::string creator = "%%Creator: vltest";
    doc.replace(doc.find(creator), creator.size(), "%%Creator: cgpdftops");
    const std::string prolog = "%%BeginProlog\n";
    doc.insert(doc.find(prolog) + prolog.size(),
               "userdict/ESPrc/rectclip load put\nuserdict/ESPrs/rectstroke load put\nuserdict/ESPwl{}bind put\n");
    return doc;
}

enum class Source { Plain, Pstops, PdfChain, Cgpdftops };

struct Variant {
    const char* name;
    Source source;
    bool landscapePages;  // the document's own pages are landscape (842 x 595)
    const char* turn;     // the landscape request and other options of the job, or ""
    const char* binding;  // VLDuplex
    const char* edge;     // Binding: the edge the sheets are turned on
    Way spine;            // where the spine lies against the upright cover
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

std::optional<std::string> documentFor(const Variant& v, int pages) {
    const std::string doc = v.landscapePages ? landscapeDocument(pages) : vltest::labelledDocument(pages);
    const std::string turn = v.turn;
    switch (v.source) {
        case Source::Plain:
            return doc;
        case Source::Pstops:
            return vltest::throughPstops(doc, vltest::modelPpd(), turn);
        case Source::PdfChain:
            return vltest::throughPdfChain(doc, vltest::modelPpd(), turn);
        case Source::Cgpdftops:
            return cgpdftopsDocument(doc);
    }
    return std::nullopt;
}

class FoldedBooklet : public ::testing::TestWithParam<Variant> {};

// Left-bound booklets open like a book: portrait pages with the spine on the left of the cover,
// landscape pages (one above the other on a side) with the spine along the cover's top, each
// spread read first page first. Right-bound ones open the other way.
TEST_P(FoldedBooklet, ReadsInOrderAllTheSameWayUp) {
    const Variant& v = GetParam();
    constexpr int kPages = 8;
    const std::optional<std::string> input = documentFor(v, kPages);
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
    std::string options = std::string("VLDuplex=") + v.binding + " Binding=" + v.edge;
    if (*v.turn != '\0') options += std::string(" ") + v.turn;
    const vltest::FilterJobResult job = vltest::runModelFilter(*input, options);
    ASSERT_EQ(job.exitStatus, 0) << job.log;
    const vltest::RenderResult rendered = vltest::renderPrinterData(job.printerData);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), 4u);

    const TurnEdge edge = std::string(v.edge) == "Long" ? TurnEdge::Long : TurnEdge::Short;
    const Reading reading = vltest::folding::readFoldedBooklet(printedSides(rendered), edge);
    ASSERT_EQ(reading.pages.size(), static_cast<size_t>(kPages));
    for (int i = 0; i < kPages; ++i) {
        const vltest::folding::ReadPage& page = reading.pages[static_cast<size_t>(i)];
        EXPECT_EQ(page.page, i + 1) << "leaf " << i + 1;
        EXPECT_EQ(page.top, Way::Up) << "page " << page.page << " stands " << wayName(page.top);
    }
    EXPECT_EQ(reading.spine, v.spine) << "the spine lies " << wayName(reading.spine);

    const bool right = std::string(v.binding) == "BookletR" || std::string(v.binding) == "BookletU";
    const auto expected = foldedSides(kPages, right);
    ASSERT_EQ(reading.sides.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(reading.sides[s].first, expected[s].first) << "side " << s + 1;
        EXPECT_EQ(reading.sides[s].second, expected[s].second) << "side " << s + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FoldedBooklet,
    ::testing::Values(Variant{"portrait_L", Source::Plain, false, "", "BookletL", "Short", Way::Left},
                      Variant{"portrait_R", Source::Plain, false, "", "BookletR", "Short", Way::Right},
                      Variant{"portrait_D", Source::Plain, false, "", "BookletD", "Short", Way::Left},
                      Variant{"portrait_U", Source::Plain, false, "", "BookletU", "Short", Way::Right},
                      Variant{"portrait_L_long_edge", Source::Plain, false, "", "BookletL", "Long", Way::Left},
                      Variant{"portrait_R_long_edge", Source::Plain, false, "", "BookletR", "Long", Way::Right},
                      Variant{"pstops_L", Source::Pstops, false, "", "BookletL", "Short", Way::Left},
                      Variant{"pstops_R_long_edge", Source::Pstops, false, "", "BookletR", "Long", Way::Right},
                      Variant{"pstops_landscape_L", Source::Pstops, false, "landscape", "BookletL", "Short", Way::Up},
                      Variant{"pstops_orientation_4_L", Source::Pstops, false, "orientation-requested=4", "BookletL",
                              "Short", Way::Up},
                      Variant{"pstops_orientation_4_R", Source::Pstops, false, "orientation-requested=4", "BookletR",
                              "Short", Way::Down},
                      Variant{"pstops_orientation_5_L", Source::Pstops, false, "orientation-requested=5", "BookletL",
                              "Short", Way::Up},
                      Variant{"pstops_orientation_4_L_long_edge", Source::Pstops, false, "orientation-requested=4",
                              "BookletL", "Long", Way::Up},
                      Variant{"cgpdftops_L", Source::Cgpdftops, false, "", "BookletL", "Short", Way::Left},
                      Variant{"cgpdftops_landscape_L", Source::Cgpdftops, true, "orientation-requested=4", "BookletL",
                              "Short", Way::Up},
                      Variant{"cgpdftops_landscape_R_long_edge", Source::Cgpdftops, true, "orientation-requested=4",
                              "BookletR", "Long", Way::Down},
                      Variant{"pstops_orientation_4_rotated_R", Source::Pstops, false,
                              "orientation-requested=4 Rotate180=True", "BookletR", "Short", Way::Down},
                      Variant{"portrait_rotated_L_long_edge", Source::Plain, false, "Rotate180=True", "BookletL",
                              "Long", Way::Left},
                      Variant{"landscape_box_L", Source::Plain, true, "", "BookletL", "Short", Way::Up},
                      Variant{"landscape_box_R_long_edge", Source::Plain, true, "", "BookletR", "Long", Way::Down},
                      Variant{"pdf_chain_landscape_L", Source::PdfChain, true, "", "BookletL", "Short", Way::Up},
                      Variant{"pdf_chain_landscape_R", Source::PdfChain, true, "", "BookletR", "Short", Way::Down},
                      Variant{"pdf_chain_landscape_orientation_4_L", Source::PdfChain, true, "orientation-requested=4",
                              "BookletL", "Short", Way::Up},
                      Variant{"pdf_chain_landscape_orientation_5_R", Source::PdfChain, true, "orientation-requested=5",
                              "BookletR", "Short", Way::Down},
                      Variant{"pdf_chain_landscape_orientation_4_L_long_edge", Source::PdfChain, true,
                              "orientation-requested=4", "BookletL", "Long", Way::Up}),
    [](const ::testing::TestParamInfo<Variant>& param) { return param.param.name; });

// The model itself, on sheets laid out by hand: a four-page booklet printed 4|1, 2|3 on a sheet
// turned on its short edge reads 1 to 4 with the spine on the left; the same sheet turned on its
// long edge shows the back upside down and its pages behind the wrong halves; a side whose pages
// are swapped reads out of order.
TEST(FoldedBookletModel, ReadsWhatThePaperShows) {
    using vltest::folding::HalfPage;
    // Portrait pages on a sheet turned to be read: their tops point to the sheet's right.
    const PrintedSide front{HalfPage{1, Way::Right}, HalfPage{4, Way::Right}};
    const PrintedSide back{HalfPage{3, Way::Right}, HalfPage{2, Way::Right}};
    const auto pagesOf = [](const Reading& r) {
        std::vector<int> pages;
        for (const auto& p : r.pages) pages.push_back(p.page);
        return pages;
    };
    const Reading good = vltest::folding::readFoldedBooklet({front, back}, TurnEdge::Short);
    EXPECT_EQ(pagesOf(good), (std::vector<int>{1, 2, 3, 4}));
    for (const auto& p : good.pages) EXPECT_EQ(p.top, Way::Up) << p.page;
    EXPECT_EQ(good.spine, Way::Left);
    ASSERT_EQ(good.sides.size(), 2u);
    EXPECT_EQ(good.sides[0].first, 4);
    EXPECT_EQ(good.sides[0].second, 1);
    EXPECT_EQ(good.sides[1].first, 2);
    EXPECT_EQ(good.sides[1].second, 3);

    const Reading turnedOnLongEdge = vltest::folding::readFoldedBooklet({front, back}, TurnEdge::Long);
    EXPECT_EQ(pagesOf(turnedOnLongEdge), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(turnedOnLongEdge.pages[1].top, Way::Down);

    const PrintedSide swapped{HalfPage{4, Way::Right}, HalfPage{1, Way::Right}};
    const Reading otherWay = vltest::folding::readFoldedBooklet({swapped, back}, TurnEdge::Short);
    EXPECT_EQ(pagesOf(otherWay), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(otherWay.spine, Way::Right);
}

}  // namespace
