// SPDX-License-Identifier: Apache-2.0
// The writers and their guards over the three forms in which jobs reach the filter on Linux,
// made at test time by the real CUPS filters: pages placed two to a sheet, rendered by
// Ghostscript, land on the right sheets in the right cells, with no PostScript error, no sheet
// ended early, no blank sheet added, and page-device commands between sheets reaching the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_index.hpp"
#include "test_support.hpp"

namespace {

using vlfilter::IoStatus;
using vlfilter::OutputSink;

const std::string kFilterDir = "/usr/lib/cups/filter";
const std::string kGs = "/usr/bin/gs";

// Three pages, each with one large word; the last page sets its own page size, as the page
// setup of Ghostscript's ps2write does.
const std::string kDocument =
    "%!PS-Adobe-3.0\n%%Creator: render test\n%%Pages: 3\n%%EndComments\n%%BeginProlog\n"
    "/L {/Helvetica findfont 96 scalefont setfont 72 600 moveto show} bind def\n%%EndProlog\n"
    "%%BeginSetup\n%%EndSetup\n"
    "%%Page: 1 1\n(One) L showpage\n"
    "%%Page: 2 2\n(Two) L showpage\n"
    "%%Page: 3 3\n<</PageSize [595 842]>> setpagedevice (Three) L showpage\n"
    "%%Trailer\n%%EOF\n";

// One word that Ghostscript drew: its text and where (in points from the sheet's top left).
struct Word {
    std::string text;
    int x = 0;
    int y = 0;
    double size = 0;
};

// The words of each sheet, from the txtwrite device's page listing.
std::vector<std::vector<Word>> sheetsOf(const std::string& listing) {
    std::vector<std::vector<Word>> sheets;
    const std::regex span(R"re(<span bbox="(-?\d+) (-?\d+) -?\d+ -?\d+" font="[^"]*" size="([0-9.]+)">)re");
    const std::regex glyph(R"re(c="([^"]*)")re");
    size_t at = 0;
    while ((at = listing.find("<page>", at)) != std::string::npos) {
        const size_t end = listing.find("</page>", at);
        const std::string page = listing.substr(at, end - at);
        std::vector<Word> words;
        for (std::sregex_iterator s(page.begin(), page.end(), span), none; s != none; ++s) {
            Word w;
            w.x = std::stoi((*s)[1]);
            w.y = std::stoi((*s)[2]);
            w.size = std::stod((*s)[3]);
            const size_t spanEnd = page.find("</span>", static_cast<size_t>(s->position()));
            const std::string chars =
                page.substr(static_cast<size_t>(s->position()), spanEnd - static_cast<size_t>(s->position()));
            for (std::sregex_iterator g(chars.begin(), chars.end(), glyph); g != none; ++g) w.text += (*g)[1];
            words.push_back(w);
        }
        sheets.push_back(words);
        at = end;
    }
    return sheets;
}

// Imposes text two pages to a sheet the way the passes use the writers: a blank sheet first, a
// page-device command after it, each page scaled by one half into its cell.
std::string imposeTwoUp(const std::string& path, int filterType) {
    vlfilter::SpoolReader input = vlfilter::SpoolReader::open(path);
    vlfilter::DocumentIndex index;
    EXPECT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
    const vlfilter::PageGuards guards =
        vlfilter::pageGuardsFor(static_cast<vlfilter::UpstreamFilter>(filterType), index);
    OutputSink out = OutputSink::toMemory();
    const int sheets = (index.pageCount + 1) / 2;
    int ordinal = 0;
    bool ok = vlfilter::copyHeader(sheets + 1, input, out, index) == IoStatus::ok &&
              vlfilter::writeGuardsBeforeProlog(guards, out) == IoStatus::ok &&
              vlfilter::copyProlog(index, input, out) == IoStatus::ok &&
              vlfilter::writeGuardsAfterProlog(guards, out) == IoStatus::ok &&
              vlfilter::copySetup(index, input, out) == IoStatus::ok &&
              vlfilter::writeGuardsAfterSetup(guards, out) == IoStatus::ok &&
              vlfilter::writeBlankSheet(out, guards) == IoStatus::ok;
    for (int sheet = 0; ok && sheet < sheets; ++sheet) {
        if (sheet == 0)
            out.print(
                "<</PageSize [500 700]>>setpagedevice\n(page size ) print currentpagedevice "
                "/PageSize get == flush\n");
        for (vlfilter::PageInfo slot : vlfilter::SlotLayout(2)) {
            const int page = sheet * 2 + slot.slotIndex;
            std::string label;
            if (page < index.pageCount) ok = ok && vlfilter::seekPageLabel(page, input, index, label) == IoStatus::ok;
            ok = ok && vlfilter::writePageLabel(label, ordinal, out) == IoStatus::ok &&
                 vlfilter::writeGuardedPageSave(guards, out) == IoStatus::ok;
            out.printf("%d 0 translate 0.5 0.5 scale\n0 0 595 842 ESPrc\n", slot.slotIndex * 300);
            if (page < index.pageCount) ok = ok && vlfilter::copyPageBody(page, index, input, out) == IoStatus::ok;
            out.print("userdict /ESPsave get restore\n");
        }
        out.print("gsave\n595.0 842.0 translate 180 rotate\nESPwl\ngrestore\nESPshowpage\n");
    }
    ok = ok && vlfilter::writeGuardsBeforeTrailer(guards, out) == IoStatus::ok &&
         vlfilter::copyTrailer(input, out, index) == IoStatus::ok;
    EXPECT_TRUE(ok);
    return out.contents();
}

class LinuxForms : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kGs.c_str(), X_OK) != 0 || ::access((kFilterDir + "/pstops").c_str(), X_OK) != 0 ||
            ::access((kFilterDir + "/pdftops").c_str(), X_OK) != 0)
            VLQUILL_SKIP_OR_FAIL("Ghostscript and the CUPS filters pstops, pdftopdf and pdftops are needed");
        vltest::writeFile(dir_.file("doc.ps"), kDocument);
    }

