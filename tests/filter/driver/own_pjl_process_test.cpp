// SPDX-License-Identifier: Apache-2.0
// The built filter on secure-print jobs that bring PJL of their own, read as the printer reads
// the print data: every page stands in a PJL job that the filter's header holds, with the
// header's copy count, however the document spells its PJL (keywords in any case, blanks where
// PJL allows them), and whatever jobs, switches and settings it makes; a job whose PJL cannot
// carry the header is refused with nothing printed.
#include <gtest/gtest.h>

#include <string>

#include "filter_job.hpp"
#include "own_pjl_job.hpp"
#include "test_support.hpp"

namespace {

using vltest::kUniversalExit;

// Two pages of PostScript.
std::string pages(int first) {
    std::string text;
    for (int page = first; page < first + 2; ++page)
        text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\nshowpage\n";
    return text;
}

// A document in a PJL job of its own that switches to PostScript with enter.
std::string ownJob(const std::string& enter, const std::string& body) {
    return std::string(kUniversalExit) + "@PJL JOB NAME = \"doc\"\n" + enter + "\n%!PS-Adobe-3.0\n" + body +
           std::string(kUniversalExit) + "@PJL EOJ\n" + std::string(kUniversalExit);
}

struct HeldCase {
    const char* name;
    std::string document;
    int pages;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kUel(kUniversalExit);

const HeldCase kHeldCases[] = {
    {"switch_without_blanks", ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1)), 2},
    {"switch_in_mixed_case", ownJob("@PJL ENTER LANGUAGE = PostScript", pages(1)), 2},
    {"switch_in_lower_case", ownJob("@pjl enter language = postscript", pages(1)), 2},
    {"switch_with_tabs", ownJob("@PJL\tENTER\tLANGUAGE\t=\tPOSTSCRIPT", pages(1)), 2},
    {"no_switch", kUel + "@PJL JOB\n%!PS-Adobe-3.0\n" + pages(1), 2},
    {"copies_before_the_switch",
     ownJob("@PJL SET COPIES=50\n@PJL SET QTY = 7\n@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1)), 2},
    {"second_job_inside",
     ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1) + kUel + "@PJL EOJ\n" + kUel + "@PJL JOB\n@PJL SET COPIES=50\n" +
                                                  "@PJL SET HOLD = OFF\n@PJL ENTER LANGUAGE=POSTSCRIPT\n" + pages(3)),
     4},
    {"second_job_lower_case",
     ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1) + kUel + "@PJL eoj\n" + kUel +
                                                  "@pjl job\n@pjl set copies=50\n@pjl enter language=postscript\n" +
                                                  pages(3)),
     4},
    {"settings_after_an_exit",
     ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT",
            pages(1) + kUel + "@PJL SET QTY=50\n@PJL SET HOLD=OFF\n@PJL ENTER LANGUAGE=POSTSCRIPT\n" + pages(3)),
     4},
    {"data_after_an_end_of_job", ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1) + kUel + "@PJL EOJ\n" + pages(3)),
     4},
    {"exit_inside_a_line",
     ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1) + "showpage " + kUel + "@PJL EOJ\n" + pages(3)), 4},
    {"data_after_an_exit_inside_the_job",
     ownJob("@PJL ENTER LANGUAGE=POSTSCRIPT", pages(1) + kUel + "%%Page: 3 3\nshowpage\n%%Page: 4 4\nshowpage\n"), 4},
    {"plain_document_ending_the_job",
     "%!PS-Adobe-3.0\n" + pages(1) + kUel + "@PJL EOJ\n" + kUel + "@PJL JOB\n@PJL SET COPIES=50\n" +
         "@PJL ENTER LANGUAGE=POSTSCRIPT\n" + pages(3),
     4},
    {"exits_in_binary_data",
     "%!PS-Adobe-3.0\n" + pages(1) + "%%BeginBinary: 18\n" + kUel + "@PJL EOJ\n" + "\n%%EndBinary\n" +
         "%%BeginBinary\n" + kUel + "@PJL EOJ\n" + kUel + "\n%%EndBinary\n" + pages(3),
     4},
    {"plain_document_with_a_lower_case_end",
     "%!PS-Adobe-3.0\n" + pages(1) + kUel + "@PJL eoj\n" + kUel + "@PJL SET QTY=50\n" + pages(3), 4},
};

class OwnPjlHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(OwnPjlHeld, EveryPageIsInAHeldJobWithTheHeadersCopyCount) {
    const HeldCase& c = GetParam();
    for (const char* options : {"job-password=1234", "VLSecurePIN=4711 OutputMethod=SecurePrint"}) {
        SCOPED_TRACE(options);
        const vltest::FilterJobResult r = vltest::runModelFilter(c.document, options);
        ASSERT_EQ(r.exitStatus, 0) << r.log;
        const vltest::PrinterReading reading = vltest::readAsPrinter(r.printerData);
        EXPECT_EQ(reading.openPages, 0) << r.printerData;
        EXPECT_EQ(reading.heldPages, c.pages) << r.printerData;
        EXPECT_EQ(reading.innerExits, 0) << r.printerData;
        EXPECT_EQ(reading.pjlInPostScript, 0) << r.printerData;
        for (const std::string& copies : reading.copyCounts) EXPECT_EQ(copies, "1") << r.printerData;
        EXPECT_FALSE(reading.copyCounts.empty());
        std::string pageLines;
        for (int sheet = 1; sheet <= c.pages; ++sheet) pageLines += "PAGE: " + std::to_string(sheet) + " 1\n";
        EXPECT_EQ(vltest::logLines(r.log, "PAGE: "), pageLines);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, OwnPjlHeld, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& param) { return std::string(param.param.name); });

// A held job whose own PJL switches to a language that is not PostScript cannot take the
// header: it is refused, and no page reaches the printer.
TEST(OwnPjlRefused, ASwitchToAnotherLanguageRefusesAHeldJob) {
    for (const char* enter : {"@PJL ENTER LANGUAGE = PCL", "@pjl enter language=pclxl"}) {
        const std::string document = ownJob(enter, pages(1));
        const vltest::FilterJobResult r = vltest::runModelFilter(document, "job-password=1234");
        EXPECT_EQ(r.exitStatus, 1) << enter;
        EXPECT_NE(vltest::logLines(r.log, "ERROR: ").find("cannot carry the PJL header"), std::string::npos) << r.log;
        EXPECT_EQ(vltest::logLines(r.log, "PAGE: "), "");
        EXPECT_EQ(r.printerData.find("%%Page:"), std::string::npos) << r.printerData;
        // A job the printer need not hold keeps its switch.
        const vltest::FilterJobResult open = vltest::runModelFilter(document, "");
        EXPECT_EQ(open.exitStatus, 0) << open.log;
    }
}

}  // namespace
