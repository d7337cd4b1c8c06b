// SPDX-License-Identifier: Apache-2.0
// The job flow called in-process: second-pass choice, PJL end lines and a whole job run with the
// caller's own streams.
#include "filter/driver/job_flow.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/common_util.hpp"
#include "filter/core/unchanged_copy.hpp"
#include "filter/driver/second_pass.hpp"
#include "filter/io/output_sink.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;
namespace fs = std::filesystem;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Everything written to a temporary stream so far.
std::string contentOf(FILE* f) {
    std::fflush(f);
    std::string content;
    std::rewind(f);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    return content;
}

using vltest::FileSizeLimit;

TEST(SecondPassChoice, FollowsTheRulesInOrder) {
    struct Case {
        int filterType;
        int banner;
        int booklet;
        int poster;
        SecondPass pass;
        int bannerAfter;
    };
    const Case cases[] = {
        {0, 0, 0, 2, SecondPass::Poster, 0},         // poster of an unknown upstream filter: tiled as pstops output
        {0, 0, 1, 3, SecondPass::Booklet, 0},        // booklet and poster, unknown filter
        {1, 0, 1, 3, SecondPass::Booklet, 0},        // booklet and poster, known filter
        {1, 1, 1, 0, SecondPass::UnchangedCopy, 1},  // banner page
        {0, 0, 2, 0, SecondPass::Booklet, 0},       {5, 0, 0, 4, SecondPass::Poster, 0},
        {0, 0, 0, 0, SecondPass::InsertPage, 0},    {1, 0, 0, 0, SecondPass::InsertPage, 0},
    };
    for (const auto& c : cases) {
        JobContext ctx;
        ctx.filterType = static_cast<UpstreamFilter>(c.filterType);
        ctx.cupsBanner = c.banner != 0;
        ctx.options.booklet = static_cast<BookletKind>(c.booklet);
        ctx.options.poster = static_cast<PosterKind>(c.poster);
        EXPECT_EQ(chooseSecondPass(ctx), c.pass) << "filter " << c.filterType << " banner " << c.banner << " booklet "
                                                 << c.booklet << " poster " << c.poster;
        EXPECT_EQ(ctx.cupsBanner, c.bannerAfter != 0);
    }
}

// Sheets are numbered on from call to call, each line with the printer's copies, however many
// lines one call writes.
TEST(SheetReports, NumberEverySheetOnceAcrossCalls) {
    FilePtr messages(std::tmpfile());
    JobContext ctx;
    ctx.messages = messages.get();
    ctx.printerCopies = 2;
    std::string expected;
    for (int sheet = 1; sheet <= 1001; ++sheet) expected += "PAGE: " + std::to_string(sheet) + " 2\n";
    ctx.reportSheetsPrinted(1);
    ctx.reportSheetsPrinted(0);
    ctx.reportSheetsPrinted(1000);
    EXPECT_EQ(contentOf(messages.get()), expected);
    EXPECT_EQ(ctx.sheetsReported, 1001);
}

// The end lines depend on the system version, read from a fixture under the system root.
class PjlEndLinesTest : public ::testing::Test {
protected:
    // What the end lines add to print data that hold before.
    std::string endLines(bool ownJob, const std::string& before = "x\n") {
        JobContext ctx;
        ctx.setOptions("");
        StreamingPassState streaming;
        streaming.state.bOwnPjlJob = ownJob ? 1 : 0;
        OutputSink out = OutputSink::toMemory();
        out.write(before);
        vWritePjlEndLines(ctx, streaming, out);
        return out.contents().substr(before.size());
    }
    vltest::SystemRoot root_;
};

TEST_F(PjlEndLinesTest, OnlyTheFiltersOwnPjlJobIsClosed) {
    EXPECT_EQ(endLines(false), "");
    EXPECT_EQ(endLines(false, "showpage"), "");
}

// The end lines start a line of their own: after a last line without its line end they are
// not part of it (a final Ctrl-D ends the PostScript job and takes none).
TEST_F(PjlEndLinesTest, TheEndLinesStartALineOfTheirOwn) {
    const std::string end = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
    EXPECT_EQ(endLines(true, "%%Page: 2 2"), "\n" + end);
    EXPECT_EQ(endLines(true, "showpage\r"), end);
    EXPECT_EQ(endLines(true, "%%EOF\n\x04"), end);
    EXPECT_EQ(endLines(true, ""), end);
}

TEST_F(PjlEndLinesTest, LaterSystemsEndWithTheUniversalExit) {
    EXPECT_EQ(endLines(true), "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n");
}

TEST_F(PjlEndLinesTest, OlderSystemsEndWithAnEcho) {
    root_.writeVersion("10.4.11");
    EXPECT_EQ(endLines(true), "\x1b%-12345X@PJL EOJ\n@PJL ECHO EOJ\n");
}

