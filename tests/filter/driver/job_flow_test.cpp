// The job flow called in-process: second-pass choice, PJL end lines and a whole job run with the
// caller's own streams.
#include "filter/driver/job_flow.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/common_util.hpp"
#include "filter/core/filter_globals.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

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
        {0, 0, 0, 2, SecondPass::UnchangedCopy, 1},  // poster of an unknown upstream filter
        {0, 0, 1, 3, SecondPass::UnchangedCopy, 1},  // booklet and poster, unknown filter
        {1, 0, 1, 3, SecondPass::Booklet, 0},        // booklet and poster, known filter
        {1, 1, 1, 0, SecondPass::UnchangedCopy, 1},  // banner page
        {0, 0, 2, 0, SecondPass::Booklet, 0},       {5, 0, 0, 4, SecondPass::Poster, 0},
        {0, 0, 0, 0, SecondPass::InsertPage, 0},    {1, 0, 0, 0, SecondPass::InsertPage, 0},
    };
    for (const auto& c : cases) {
        vResetFilterGlobals();
        gFilterType = c.filterType;
        giCupsBanner = c.banner;
        EXPECT_EQ(eChooseSecondPass(c.booklet, c.poster), c.pass) << "filter " << c.filterType << " banner " << c.banner
                                                                  << " booklet " << c.booklet << " poster " << c.poster;
        EXPECT_EQ(giCupsBanner, c.bannerAfter);
    }
    vResetFilterGlobals();
}

// The end lines depend on the system version, read from a fixture under the system root.
class PjlEndLinesTest : public ::testing::Test {
protected:
    std::string endLines(bool ownJob) {
        FilePtr out(std::tmpfile());
        StreamState state;
        state.bOwnPjlJob = ownJob ? 1 : 0;
        vWritePjlEndLines(state, false, out.get());
        return contentOf(out.get());
    }
    vltest::SystemRoot root_;
};

TEST_F(PjlEndLinesTest, OnlyTheFiltersOwnPjlJobIsClosed) {
    EXPECT_EQ(endLines(false), "");
}

TEST_F(PjlEndLinesTest, LaterSystemsEndWithTheUniversalExit) {
    EXPECT_EQ(endLines(true), "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n");
}

TEST_F(PjlEndLinesTest, OlderSystemsEndWithAnEcho) {
    root_.writeVersion("10.4.11");
    EXPECT_EQ(endLines(true), "\x1b%-12345X@PJL EOJ\n@PJL ECHO EOJ\n");
}

// A whole job in-process, with the caller's input, output and message streams.
TEST(InProcessJob, RunsWithTheCallersStreams) {
    vltest::TempDir root;
    vltest::TempDir spool;
    ::setenv("VLQUILL_SYSTEM_ROOT", root.path().c_str(), 1);
    ::setenv("TMPDIR", spool.path().c_str(), 1);
    const std::string ppd = vltest::sourceDir() + "/tests/fixtures/filter/test.ppd";
    ::setenv("PPD", ppd.c_str(), 1);
    vResetSystemVersionCache();

    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\n%%Page: 1 1\nshowpage\n%%EOF\n";
    FilePtr in(std::tmpfile());
    std::fwrite(document.data(), 1, document.size(), in.get());
    std::rewind(in.get());
    FilePtr out(std::tmpfile());
    FilePtr err(std::tmpfile());
    std::string args[] = {"psToVLQuillPS", "7", "user", "title", "1", "Combination=2x2"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    FilterStreams streams{in.get(), out.get(), err.get()};
    EXPECT_EQ(iRunFilterJob(6, argv.data(), streams), 0);
    EXPECT_EQ(contentOf(out.get()), document);  // no tables: no PJL of the filter's own
    EXPECT_EQ(contentOf(err.get()), "");
    EXPECT_TRUE(fs::is_empty(spool.path()));
    EXPECT_EQ(gPpdFileT, nullptr);

    ::unsetenv("PPD");
    EXPECT_EQ(iRunFilterJob(6, argv.data(), streams), 1);
    EXPECT_EQ(contentOf(err.get()), "ERROR: [Filter] - ERROR: ppeOpenFile()\n");

    ::unsetenv("VLQUILL_SYSTEM_ROOT");
    ::unsetenv("TMPDIR");
}

}  // namespace

TEST(InProcessJob, PrintDataThatCannotBeWrittenIsReportedAsAFailedJob) {
    vltest::TempDir root;
    ::setenv("VLQUILL_SYSTEM_ROOT", root.path().c_str(), 1);
    const std::string ppd = vltest::sourceDir() + "/tests/fixtures/filter/test.ppd";
    ::setenv("PPD", ppd.c_str(), 1);

    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n%%EOF\n";
    FilePtr in(std::tmpfile());
    std::fwrite(document.data(), 1, document.size(), in.get());
    std::rewind(in.get());
    FilePtr out(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(out);
    FilePtr err(std::tmpfile());
    std::string args[] = {"psToVLQuillPS", "7", "user", "title", "1", ""};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    FilterStreams streams{in.get(), out.get(), err.get()};
    EXPECT_EQ(iRunFilterJob(6, argv.data(), streams), 1);
    EXPECT_EQ(contentOf(err.get()), "ERROR: unable to write print data.\n");

    ::unsetenv("PPD");
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
}

// A spooled job whose spool file lost bytes is reported, and its incomplete spool file is not
// printed.
TEST(InProcessJob, ALostSpoolWriteIsReportedAndNotPrinted) {
    vltest::TempDir root;
    vltest::TempDir spool;
    ::setenv("VLQUILL_SYSTEM_ROOT", root.path().c_str(), 1);
    ::setenv("TMPDIR", spool.path().c_str(), 1);
    const std::string ppd = vltest::sourceDir() + "/tests/fixtures/filter/test.ppd";
    ::setenv("PPD", ppd.c_str(), 1);

    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\n" + std::string(200, '%') + "\nshowpage\n%%EOF\n";
    FilePtr in(std::tmpfile());
    std::fwrite(document.data(), 1, document.size(), in.get());
    std::rewind(in.get());
    FilePtr out(std::tmpfile());
    FilePtr err(std::tmpfile());
    std::string args[] = {"psToVLQuillPS", "7", "user", "title", "1", "Combination=2x2"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    FilterStreams streams{in.get(), out.get(), err.get()};
    int status = 0;
    {
        FileSizeLimit limit(100);
        status = iRunFilterJob(6, argv.data(), streams);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(contentOf(out.get()), "");
    EXPECT_EQ(contentOf(err.get()), "ERROR: unable to write spool file.\n");
    EXPECT_TRUE(fs::is_empty(spool.path()));

    ::unsetenv("PPD");
    ::unsetenv("TMPDIR");
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
}
