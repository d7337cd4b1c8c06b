// SPDX-License-Identifier: Apache-2.0
// Spool files A and B, and the output sink every writer of the filter writes through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filter/io/output_sink.hpp"
#include "filter/io/spool_files.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;
using vltest::FileSizeLimit;

// Each test spools into a directory of its own, given as the CUPS temporary directory.
class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) oldTmpdir_ = old;
        hadTmpdir_ = old != nullptr;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        vRemoveSpoolFiles(files_);
        if (hadTmpdir_) {
            ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::string pathA() const { return dir_.file("pstoMacQuill2SpoolA.tmp." + std::to_string(::getpid())); }
    // All of a spool file, read through a descriptor of its own.
    static std::string contentOf(const SpoolFile& file) {
        const cf::UniqueFd fd = reopenForReading(file);
        std::string content;
        char buf[65536];
        ssize_t n = 0;
        while (fd && (n = ::read(fd.get(), buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
        return content;
    }

    vltest::TempDir dir_;
    SpoolFiles files_;
    std::string oldTmpdir_;
    bool hadTmpdir_ = false;
};

TEST_F(SpoolTest, NamesCarryTheProcessIdInTheSpoolDirectory) {
    vCreateSpoolFileName(files_);
    EXPECT_EQ(files_.a.name, pathA());
    EXPECT_EQ(files_.b.name, dir_.file("pstoMacQuill2SpoolB.tmp." + std::to_string(::getpid())));
}

// Spool files are never on disk under a name: whichever way a file is made, the spool directory
// stays empty, a file an earlier job left under the name is gone, and the file is private, has
// no link and is read back through the descriptor alone, from its start, as often as needed.
TEST_F(SpoolTest, SpoolFilesHaveNoNameAndAreReadThroughTheirDescriptor) {
    struct Case {
        const char* name;
        UnnamedFileWay way;
    };
    for (const Case& c : {Case{"O_TMPFILE where the file system has it", UnnamedFileWay::tmpfileFirst},
                          Case{"made under its name and unlinked", UnnamedFileWay::namedThenUnlinked}}) {
        vltest::writeFile(pathA(), "left behind by an earlier job");
        int error = 0;
        files_.a.name = pathA();
        files_.a.fd = openUnnamedFile(pathA(), O_APPEND, c.way, &error);
        ASSERT_TRUE(files_.a.fd) << c.name << ": " << std::strerror(error);
        EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << c.name;
        struct stat st = {};
        ASSERT_EQ(::fstat(files_.a.fd.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(st.st_nlink, 0u) << c.name;
        EXPECT_EQ(st.st_size, 0) << c.name;
        EXPECT_TRUE(::fcntl(files_.a.fd.get(), F_GETFD) & FD_CLOEXEC) << c.name;

        const std::string big(1 << 20, 'z');
        {
            OutputSink spool = OutputSink::toDescriptor(files_.a.fd.get());
            EXPECT_TRUE(spool.print("%!PS\n"));
            EXPECT_TRUE(spool.write(big.data(), 1, big.size()));
            EXPECT_TRUE(spool.flush());
        }
        vCloseSpoolFile(files_);
        ASSERT_TRUE(files_.a.fd) << c.name;  // done writing, still the only way to the file
        EXPECT_EQ(contentOf(files_.a), "%!PS\n" + big) << c.name;
        EXPECT_EQ(contentOf(files_.a), "%!PS\n" + big) << c.name;
        const cf::UniqueFd reader = reopenForReading(files_.a);
        EXPECT_TRUE(::fcntl(reader.get(), F_GETFD) & FD_CLOEXEC) << c.name;
        EXPECT_EQ(::write(reader.get(), "x", 1), -1) << c.name << ": readers cannot write";
        EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << c.name;
        vRemoveSpoolFiles(files_);
        EXPECT_FALSE(files_.a.fd);
        EXPECT_TRUE(files_.a.name.empty());
    }
}

// The job's own functions: A appends, B is written at offsets of the booklet pass's choice;
// neither leaves a name, and a file left under B's name by an earlier job is removed too.
TEST_F(SpoolTest, SpoolFilesAAndBOfAJob) {
    ASSERT_TRUE(createSpoolFileA(files_));
    vltest::writeFile(files_.b.name, "booklet phase of an earlier job");
    ASSERT_TRUE(createSpoolFileB(files_));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_TRUE(::fcntl(files_.a.fd.get(), F_GETFL) & O_APPEND);
    EXPECT_FALSE(::fcntl(files_.b.fd.get(), F_GETFL) & O_APPEND);
    ASSERT_EQ(::write(files_.b.fd.get(), "booklet", 7), 7);
    ASSERT_EQ(::pwrite(files_.b.fd.get(), "B", 1, 0), 1);
    EXPECT_EQ(contentOf(files_.b), "Booklet");
    EXPECT_EQ(contentOf(files_.a), "");

    SpoolFiles unnamed;
    std::string why;
    EXPECT_FALSE(createSpoolFileB(unnamed, &why));
    EXPECT_EQ(why, "no spool file name");
}

TEST_F(SpoolTest, ASymlinkInPlaceOfTheSpoolFileIsRemovedNotFollowed) {
    const std::string target = dir_.file("victim");
    vltest::writeFile(target, "keep");
    std::filesystem::create_symlink(target, pathA());
    ASSERT_TRUE(createSpoolFileA(files_));
    OutputSink::toDescriptor(files_.a.fd.get()).print("data");
    vCloseSpoolFile(files_);
    EXPECT_EQ(vltest::readFile(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(pathA()));
    EXPECT_FALSE(std::filesystem::exists(pathA()));
    EXPECT_EQ(contentOf(files_.a), "data");
}

// Where the file system has no O_TMPFILE, a name the job cannot take back (here a directory,
// which unlink does not remove; in a sticky spool directory, another user's link) is no reason
// to fail: the file is made under a name of its own, and that name is gone too.
TEST_F(SpoolTest, ATakenNameThatCannotBeRemovedIsNoReasonToFail) {
    std::filesystem::create_directories(pathA() + "/planted");
    int error = 0;
    files_.a.fd = openUnnamedFile(pathA(), O_APPEND, UnnamedFileWay::namedThenUnlinked, &error);
    ASSERT_TRUE(files_.a.fd) << std::strerror(error);
    struct stat st = {};
    ASSERT_EQ(::fstat(files_.a.fd.get(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(::fcntl(files_.a.fd.get(), F_GETFL) & O_APPEND);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path());
    EXPECT_EQ(names, std::vector<std::string>{pathA()});
    EXPECT_TRUE(std::filesystem::exists(pathA() + "/planted"));
}

TEST_F(SpoolTest, AFailedCreateSaysWhatFailedAndLeavesNoDescriptor) {
    ::setenv("TMPDIR", dir_.file("missing").c_str(), 1);
    std::string why;
    EXPECT_FALSE(createSpoolFileA(files_, &why));
    EXPECT_FALSE(files_.a.fd);
    EXPECT_EQ(why, "cannot create spool file " +
                       dir_.file("missing/pstoMacQuill2SpoolA.tmp." + std::to_string(::getpid())) +
                       ": No such file or directory");
    EXPECT_FALSE(reopenForReading(files_.a));
    OutputSink lost = OutputSink::toDescriptor(files_.a.fd.get());
    EXPECT_TRUE(lost.failed());
    EXPECT_FALSE(lost.print("lost"));
}

// A spool write that loses bytes (here: beyond the file size limit) fails the sink for good,
// though the bytes that fit are in the file.
TEST_F(SpoolTest, ALostSpoolWriteIsRemembered) {
    ASSERT_TRUE(createSpoolFileA(files_));
    OutputSink spool = OutputSink::toDescriptor(files_.a.fd.get());
    EXPECT_TRUE(spool.print("0123"));
    EXPECT_TRUE(spool.flush());
    {
        FileSizeLimit limit(8);
        spool.print("456789abcdef");
        EXPECT_FALSE(spool.flush());
    }
    EXPECT_TRUE(spool.failed());
    spool.print("more");
    EXPECT_FALSE(spool.flush());
    EXPECT_TRUE(spool.failed());
    vCloseSpoolFile(files_);
    EXPECT_EQ(contentOf(files_.a), "01234567");  // nothing more once a write was lost
}

// Writes larger than the sink's buffer go out whole and in order with the buffered ones.
TEST_F(SpoolTest, BufferedAndLargeWritesKeepTheirOrder) {
    ASSERT_TRUE(createSpoolFileA(files_));
    std::string expected;
    {
        OutputSink spool = OutputSink::toDescriptor(files_.a.fd.get());
        for (size_t size : {10u, 70000u, 3u, 65536u, 65535u, 1u, 200000u}) {
            const std::string piece(size, static_cast<char>('a' + size % 26));
            EXPECT_TRUE(spool.write(piece));
            expected += piece;
        }
        EXPECT_TRUE(spool.printf("%s %d\n", "end", 7));
        expected += "end 7\n";
    }  // flushed on destruction
    vCloseSpoolFile(files_);
    EXPECT_EQ(contentOf(files_.a), expected);
}

TEST(OutputSink, MemoryKeepsEveryByteIncludingZeros) {
    OutputSink out = OutputSink::toMemory();
    EXPECT_TRUE(out.write("x\0y", 1, 3));
    EXPECT_TRUE(out.write("abcd", 2, 2));
    EXPECT_TRUE(out.print("%!PS\n"));
    EXPECT_TRUE(out.printf("%.2f %s\n", 1.5, std::string(2000, 'l').c_str()));
    EXPECT_TRUE(out.flush());
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(out.contents(), std::string("x\0yabcd%!PS\n", 12) + "1.50 " + std::string(2000, 'l') + "\n");
}

TEST(OutputSink, StreamWritesFailWhenTheStreamCannotTakeThem) {
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        OutputSink out = OutputSink::toStream(full);
        out.write(std::string(1 << 17, 'x'));
        EXPECT_FALSE(out.flush());
        EXPECT_TRUE(out.failed());
    }
    std::fclose(full);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        OutputSink out = OutputSink::toStream(file);
        EXPECT_TRUE(out.print("to stream\n"));
        EXPECT_TRUE(out.write("a\0b", 1, 3));
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(out.contents(), "");
    }
    std::rewind(file);
    char buf[32] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, file), 13u);
    EXPECT_EQ(std::string(buf, 13), std::string("to stream\na\0b", 13));
    std::fclose(file);
}

}  // namespace
