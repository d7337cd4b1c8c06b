// SPDX-License-Identifier: Apache-2.0
// The built filter's page accounting on documents whose embedded document or binary section is
// never closed (one line before the first page): such a section is no section, and every sheet
// Ghostscript prints of the print data is reported, streamed, with covers, as a booklet and as
// a poster.
#include <gtest/gtest.h>

#include <string>

#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"

namespace {

// A five-page document with marker as the line before its first page.
std::string fivePages(const std::string& marker) {
    std::string text = "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n" + marker;
    for (int page = 1; page <= 5; ++page) {
        const std::string n = std::to_string(page);
        text += "%%Page: " + n + " " + n + "\n/Helvetica findfont 24 scalefont setfont 72 720 moveto (P" + n +
                ") show\nshowpage\n";
    }
    return text + "%%EOF\n";
}

TEST(SectionAccounting, ASectionOpenAtTheEndHidesNoSheet) {
    if (!vltest::renderPrinterData("").ok) VLQUILL_SKIP_OR_FAIL("Ghostscript is needed to render the sheets");
    for (const char* marker : {"%%BeginDocument: x\n", "%%BeginBinary: 99999999\n", "%%BeginBinary\n",
                               "%%BeginFile: x\n%%BeginBinary: 20\n"}) {
        for (const char* options : {"", "FrontCoverPage=True FrontCoverOption=BlankPrinter", "VLDuplex=BookletL",
                                    "Combination=1x2", "OHPInterleave=True"}) {
            SCOPED_TRACE(std::string(marker) + " " + options);
            const vltest::FilterJobResult r = vltest::runModelFilter(fivePages(marker), options);
            ASSERT_EQ(r.exitStatus, 0) << r.log;
            const vltest::RenderResult rendered = vltest::renderPrinterData(r.printerData);
            ASSERT_TRUE(rendered.ok) << rendered.errors;
            std::string pages;
            for (size_t sheet = 1; sheet <= rendered.sheets.size(); ++sheet)
                pages += "PAGE: " + std::to_string(sheet) + " 1\n";
            EXPECT_EQ(vltest::logLines(r.log, "PAGE: "), pages);
        }
    }
}

}  // namespace
