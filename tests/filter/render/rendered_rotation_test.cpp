// SPDX-License-Identifier: Apache-2.0
// Rotate180 on the forms in which jobs reach the filter on Linux (a document as it was written,
// pstops output with one and with two pages a sheet and of a landscape job, the PDF chain's
// ps2write output), rendered by
// Ghostscript: every sheet of a turned job is the same job's sheet turned by 180 degrees, for
// streamed jobs and for every re-imposition. Each label of the upright sheet stands on the turned
// sheet at the opposite point, runs the other way and keeps its size; a poster tiles the turned
// page, so its tiles come in the opposite order.
#include <gtest/gtest.h>

#include <cmath>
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

enum class Form { Plain, Pstops, Pstops2up, PdfChain, PstopsLandscape };

struct Layout {
    const char* name;
    std::string options;
    int tilesPerPage;  // poster sheets a page makes; 1 otherwise
};

struct RotationCase {
    const char* form;
    Form upstream;
    Layout layout;
};

void PrintTo(const RotationCase& c, std::ostream* os) {
    *os << c.form << " " << c.layout.name;
}

// Four pages, each with a large label in its upper left and a small one in its lower right, so
// that a turned sheet cannot pass for an upright one and every tile of a poster shows a label.
std::string document() {
    std::string doc =
        "%!PS-Adobe-3.0\n%%Creator: vltest\n%%BoundingBox: 0 0 595 842\n%%Pages: 4\n%%EndComments\n"
        "%%BeginProlog\n/L { /Helvetica findfont exch scalefont setfont moveto show } bind def\n%%EndProlog\n"
        "%%BeginSetup\n%%EndSetup\n";
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        doc += "%%Page: " + n + " " + n + "\n(P" + n + ") 72 600 60 L (Q" + n + ") 330 120 30 L showpage\n";
    }
    return doc + "%%Trailer\n%%EOF\n";
}

std::optional<std::string> inForm(Form form) {
    switch (form) {
        case Form::Plain:
            return document();
        case Form::Pstops:
            return vltest::throughPstops(document(), vltest::modelPpd());
        case Form::Pstops2up:
            return vltest::throughPstops(document(), vltest::modelPpd(), "number-up=2");
        case Form::PdfChain:
            return vltest::throughPdfChain(document(), vltest::modelPpd());
        case Form::PstopsLandscape:
            return vltest::throughPstops(document(), vltest::modelPpd(), "orientation-requested=4");
    }
    return std::nullopt;
}

vltest::RenderResult render(const std::string& input, const std::string& options) {
    const vltest::FilterJobResult job = vltest::runModelFilter(input, options);
    EXPECT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(vltest::problemLines(job.log), "");
    return vltest::renderPrinterData(job.printerData, kWidth, kLength);
}

vltest::TextDirection opposite(vltest::TextDirection d) {
    switch (d) {
        case vltest::TextDirection::Right:
            return vltest::TextDirection::Left;
        case vltest::TextDirection::Left:
            return vltest::TextDirection::Right;
        case vltest::TextDirection::Up:
            return vltest::TextDirection::Down;
        case vltest::TextDirection::Down:
            return vltest::TextDirection::Up;
        case vltest::TextDirection::Unknown:
            break;
    }
    return vltest::TextDirection::Unknown;
}

class RenderedRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RenderedRotation, EverySheetIsTheUprightSheetTurned) {
    const RotationCase& c = GetParam();
    const std::optional<std::string> input = inForm(c.upstream);
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
    // A landscape job's pages come turned onto the sheet; the passes take that turn back where
    // they lay pages out, and the rotation comes on top of it.
    const std::string options =
        c.layout.options + (c.upstream == Form::PstopsLandscape ? " orientation-requested=4" : "");
    const vltest::RenderResult upright = render(*input, options);
    const vltest::RenderResult turned = render(*input, options + " Rotate180=True");
    ASSERT_TRUE(upright.ok) << upright.errors;
    ASSERT_TRUE(turned.ok) << turned.errors;
    ASSERT_EQ(turned.sheets.size(), upright.sheets.size());

