// SPDX-License-Identifier: Apache-2.0
// A spool file whose long runs of the job file were not copied into it but noted as pieces:
// read through the spool reader, it is the content the first pass wrote, wherever a read starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "filter/impose/page_index.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/io/spool_files.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;

class SpoolPiecesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int line = 0; job_.size() < 2 * 1024 * 1024; ++line) job_ += "(line " + std::to_string(line) + ") show\n";
        vltest::writeFile(dir_.file("job.ps"), job_);
        jobFd_.reset(::open(dir_.file("job.ps").c_str(), O_RDONLY | O_CLOEXEC));
        int error = 0;
        spool_.name = dir_.file("spoolA");
        spool_.fd = openUnnamedFile(spool_.name, O_APPEND, UnnamedFileWay::tmpfileFirst, &error);
        ASSERT_TRUE(jobFd_ && spool_.fd);
        // Own lines around long runs of the job file, a short run, and a long run elsewhere.
        OutputSink out = OutputSink::toSpoolFile(spool_);
        own(out, "%!PS-Adobe-3.0\n%%Pages: 1\n");
        file(out, 0, 700000);
        file(out, 700000, 400000);
        own(out, "%%Page: 1 1\n");
        file(out, 1100000 - 37, 100);
        own(out, "inserted\n");
        file(out, 1500000, 500000);
        own(out, "showpage\n%%EOF\n");
        ASSERT_TRUE(out.flush());
    }

    void own(OutputSink& out, const std::string& text) {
        ASSERT_TRUE(out.write(text));
        content_ += text;
    }
    void file(OutputSink& out, size_t from, size_t n) {
        ASSERT_TRUE(
            out.writeFileBytes(jobFd_.get(), static_cast<int64_t>(from), std::string_view(job_).substr(from, n)));
        content_ += job_.substr(from, n);
    }
    int64_t ownSize() const {
        struct stat st = {};
        return ::fstat(spool_.fd.get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }

    vltest::TempDir dir_;
    std::string job_;
    cf::UniqueFd jobFd_;
    SpoolFile spool_;
    std::string content_;
};

TEST_F(SpoolPiecesTest, TheSpoolFileHoldsOnlyWhatThePiecesDoNot) {
    ASSERT_EQ(spool_.pieces.size(), 2u);  // the first two runs make one piece
    EXPECT_EQ(spool_.pieces[0].length, 1100000);
    EXPECT_LT(ownSize(), 1000);
    SpoolReader reader = SpoolReader::open(spool_);
    EXPECT_EQ(reader.size(), static_cast<int64_t>(content_.size()));
}

