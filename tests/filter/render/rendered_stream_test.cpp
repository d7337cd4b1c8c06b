// SPDX-License-Identifier: Apache-2.0
// Streamed jobs, rendered: every page of the document reaches its own sheet, upright and at full
// size, whichever upstream filter made the PostScript, with or without the printer's resident
// procedure set; every sheet is reported for page accounting.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"

namespace {

enum class Upstream { Plain, Pstops, Pstops2up, PdfChain };

struct StreamCase {
    const char* name;
    Upstream upstream;
    int pages;
    int sheets;
    int labelsPerSheet;
};

// Names the case in test output instead of its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// The labelled document as the chosen upstream filter hands it on.
std::optional<std::string> upstreamDocument(Upstream upstream, int pages) {
    const std::string doc = vltest::labelledDocument(pages);
    switch (upstream) {
        case Upstream::Plain:
            return doc;
        case Upstream::Pstops:
            return vltest::throughPstops(doc, vltest::modelPpd());
        case Upstream::Pstops2up:
            return vltest::throughPstops(doc, vltest::modelPpd(), "number-up=2");
        case Upstream::PdfChain:
            return vltest::throughPdfChain(doc, vltest::modelPpd());
    }
    return std::nullopt;
}

class RenderedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RenderedStream, EveryPageReachesItsSheet) {
    const StreamCase& c = GetParam();
    const std::optional<std::string> input = upstreamDocument(c.upstream, c.pages);
    ASSERT_TRUE(input.has_value()) << "the upstream filter could not make the document";

    const vltest::FilterJobResult job = vltest::runModelFilter(*input, "");
    ASSERT_EQ(job.exitStatus, 0) << job.log;
    EXPECT_EQ(vltest::problemLines(job.log), "");
    // One "PAGE:" line for every sheet, for CUPS's page accounting.
    std::string pages;
    for (int sheet = 1; sheet <= c.sheets; ++sheet) pages += "PAGE: " + std::to_string(sheet) + " 1\n";
    EXPECT_EQ(vltest::logLines(job.log, "PAGE: "), pages);

    // An interpreter without the printer's resident VLOptions procedure set prints the job too.
    const vltest::RenderResult bare = vltest::renderPostScript(vltest::stripPjl(job.printerData));
    ASSERT_TRUE(bare.ok) << bare.errors;
    EXPECT_EQ(bare.sheets.size(), static_cast<size_t>(c.sheets));

    const vltest::RenderResult rendered = vltest::renderPrinterData(job.printerData);
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), static_cast<size_t>(c.sheets));

    int label = 1;
    for (const vltest::RenderedSheet& sheet : rendered.sheets) {
        for (int i = 0; i < c.labelsPerSheet && label <= c.pages; ++i, ++label) {
            const vltest::TextSpan* span = sheet.find("P" + std::to_string(label));
            ASSERT_NE(span, nullptr) << "P" << label << " missing; sheet shows: " << sheet.text();
            if (c.labelsPerSheet == 1) {
                EXPECT_EQ(span->direction(), vltest::TextDirection::Right);
                EXPECT_NEAR(span->size, 100.0, 0.5);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Upstreams, RenderedStream,
                         ::testing::Values(StreamCase{"plain", Upstream::Plain, 3, 3, 1},
                                           StreamCase{"pstops", Upstream::Pstops, 3, 3, 1},
                                           StreamCase{"pstops_2up", Upstream::Pstops2up, 3, 2, 2},
                                           StreamCase{"pdf_chain", Upstream::PdfChain, 3, 3, 1}),
                         [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

}  // namespace
