// SPDX-License-Identifier: Apache-2.0
// The N-up pass called in-process on a spool file: a job it cannot re-impose fails with one
// ERROR: line, a document without pages is printed as it came, and settings out of range or at
// odds with the document lose no page.
#include "filter/impose/nup_pass.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string contentOf(FILE* f) {
    std::fflush(f);
    std::string content;
    std::rewind(f);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    return content;
}

// A document of pages labelled P1 ... Pn.
std::string labelled(int pages) {
    std::string doc = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n%%EndSetup\n";
    for (int i = 1; i <= pages; ++i)
        doc += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n(P" + std::to_string(i) + ") L\n";
    return doc + "%%Trailer\n%%EOF\n";
}

const std::string kFourUp =
    " com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=2";

// One job's context over a spool file, with the PPD opened and marked as the job flow does.
class NupJobFixture {
public:
    static std::string modelPpd() { return vltest::sourceDir() + "/model/540/VELLORA-540.ppd"; }
    std::string spoolPath() const { return dir_.file("spoolA"); }
    std::string messages() { return contentOf(messages_.get()); }

    NupJobFixture(const std::string& document, const std::string& options, const std::string& ppd = modelPpd())
        : messages_(std::tmpfile()) {
        vltest::spoolDocument(ctx.spool.a, dir_.file("spoolA"), document);
        ctx.messages = messages_.get();
        ctx.setOptions(options.c_str());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        ctx.ppd.reset(ppdOpenFile(ppd.c_str()));
        ppdMarkDefaults(ctx.ppd.get());
        cupsMarkOptions(ctx.ppd.get(), ctx.options.numOptions, ctx.options.options);
#pragma GCC diagnostic pop
    }

    // Runs the pass into memory.
    std::string run(int* result) {
        OutputSink out = OutputSink::toMemory();
        *result = runNupPass(SecondPassJob(ctx), out);
        return out.contents();
    }

    JobContext ctx;

private:
    vltest::TempDir dir_;
    FilePtr messages_;
};