// Lines read in order, and copies from offsets inside the pieces, at their edges and between
// them, into memory and into a file, give the content's bytes.
TEST_F(SpoolPiecesTest, ReadsAndCopiesGiveTheContentWhereverTheyStart) {
    SpoolReader reader = SpoolReader::open(spool_);
    std::string lines;
    SpoolLine line;
    while (reader.readLine(line)) lines += std::string(line.text());
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(lines == content_);

    // Read in order into the second piece, then back to the own bytes just before it: the
    // window over the job file holds other bytes there.
    SpoolReader inOrder = SpoolReader::open(spool_);
    while (inOrder.readLine(line) && line.start < spool_.pieces[1].at + 1000) {
    }
    const int64_t back = spool_.pieces[1].at - 5;
    ASSERT_TRUE(inOrder.seek(back));
    OutputSink around = OutputSink::toMemory();
    int lastByte = -1;
    EXPECT_TRUE(inOrder.copyWholeLinesTo(back + 1, around, &lastByte));
    EXPECT_EQ(around.contents(), content_.substr(static_cast<size_t>(back), 5));

    const int64_t firstPieceEnd = spool_.pieces[0].at + spool_.pieces[0].length;
    const int64_t starts[] = {0,
                              5,
                              spool_.pieces[0].at,
                              300000,
                              firstPieceEnd - 3,
                              firstPieceEnd,
                              spool_.pieces[1].at - 4,
                              spool_.pieces[1].at + 77,
                              static_cast<int64_t>(content_.size()) - 9};
    for (const int64_t start : starts) {
        const int64_t end = std::min<int64_t>(start + 600000, static_cast<int64_t>(content_.size()));
        const size_t lineEnd = content_.find('\n', static_cast<size_t>(end) - 1);
        const std::string expected =
            content_.substr(static_cast<size_t>(start), lineEnd + 1 - static_cast<size_t>(start));
        ASSERT_TRUE(reader.seek(start));
        OutputSink memory = OutputSink::toMemory();
        int last = -1;
        EXPECT_TRUE(reader.copyWholeLinesTo(end, memory, &last)) << start;
        EXPECT_TRUE(memory.contents() == expected) << start;

        ASSERT_TRUE(reader.seek(start));
        const std::string path = dir_.file("copy");
        cf::UniqueFd to(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        {
            OutputSink out = OutputSink::toDescriptor(to.get());
            EXPECT_TRUE(reader.copyToEnd(out, &last)) << start;
            EXPECT_TRUE(out.flush());
        }
        EXPECT_TRUE(vltest::readFile(path) == content_.substr(static_cast<size_t>(start))) << start;
    }
}

// A job file that no longer holds a piece's bytes fails the read instead of giving a shorter
// document.
TEST_F(SpoolPiecesTest, APieceTheJobFileNoLongerHoldsFailsTheRead) {
    ASSERT_EQ(::truncate(dir_.file("job.ps").c_str(), 1600000), 0);
    SpoolReader reader = SpoolReader::open(spool_);
    SpoolLine line;
    while (reader.readLine(line)) {
    }
    EXPECT_TRUE(reader.failed());
    SpoolReader again = SpoolReader::open(spool_);
    ASSERT_TRUE(again.seek(spool_.pieces[1].at));
    OutputSink memory = OutputSink::toMemory();
    int last = -1;
    EXPECT_FALSE(again.copyToEnd(memory, &last));
}

// Keeps what a sink hands on.
class RecordingTap final : public ContentTap {
public:
    void take(const char* data, size_t size) noexcept override { seen.append(data, size); }
    std::string seen;
};

// Whichever way the bytes reach spool file A (gathered, written straight through, noted as
// pieces, joined to a run, repeated from the job file ahead), its tap sees the content in order,
// each byte once; the index made there is the index of the file.
TEST_F(SpoolPiecesTest, TheTapSeesTheContentAsTheFileHoldsIt) {
    SpoolFile spool;
    int error = 0;
    spool.name = dir_.file("spoolT");
    spool.fd = openUnnamedFile(spool.name, O_APPEND, UnnamedFileWay::tmpfileFirst, &error);
    ASSERT_TRUE(spool.fd);
    std::string expected;
    RecordingTap tap;
    {
        OutputSink out = OutputSink::toSpoolFile(spool);
        out.tapContent(&tap);
        const auto own = [&](const std::string& text) {
            ASSERT_TRUE(out.write(text));
            expected += text;
        };
        const auto file = [&](size_t from, size_t n) {
            ASSERT_TRUE(
                out.writeFileBytes(jobFd_.get(), static_cast<int64_t>(from), std::string_view(job_).substr(from, n)));
            expected += job_.substr(from, n);
        };
        own("%!PS-Adobe-3.0\n%%EndComments\n");
        for (int page = 1; page <= 3000; ++page) own("%%Page: " + std::to_string(page) + " 1\n(x) show\n");
        own(std::string(100000, 'b') + "\n");                        // more than the gathering buffer holds
        for (size_t at = 0; at < 60000; at += 1000) file(at, 1000);  // short runs joined into a long one
        own("\n%%Page: x 1\n");
        file(100000, 40000);    // a long run on its own
        file(140000, 1500000);  // joins it, past a whole move
        file(1700000, 10);
        own("showpage\n");
        // Bytes the job file holds ahead, written as text, join the file bytes before them.
        const std::string_view ahead = std::string_view(job_).substr(1700010, 50000);
        out.noteFileBytesAhead(jobFd_.get(), 1700010, ahead);
        own(std::string(ahead.substr(0, 20000)));
        own(std::string(ahead.substr(20000)));
        out.clearFileBytesAhead();
        own("%%Trailer\n%%EOF\n");
        ASSERT_TRUE(out.flush());
    }
    EXPECT_TRUE(tap.seen == expected) << tap.seen.size() << " of " << expected.size() << " bytes";

    SpoolReader reader = SpoolReader::open(spool);
    DocumentIndex fromFile;
    ASSERT_EQ(searchPagePositions(reader, fromFile), IoStatus::ok);
    PageIndexBuilder builder;
    builder.take(tap.seen.data(), tap.seen.size());
    DocumentIndex built;
    ASSERT_TRUE(builder.finish(built));
    EXPECT_EQ(built.pageCount, 3001);
    EXPECT_EQ(built.pageOffsets.toVector(), fromFile.pageOffsets.toVector());
    EXPECT_EQ(built.pageOffsets.back(), fromFile.pageOffsets.back());
}

}  // namespace