// Whole jobs in-process, with the caller's input, output and message streams, a fixture PPD, an
// empty system root and a private spool directory.
class InProcessJob : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", spool_.path().c_str(), 1);
        ::setenv("PPD", ppd_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("PPD");
        ::unsetenv("TMPDIR");
    }
    // Runs the job of document with argv[5] = options, writing print data to out; with a
    // fileSizeLimit, every file the job writes is limited to that many bytes.
    int run(const std::string& document, std::string options, FILE* out, rlim_t fileSizeLimit = 0) {
        FilePtr in(std::tmpfile());
        std::fwrite(document.data(), 1, document.size(), in.get());
        std::rewind(in.get());
        std::string args[] = {"psToVLQuillPS", "7", "user", "title", "1", std::move(options)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::optional<FileSizeLimit> limit;
        if (fileSizeLimit > 0) limit.emplace(fileSizeLimit);
        return iRunFilterJob(6, argv.data(), FilterStreams{in.get(), out, err_.get()});
    }
    std::string messages() { return contentOf(err_.get()); }

    vltest::SystemRoot root_;
    vltest::TempDir spool_;
    std::string ppd_ = vltest::sourceDir() + "/tests/fixtures/filter/test.ppd";
    FilePtr err_{std::tmpfile()};
};

TEST_F(InProcessJob, RunsWithTheCallersStreams) {
    // A spooled document without page comments is copied as it is.
    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n%%EOF\n";
    FilePtr out(std::tmpfile());
    EXPECT_EQ(run(document, "Combination=2x2", out.get()), 0);
    EXPECT_EQ(contentOf(out.get()), document);  // no tables: no PJL of the filter's own
    // The misinstalled driver is named once.
    const std::string warnings = vltest::logLines(messages(), "WARNING: ");
    EXPECT_TRUE(warnings.starts_with("WARNING: customization file " + root_.path())) << warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_EQ(vltest::logLines(messages(), "ERROR: "), "");
    // Without page comments the document still prints a sheet side.
    EXPECT_EQ(vltest::logLines(messages(), "PAGE: "), "PAGE: 1 1\n");
    EXPECT_TRUE(fs::is_empty(spool_.path()));

    ::unsetenv("PPD");
    EXPECT_EQ(run(document, "Combination=2x2", out.get()), 1);
    EXPECT_EQ(vltest::logLines(messages(), "ERROR: "), "ERROR: [Filter] - ERROR: ppeOpenFile()\n");
}

// A job whose print data are lost counts no sheet, streamed or re-imposed.
TEST_F(InProcessJob, PrintDataThatCannotBeWrittenIsReportedAsAFailedJob) {
    const std::string document =
        "%!PS-Adobe-3.0\n%%Pages: 3\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Page: 3 3\nshowpage\n%%EOF\n";
    for (const char* options : {"", "Combination=1x2"}) {
        err_.reset(std::tmpfile());
        FilePtr out(std::fopen("/dev/full", "w"));
        ASSERT_TRUE(out);
        EXPECT_EQ(run(document, options, out.get()), 1) << options;
        EXPECT_EQ(vltest::logLines(messages(), "ERROR: "), "ERROR: unable to write print data.\n") << options;
        EXPECT_EQ(vltest::logLines(messages(), "PAGE: "), "") << options;
    }
}

// A spooled job whose spool file lost bytes is reported, and its incomplete spool file is not
// printed.
TEST_F(InProcessJob, ALostSpoolWriteIsReportedAndNotPrinted) {
    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\n" + std::string(200, '%') + "\nshowpage\n%%EOF\n";
    FilePtr out(std::tmpfile());
    // Tables, so that no warning fills the message stream's share of the file size limit.
    fs::create_directories(root_.file("Library/Printers/VELLORA/540/Plist"));
    vltest::writeFile(root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>PDL_Compornents</key><dict/></dict></plist>\n");
    EXPECT_EQ(run(document, "Combination=2x2", out.get(), 100), 1);
    EXPECT_EQ(contentOf(out.get()), "");
    EXPECT_EQ(vltest::logLines(messages(), "ERROR: "), "ERROR: unable to write spool file.\n");
    EXPECT_TRUE(fs::is_empty(spool_.path()));
}

// The unchanged copy writes all of spool file A, reached through its descriptor, or fails the
// job with one "ERROR:" line: a spool file without a descriptor or that cannot be read to its
// end, or print data that cannot be written.
TEST(UnchangedCopy, CopiesAllOfSpoolFileAOrFailsTheJob) {
    vltest::TempDir dir;
    const std::string document = "%!PS\n" + std::string(200000, 'x') + "\n%%EOF\n";
    vltest::writeFile(dir.file("spoolA"), document);
    FilePtr full(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(full);
    struct Case {
        const char* name;
        std::string spoolPath;  // opened as the spool file's descriptor; "" for none
        FILE* stream;           // null: a memory sink
        int result;
        std::string message;
    };
    const Case cases[] = {
        {"whole file", dir.file("spoolA"), nullptr, 0, ""},
        {"no spool file", "", nullptr, 1, "ERROR: unable to read spool file.\n"},
        {"unreadable (a directory)", dir.path(), nullptr, 1, "ERROR: unable to read spool file.\n"},
        {"print data lost", dir.file("spoolA"), full.get(), 1, "ERROR: unable to write print data.\n"},
    };
    for (const Case& c : cases) {
        FilePtr messages(std::tmpfile());
        JobContext ctx;
        ctx.messages = messages.get();
        ctx.spool.a.name = "spool A";
        if (!c.spoolPath.empty()) ctx.spool.a.fd.reset(::open(c.spoolPath.c_str(), O_RDONLY | O_CLOEXEC));
        OutputSink out = c.stream != nullptr ? OutputSink::toStream(c.stream) : OutputSink::toMemory();
        EXPECT_EQ(copySpoolFileUnchanged(SecondPassJob(ctx), out), c.result) << c.name;
        EXPECT_EQ(contentOf(messages.get()), c.message) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(out.contents(), document) << c.name;
        }
    }
}

}  // namespace
