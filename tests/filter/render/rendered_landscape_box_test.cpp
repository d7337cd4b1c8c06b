// SPDX-License-Identifier: Apache-2.0
// Pages whose own box is landscape ("%%PageBoundingBox: 0 0 842 595", as Ghostscript's ps2write
// writes it) on a portrait sheet, rendered by Ghostscript: a booklet, a printed cover, a printed
// interleave sheet and a poster each show every such page whole, fitted to the place it is put in,
// where the page drawn as a portrait page would be cut at the sheet's width.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"

namespace {

constexpr double kWidth = 595;
constexpr double kLength = 842;

// Small labels just inside the four edges of landscape page n: "N<n>" at its top, "E<n>" at its
// right, "S<n>" at its bottom, "W<n>" at its left.
const char* const kEdges[] = {"N", "E", "S", "W"};

std::string edgeLabels(int n) {
    const std::string p = std::to_string(n);
    return "(N" + p + ") 410 575 L (E" + p + ") 815 297 L (S" + p + ") 410 12 L (W" + p + ") 12 297 L\n";
}

// A landscape document as ps2write marks it: a landscape box for every page, which asks for its
// landscape sheet itself.
std::string landscapeBoxDocument(int pages) {
    std::string doc =
        "%!PS-Adobe-3.0\n%%Creator: vltest\n%%BoundingBox: 0 0 842 595\n%%Pages: " + std::to_string(pages) +
        "\n%%EndComments\n%%BeginProlog\n/L { /Helvetica findfont 8 scalefont setfont moveto show } "
        "bind def\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
    for (int i = 1; i <= pages; ++i) {
        const std::string n = std::to_string(i);
        doc += "%%Page: " + n + " " + n +
               "\n%%PageBoundingBox: 0 0 842 595\n%%BeginPageSetup\n"
               "<</PageSize [842 595]>> setpagedevice\n%%EndPageSetup\n" +
               edgeLabels(i) + "showpage\n";
    }
    return doc + "%%Trailer\n%%EOF\n";
}

// The same pages written by Ghostscript's ps2write from a landscape document.
std::optional<std::string> throughPs2write(int pages) {
    std::string source =
        "%!PS\n<</PageSize [842 595]>> setpagedevice\n"
        "/L { /Helvetica findfont 8 scalefont setfont moveto show } bind def\n";
    for (int i = 1; i <= pages; ++i) source += edgeLabels(i) + "showpage\n";
    vltest::TempDir dir;
    vltest::writeFile(dir.file("in.ps"), source);
    const vltest::ProcessResult made =
        vltest::runProcess({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ps2write",
                            "-sOutputFile=" + dir.file("out.ps"), dir.file("in.ps")});
    if (made.exitStatus != 0) return std::nullopt;
    return vltest::readFile(dir.file("out.ps"));
}

struct Box {
    double x0, y0, x1, y1;
    bool holds(const vltest::TextSpan& s) const {
        return s.x0 >= x0 - 0.6 && s.x0 <= x1 + 0.6 && s.y0 >= y0 - 0.6 && s.y0 <= y1 + 0.6;
    }
};

// The edge labels of page on sheet, or none when the sheet does not show it.
std::vector<const vltest::TextSpan*> edgesOf(const vltest::RenderedSheet& sheet, int page) {
    std::vector<const vltest::TextSpan*> found;
    for (const char* edge : kEdges)
        if (const vltest::TextSpan* s = sheet.find(edge + std::to_string(page))) found.push_back(s);
    return found;
}

vltest::RenderResult renderJob(const std::string& input, const std::string& options) {
    const vltest::FilterJobResult job = vltest::runModelFilter(input, options);
    EXPECT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(vltest::problemLines(job.log), "");
    return vltest::renderPrinterData(job.printerData, kWidth, kLength);
}

std::vector<std::pair<std::string, std::string>> documents() {
    std::vector<std::pair<std::string, std::string>> docs{{"marked", landscapeBoxDocument(4)}};
    if (std::optional<std::string> written = throughPs2write(4)) docs.emplace_back("ps2write", *written);
    return docs;
}

// Booklet: both pages of every side whole, each inside the printable part of its half.
TEST(LandscapeBoxPages, ABookletShowsEveryPageWholeInItsHalf) {
    for (const auto& [name, doc] : documents()) {
        SCOPED_TRACE(name);
        const vltest::RenderResult rendered = renderJob(doc, "VLDuplex=BookletL");
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        ASSERT_EQ(rendered.sheets.size(), 2u);
        std::set<int> seen;
        for (const vltest::RenderedSheet& sheet : rendered.sheets) {
            for (int page = 1; page <= 4; ++page) {
                const auto edges = edgesOf(sheet, page);
                if (edges.empty()) continue;
                seen.insert(page);
                ASSERT_EQ(edges.size(), 4u) << "page " << page << " on: " << sheet.text();
                const bool upper = edges[0]->y0 > kLength / 2;
                const Box half =
                    upper ? Box{12, kLength / 2, kWidth - 12, kLength - 12} : Box{12, 12, kWidth - 12, kLength / 2};
                for (const vltest::TextSpan* e : edges)
                    EXPECT_TRUE(half.holds(*e)) << e->text << " at " << e->x0 << ", " << e->y0;
            }
        }
        EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4}));
    }
}

// A printed cover and printed interleave sheets: every page whole on its sheet, as the body's.
TEST(LandscapeBoxPages, CoverAndInterleaveSheetsShowEveryPageWhole) {
    for (const auto& [name, doc] : documents()) {
        SCOPED_TRACE(name);
        const vltest::RenderResult rendered =
            renderJob(doc,
                      "FrontCoverPage=True FrontCoverOption=PrintedSingle OHPInterleave=True "
                      "OHPInterOption=PrintedSingle");
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        // The cover, then pages 2 to 4 each with its interleave copy.
        ASSERT_EQ(rendered.sheets.size(), 7u);
        const int pageOf[] = {1, 2, 2, 3, 3, 4, 4};
        for (size_t s = 0; s < rendered.sheets.size(); ++s) {
            const auto edges = edgesOf(rendered.sheets[s], pageOf[s]);
            ASSERT_EQ(edges.size(), 4u) << "sheet " << s + 1 << ": " << rendered.sheets[s].text();
            for (const vltest::TextSpan* e : edges)
                EXPECT_TRUE((Box{0, 0, kWidth, kLength}.holds(*e))) << e->text << " at " << e->x0 << ", " << e->y0;
        }
    }
}

// A poster: every edge of every page stands inside the printable area of one of its tiles.
TEST(LandscapeBoxPages, APosterReachesEveryEdgeOfThePage) {
    for (const auto& [name, doc] : documents()) {
        SCOPED_TRACE(name);
        const vltest::RenderResult rendered = renderJob(doc, "Combination=2x2");
        ASSERT_TRUE(rendered.ok) << rendered.errors;
        ASSERT_EQ(rendered.sheets.size(), 16u);
        for (int page = 1; page <= 4; ++page) {
            std::set<std::string> reached;
            for (size_t t = 0; t < 4; ++t)
                for (const vltest::TextSpan* e : edgesOf(rendered.sheets[static_cast<size_t>(page - 1) * 4 + t], page))
                    if ((Box{12, 12, kWidth - 12, kLength - 12}.holds(*e))) reached.insert(e->text.substr(0, 1));
            EXPECT_EQ(reached, (std::set<std::string>{"E", "N", "S", "W"})) << "page " << page;
        }
    }
}

}  // namespace
