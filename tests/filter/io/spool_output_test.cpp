// Spool files A and B, and the output sink every writer of the filter writes through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
        vCloseSpoolFile(files_);
        vRemoveSpoolFiles(files_);
        if (hadTmpdir_) {
            ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::string pathA() const { return dir_.file("pstoMacQuill2SpoolA.tmp." + std::to_string(::getpid())); }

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

TEST_F(SpoolTest, CreatesAPrivateFileAfreshAndRemovesBothAtTheEnd) {
    vltest::writeFile(pathA(), "left behind by an earlier job");
    ASSERT_TRUE(vCreateSpoolFile(files_));
    ASSERT_TRUE(files_.a.fd);
    struct stat st {};
    ASSERT_EQ(::stat(pathA().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(::fcntl(files_.a.fd.get(), F_GETFD) & FD_CLOEXEC);

    {
        OutputSink spool = OutputSink::toDescriptor(files_.a.fd.get());
        EXPECT_TRUE(spool.print("%!PS\n"));
        const std::string big(1 << 20, 'z');
        EXPECT_TRUE(spool.write(big.data(), 1, big.size()));
        EXPECT_TRUE(spool.flush());
        vCloseSpoolFile(files_);
        EXPECT_FALSE(files_.a.fd);
        EXPECT_EQ(vltest::readFile(pathA()), "%!PS\n" + big);
    }

    vltest::writeFile(files_.b.name, "booklet phase");
    vRemoveSpoolFiles(files_);
    EXPECT_FALSE(std::filesystem::exists(pathA()));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("pstoMacQuill2SpoolB.tmp." + std::to_string(::getpid()))));
    EXPECT_TRUE(files_.a.name.empty());
}

TEST_F(SpoolTest, ASymlinkInPlaceOfTheSpoolFileIsRemovedNotFollowed) {
    const std::string target = dir_.file("victim");
    vltest::writeFile(target, "keep");
    std::filesystem::create_symlink(target, pathA());
    ASSERT_TRUE(vCreateSpoolFile(files_));
    OutputSink::toDescriptor(files_.a.fd.get()).print("data");
    vCloseSpoolFile(files_);
    EXPECT_EQ(vltest::readFile(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(pathA()));
    EXPECT_EQ(vltest::readFile(pathA()), "data");
}

TEST_F(SpoolTest, AFailedCreateSaysWhatFailedAndLeavesNoDescriptor) {
    ::setenv("TMPDIR", dir_.file("missing").c_str(), 1);
    std::string why;
    EXPECT_FALSE(vCreateSpoolFile(files_, &why));
    EXPECT_FALSE(files_.a.fd);
    EXPECT_EQ(why, "cannot create spool file " +
                       dir_.file("missing/pstoMacQuill2SpoolA.tmp." + std::to_string(::getpid())) +
                       ": No such file or directory");
    OutputSink lost = OutputSink::toDescriptor(files_.a.fd.get());
    EXPECT_TRUE(lost.failed());
    EXPECT_FALSE(lost.print("lost"));
}

// A spool write that loses bytes (here: beyond the file size limit) fails the sink for good,
// though the bytes that fit are in the file.
TEST_F(SpoolTest, ALostSpoolWriteIsRemembered) {
    ASSERT_TRUE(vCreateSpoolFile(files_));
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
    EXPECT_EQ(vltest::readFile(pathA()), "01234567");  // nothing more once a write was lost
}

// Writes larger than the sink's buffer go out whole and in order with the buffered ones.
TEST_F(SpoolTest, BufferedAndLargeWritesKeepTheirOrder) {
    ASSERT_TRUE(vCreateSpoolFile(files_));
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
    EXPECT_EQ(vltest::readFile(pathA()), expected);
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