TEST(NupPass, AJobThatCannotBeReimposedFailsWithOneErrorLine) {
    const std::string geometryPpd = vltest::sourceDir() + "/tests/fixtures/impose/geometry.ppd";
    FilePtr full(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(full);
    struct Case {
        const char* name;
        std::string options;
        std::string ppd;
        bool noSpoolFile;
        FILE* stream;  // null: memory
        std::string message;
    };
    const Case cases[] = {
        {"spool file missing", "", NupJobFixture::modelPpd(), true, nullptr, "ERROR: unable to open spool file.\n"},
        {"no paper size", "media=Custom.0x0", NupJobFixture::modelPpd(), false, nullptr,
         "ERROR: page width and height must be set\n"},
        // The fixture PPD's custom-size margins are 9 left and 15 bottom: nothing is left of 18.
        {"margins too large", "media=Custom.18x400", geometryPpd, false, nullptr,
         "ERROR: paper margins are too large\n"},
        {"print data lost", "", NupJobFixture::modelPpd(), false, full.get(), "ERROR: unable to write print data.\n"},
    };
    for (const Case& c : cases) {
        // Pages enough that the print data overruns the stream's buffer while the pass writes.
        NupJobFixture job(labelled(400), "FrontCoverPage=True FrontCoverOption=BlankPrinter " + c.options, c.ppd);
        if (c.noSpoolFile) job.ctx.spool.a.fd.reset();
        OutputSink out = c.stream != nullptr ? OutputSink::toStream(c.stream) : OutputSink::toMemory();
        EXPECT_EQ(runNupPass(SecondPassJob(job.ctx), out), 1) << c.name;
        EXPECT_EQ(job.messages(), c.message) << c.name;
    }
}

// The spool file shrinks after it was indexed: the pass reports a read failure, not a job.
TEST(NupPass, ASpoolFileThatCannotBeReadToItsIndexFailsTheJob) {
    NupJobFixture job(labelled(4), "FrontCoverPage=True FrontCoverOption=BlankPrinter");
    SpoolReader input = SpoolReader::open(job.spoolPath());
    DocumentIndex index;
    ASSERT_EQ(searchPagePositions(input, index), IoStatus::ok);
    std::filesystem::resize_file(job.spoolPath(), static_cast<uintmax_t>(index.pageOffsets[2]));
    SpoolReader shrunk = SpoolReader::open(job.spoolPath());
    OutputSink out = OutputSink::toMemory();
    SheetPaper paper;
    paper.size[0] = 595;
    paper.size[1] = 842;
    EXPECT_EQ(rearrangeNupWithoutBooklet(job.ctx, shrunk, index, paper, out), IoStatus::readFailed);
}

// A document the index finds no "%%Page:" in is printed as it came, not cut to its header.
TEST(NupPass, ADocumentWithoutPagesIsCopiedUnchanged) {
    const std::string document = "%!PS-Adobe-3.0\n%%EndComments\n(text) show showpage\n%%EOF\n";
    NupJobFixture job(document, "FrontCoverPage=True FrontCoverOption=BlankPrinter" + kFourUp);
    int result = -1;
    EXPECT_EQ(job.run(&result), document);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(job.messages(), "");
}

// Rows or columns of 0 or below make a face count below 1, which counts as 1.
TEST(NupPass, AFaceCountBelowOneCountsAsOne) {
    const std::string cover = "BackCoverPage=True BackCoverOption=BlankPrinter";
    int result = -1;
    NupJobFixture oneUp(labelled(3), cover);
    const std::string expected = oneUp.run(&result);
    ASSERT_EQ(result, 0);
    for (const auto& [rows, columns] : {std::pair{"0", "2"}, {"-1", "3"}, {"2", "0"}}) {
        NupJobFixture job(labelled(3), cover + " com.apple.print.PrintSettings.PMLayoutRows..n.=" + rows +
                                           " com.apple.print.PrintSettings.PMLayoutColumns..n.=" + columns);
        EXPECT_EQ(job.run(&result), expected) << rows << " x " << columns;
        EXPECT_EQ(result, 0);
    }
}

// The covers count against the document's own pages, whatever the dialog's total page count
// says: P5 is the back cover and P1 to P4 fill the sheet in every case.
TEST(NupPass, TheBackCoverIsTheDocumentsLastPageWhateverTheTotalPageOptionSays) {
    const std::string cover = "BackCoverPage=True BackCoverOption=PrintedSingle" + kFourUp;
    int result = -1;
    NupJobFixture agreeing(labelled(5), cover + " com.apple.print.PrintSettings.PMTotalBeginPages..n.=5");
    const std::string expected = agreeing.run(&result);
    ASSERT_EQ(result, 0);
    const size_t backCover = expected.find("<</Duplex false>>");
    ASSERT_NE(backCover, std::string::npos);
    for (const char* label : {"(P1) L", "(P2) L", "(P3) L", "(P4) L"})
        EXPECT_LT(expected.find(label), backCover) << label;
    EXPECT_GT(expected.find("(P5) L"), backCover);

    for (const char* total : {"", " com.apple.print.PrintSettings.PMTotalBeginPages..n.=0",
                              " com.apple.print.PrintSettings.PMTotalBeginPages..n.=3",
                              " com.apple.print.PrintSettings.PMTotalBeginPages..n.=9"}) {
        NupJobFixture job(labelled(5), cover + total);
        EXPECT_EQ(job.run(&result), expected) << total;
        EXPECT_EQ(result, 0);
    }
}

// A back cover printed on both sides of a one-page document: its first cover page lies before
// the document and is written as an empty page, so P1 stays on the cover's outside.
TEST(NupPass, ABackCoverPageOutsideTheDocumentIsWrittenEmpty) {
    NupJobFixture job(labelled(1), "BackCoverPage=True BackCoverOption=PrintedDouble");
    int result = -1;
    const std::string out = job.run(&result);
    ASSERT_EQ(result, 0);
    const size_t cover = out.find("<</Duplex true>>");
    ASSERT_NE(cover, std::string::npos);
    const size_t empty = out.find("%%Page:  1\n", cover);
    const size_t last = out.find("%%Page: 1 2\n", cover);
    ASSERT_NE(empty, std::string::npos) << out;
    ASSERT_NE(last, std::string::npos) << out;
    ASSERT_LT(empty, last);
    EXPECT_EQ(out.substr(empty, last - empty).find("(P"), std::string::npos) << "the empty page has a body";
    EXPECT_NE(out.find("(P1) L", last), std::string::npos);
}

}  // namespace