    // Runs one CUPS filter over input into output.
    void runFilter(const std::string& filter, const std::string& options, const std::string& contentType,
                   const std::string& input, const std::string& output) {
        vltest::ProcessOptions o;
        o.env["PPD"] = vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
        o.env["CONTENT_TYPE"] = contentType;
        o.env["FINAL_CONTENT_TYPE"] = "application/vnd.cups-postscript";
        vltest::ProcessResult r =
            vltest::runProcess({kFilterDir + "/" + filter, "1", "user", "title", "1", options, input}, o);
        ASSERT_EQ(r.exitStatus, 0) << filter << ": " << r.err;
        vltest::writeFile(output, r.out);
    }

    // Renders the imposed form; the listing of the sheets, and what the job printed.
    std::vector<std::vector<Word>> render(const std::string& form, int filterType, std::string* printed) {
        vltest::writeFile(dir_.file("imposed.ps"), imposeTwoUp(form, filterType));
        vltest::ProcessResult r =
            vltest::runProcess({kGs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite", "-dTextFormat=0",
                                "-sOutputFile=" + dir_.file("listing.txt"), dir_.file("imposed.ps")});
        EXPECT_EQ(r.exitStatus, 0) << r.err << r.out;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
        *printed = r.out;
        return sheetsOf(vltest::readFile(dir_.file("listing.txt")));
    }

    vltest::TempDir dir_;
};

// The words of a sheet, in drawing order.
std::vector<std::string> textsOf(const std::vector<Word>& sheet) {
    std::vector<std::string> texts;
    for (const Word& w : sheet) texts.push_back(w.text);
    return texts;
}

