// SPDX-License-Identifier: Apache-2.0
// The programs' messages read back from a job's folder line by line, whatever their size: the
// filter's PAGE lines of a long job counted to the last, a program's error found past megabytes
// of debugging lines, a line longer than the reader's buffer cut without losing the next one.
#include "printerapp/job_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printerapp/conversion_chain.hpp"
#include "printerapp/job_pages.hpp"
#include "test_support.hpp"

namespace {

using vlprinterapp::JobFolder;

TEST(JobFolder, ReadsEveryLineOfMessagesOfAnySize) {
    vltest::TempDir spool;
    const JobFolder folder(spool.path(), 7);
    ASSERT_TRUE(folder.ok());
    // Lines cut by the reader's pieces everywhere, a line far longer than a piece, more than the
    // 8 MiB a job's messages were once read to, and a last line without its end.
    constexpr int kPages = 800000;
    std::string messages = "DEBUG: " + std::string(3 * JobFolder::kLinePiece, 'x') + "\nPAGE: 1 2\n";
    for (int page = 2; page <= kPages; ++page) messages += "PAGE: " + std::to_string(page) + " 1\n";
    messages += "INFO: done";
    ASSERT_GT(messages.size(), size_t{8} << 20);
    vltest::writeFile(folder.file("filter.log"), messages);

    std::vector<std::string> firstLines;
    vlprinterapp::PrintedPages pages;
    std::string last;
    folder.readLines("filter.log", [&](std::string_view line) {
        if (firstLines.size() < 2) firstLines.emplace_back(line);
        vlprinterapp::countPageLine(line, pages);
        last = line;
        return true;
    });
    ASSERT_EQ(firstLines.size(), 2u);
    // The long line's first piece, the rest passed over.
    EXPECT_EQ(firstLines[0].size(), JobFolder::kLinePiece);
    EXPECT_EQ(firstLines[0].find_first_not_of('x', 7), std::string::npos);
    EXPECT_EQ(firstLines[1], "PAGE: 1 2");
    EXPECT_EQ(pages.impressions, kPages);
    EXPECT_EQ(pages.completed, kPages + 1);
    EXPECT_EQ(last, "INFO: done");

    // The reader stops when told to.
    int seen = 0;
    folder.readLines("filter.log", [&seen](std::string_view) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

TEST(JobFolder, ProgramErrorIsFoundPastMegabytesOfMessages) {
    vltest::TempDir spool;
    const JobFolder folder(spool.path(), 8);
    ASSERT_TRUE(folder.ok());
    // pstops writes six DEBUG lines a page: a long job's error comes after megabytes of them.
    std::string messages;
    while (messages.size() < (size_t{3} << 20)) messages += "DEBUG: PageWidth = 595.0, PageLength = 842.0\n";
    messages += "ERROR: Unable to write print data\nERROR: a second error\n";
    vltest::writeFile(folder.file("pstops.log"), messages);
    vlprinterapp::ChildCommand pstops;
    pstops.path = "/usr/lib/cups/filter/pstops";
    pstops.stderrPath = folder.file("pstops.log");
    EXPECT_EQ(vlprinterapp::programError(folder, pstops), "Unable to write print data");
}

}  // namespace