    const size_t tiles = static_cast<size_t>(c.layout.tilesPerPage);
    // The layouts place the turned page in the cell its turned sheet puts it in; the cells of a
    // layout lie a few points off the sheet's centre, so positions match to within that.
    constexpr double kSlack = 12;
    size_t labels = 0;
    for (size_t s = 0; s < turned.sheets.size(); ++s) {
        const size_t counterpart = s - s % tiles + (tiles - 1 - s % tiles);
        const vltest::RenderedSheet& sheet = turned.sheets[s];
        const vltest::RenderedSheet& expected = upright.sheets[counterpart];
        SCOPED_TRACE("sheet " + std::to_string(s + 1) + " shows: " + sheet.text() + "; upright: " + expected.text());
        ASSERT_EQ(sheet.spans.size(), expected.spans.size());
        for (const vltest::TextSpan& want : expected.spans) {
            const vltest::TextSpan* got = sheet.find(want.text);
            ASSERT_NE(got, nullptr) << want.text;
            EXPECT_NEAR(got->x0, kWidth - want.x0, kSlack) << want.text;
            EXPECT_NEAR(got->y0, kLength - want.y0, kSlack) << want.text;
            EXPECT_EQ(got->direction(), opposite(want.direction())) << want.text;
            EXPECT_NEAR(got->size, want.size, want.size * 0.01) << want.text;
            ++labels;
        }
    }
    EXPECT_GT(labels, 0u);
}

// How often text occurs in data.
size_t occurrences(const std::string& data, const std::string& text) {
    size_t count = 0;
    for (size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + text.size())) ++count;
    return count;
}

// Every page setup of the upstream document reaches the printer, streamed or re-imposed, and with
// them whatever the page setups do (pstops's landscape turn, ps2write's page dictionary).
TEST(PageSetups, EveryPageSetupOfTheDocumentReachesThePrinter) {
    for (const Form form : {Form::Pstops, Form::Pstops2up, Form::PdfChain, Form::PstopsLandscape}) {
        const std::optional<std::string> input = inForm(form);
        ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";
        const size_t setups = occurrences(*input, "%%BeginPageSetup");
        ASSERT_GT(setups, 0u);
        for (const char* options : {"", "Rotate180=True", "FrontCoverPage=True FrontCoverOption=BlankPrinter"}) {
            const vltest::FilterJobResult job = vltest::runModelFilter(*input, options);
            ASSERT_EQ(job.exitStatus, 0) << job.log;
            EXPECT_EQ(occurrences(job.printerData, "%%BeginPageSetup"), setups)
                << static_cast<int>(form) << " " << options;
        }
    }
}

const std::string kFourUp =
    " com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";

std::vector<RotationCase> cases() {
    const std::pair<const char*, Form> forms[] = {
        {"plain", Form::Plain},
        {"pstops", Form::Pstops},
        {"pstops_2up", Form::Pstops2up},
        {"pdf_chain", Form::PdfChain},
        {"pstops_landscape", Form::PstopsLandscape},
    };
    const Layout layouts[] = {
        {"streamed", "", 1},
        {"nup_with_cover", "FrontCoverPage=True FrontCoverOption=BlankPrinter" + kFourUp, 1},
        {"printed_covers",
         "FrontCoverPage=True FrontCoverOption=PrintedSingle BackCoverPage=True "
         "BackCoverOption=PrintedSingle",
         1},
        {"interleave", "OHPInterleave=True OHPInterOption=PrintedSingle", 1},
        {"booklet", "VLDuplex=BookletL", 1},
        {"poster", "Combination=2x2", 4},
    };
    std::vector<RotationCase> all;
    for (const auto& [name, form] : forms)
        for (const Layout& layout : layouts) all.push_back({name, form, layout});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Forms, RenderedRotation, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RotationCase>& param) {
                             return std::string(param.param.form) + "_" + param.param.layout.name;
                         });

}  // namespace