// pstops with one page per sheet ends every page with the document's own showpage; Ghostscript
// through pdftops binds its page procedures in the prolog and sets the page size on every page.
// Either way: a blank sheet, then One and Two side by side at half size, then Three.
TEST_F(LinuxForms, SinglePagesShareSheets) {
    runFilter("pstops", "", "application/postscript", dir_.file("doc.ps"), dir_.file("pstops.ps"));
    ASSERT_NO_FATAL_FAILURE();
    vltest::ProcessResult pdf = vltest::runProcess({kGs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                                    "-sOutputFile=" + dir_.file("doc.pdf"), dir_.file("doc.ps")});
    ASSERT_EQ(pdf.exitStatus, 0) << pdf.err;
    runFilter("pdftopdf", "", "application/pdf", dir_.file("doc.pdf"), dir_.file("doc2.pdf"));
    runFilter("pdftops", "", "application/pdf", dir_.file("doc2.pdf"), dir_.file("ps2write.ps"));
    ASSERT_NO_FATAL_FAILURE();

    // The document as it is, too: it defines none of the ESP helpers.
    for (const auto& [form, filterType] :
         {std::pair{dir_.file("pstops.ps"), 6}, {dir_.file("ps2write.ps"), 0}, {dir_.file("doc.ps"), 0}}) {
        SCOPED_TRACE(form);
        std::string printed;
        const auto sheets = render(form, filterType, &printed);
        ASSERT_EQ(sheets.size(), 3u);
        EXPECT_TRUE(sheets[0].empty());
        ASSERT_EQ(textsOf(sheets[1]), (std::vector<std::string>{"One", "Two"}));
        ASSERT_EQ(textsOf(sheets[2]), (std::vector<std::string>{"Three"}));
        // Half size, the second cell 300 points to the right of the first.
        EXPECT_EQ(sheets[1][0].size, 48.0);
        EXPECT_NEAR(sheets[1][0].x, 36, 1);
        EXPECT_NEAR(sheets[1][1].x, 336, 1);
        EXPECT_NEAR(sheets[1][0].y, sheets[1][1].y, 1);
        EXPECT_EQ(sheets[2][0].size, 48.0);
        EXPECT_NE(printed.find("page size [500 700]"), std::string::npos) << printed;
    }
}

// pstops with two pages per sheet has moved showpage to ESPshowpage itself, disabled
// setpagedevice and ends each of its sheets with ESPshowpage: its two sheets share one of ours.
TEST_F(LinuxForms, PstopsSheetsShareSheets) {
    runFilter("pstops", "number-up=2", "application/postscript", dir_.file("doc.ps"), dir_.file("pstops2.ps"));
    ASSERT_NO_FATAL_FAILURE();
    std::string printed;
    const auto sheets = render(dir_.file("pstops2.ps"), 6, &printed);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_TRUE(sheets[0].empty());
    EXPECT_EQ(textsOf(sheets[1]), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_NE(printed.find("page size [500 700]"), std::string::npos) << printed;
}

// What the filter wrote is guarded once more when imposed again (a booklet's second phase):
// the second imposition still prints every page, and the page-device command still reaches the
// device.
TEST_F(LinuxForms, AnImposedDocumentCanBeImposedAgain) {
    runFilter("pstops", "", "application/postscript", dir_.file("doc.ps"), dir_.file("pstops.ps"));
    ASSERT_NO_FATAL_FAILURE();
    vltest::writeFile(dir_.file("once.ps"), imposeTwoUp(dir_.file("pstops.ps"), 6));
    std::string printed;
    const auto sheets = render(dir_.file("once.ps"), 0, &printed);
    // The first imposition's blank sheet stands before its first page, in the setup; each of its
    // slots is a page of its own, and the sheet ends it wrote inside them no longer end sheets.
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_TRUE(sheets[0].empty());
    EXPECT_TRUE(sheets[1].empty());
    EXPECT_EQ(textsOf(sheets[2]), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(textsOf(sheets[3]), (std::vector<std::string>{"Three"}));
    EXPECT_NE(printed.find("page size [500 700]"), std::string::npos) << printed;
}

}  // namespace
