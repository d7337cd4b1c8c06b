#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "filter/core/filter_globals.hpp"
#include "filter/io/output_writers.hpp"
#include "filter/io/spool_files.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using vltest::FileSizeLimit;

// Each test spools into a directory of its own, given as the CUPS temporary directory.
class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) oldTmpdir_ = old;
        hadTmpdir_ = old != nullptr;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
        vResetFilterGlobals();
    }
    void TearDown() override {
        vCloseSpoolFile();
        vRemoveSpoolFiles();
        if (hadTmpdir_) {
            ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::string pathA() const { return dir_.file("pstoMacQuill2SpoolA.tmp." + std::to_string(::getpid())); }

    vltest::TempDir dir_;
    std::string oldTmpdir_;
    bool hadTmpdir_ = false;
};

TEST_F(SpoolTest, NamesCarryTheProcessIdInTheSpoolDirectory) {
    vCreateSpoolFileName();
    EXPECT_EQ(cpSpoolFileAwithPID, pathA());
    EXPECT_EQ(cpSpoolFileBwithPID, dir_.file("pstoMacQuill2SpoolB.tmp." + std::to_string(::getpid())));
}

TEST_F(SpoolTest, CreatesAPrivateFileAfreshAndRemovesBothAtTheEnd) {
    vltest::writeFile(pathA(), "left behind by an earlier job");
    ASSERT_TRUE(vCreateSpoolFile());
    ASSERT_GE(giSpoolHandle, 0);
    struct stat st {};
    ASSERT_EQ(::stat(pathA().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(::fcntl(giSpoolHandle, F_GETFD) & FD_CLOEXEC);

    EXPECT_EQ(vWrappedFprintf(stdout, "%!PS\n", true), 5);
    const std::string big(1 << 20, 'z');
    EXPECT_EQ(vWrappedFwrite(big.data(), 1, big.size(), stdout, true), static_cast<ssize_t>(big.size()));
    vCloseSpoolFile();
    EXPECT_EQ(giSpoolHandle, -1);
    EXPECT_EQ(vltest::readFile(pathA()), "%!PS\n" + big);

    vltest::writeFile(cpSpoolFileBwithPID, "booklet phase");
    vRemoveSpoolFiles();
    EXPECT_FALSE(std::filesystem::exists(pathA()));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("pstoMacQuill2SpoolB.tmp." + std::to_string(::getpid()))));
    EXPECT_TRUE(cpSpoolFileAwithPID.empty());
}

TEST_F(SpoolTest, ASymlinkInPlaceOfTheSpoolFileIsRemovedNotFollowed) {
    const std::string target = dir_.file("victim");
    vltest::writeFile(target, "keep");
    std::filesystem::create_symlink(target, pathA());
    ASSERT_TRUE(vCreateSpoolFile());
    vWrappedFprintf(stdout, "data", true);
    vCloseSpoolFile();
    EXPECT_EQ(vltest::readFile(target), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(pathA()));
    EXPECT_EQ(vltest::readFile(pathA()), "data");
}

TEST_F(SpoolTest, AFailedCreateLeavesNoDescriptor) {
    ::setenv("TMPDIR", dir_.file("missing").c_str(), 1);
    EXPECT_FALSE(vCreateSpoolFile());
    EXPECT_EQ(giSpoolHandle, -1);
    EXPECT_EQ(vWrappedFprintf(stdout, "lost", true), -1);
}

// A spool write that loses bytes (here: beyond the file size limit) is remembered until the
// next spool file is created.
TEST_F(SpoolTest, ALostSpoolWriteIsRemembered) {
    ASSERT_TRUE(vCreateSpoolFile());
    EXPECT_FALSE(bSpoolWriteFailed());
    EXPECT_EQ(vWrappedFprintf(stdout, "0123", true), 4);
    {
        FileSizeLimit limit(8);
        EXPECT_EQ(vWrappedFprintf(stdout, "456789abcdef", true), 4);
    }
    EXPECT_TRUE(bSpoolWriteFailed());
    EXPECT_EQ(vWrappedFprintf(stdout, "more", true), 4);
    EXPECT_TRUE(bSpoolWriteFailed());
    vCloseSpoolFile();
    EXPECT_EQ(vltest::readFile(pathA()), "01234567more");
    ASSERT_TRUE(vCreateSpoolFile());
    EXPECT_FALSE(bSpoolWriteFailed());
}

// The writers with spool off go to the given stream, with spool on never to it.
TEST_F(SpoolTest, WritersChooseTheirSinkBySpoolSwitch) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(vCreateSpoolFile());
    EXPECT_EQ(vWrappedFprintf(stream, "to spool\n", true), 9);
    EXPECT_EQ(vWrappedFwrite("x\0y", 1, 3, stream, true), 3);
    EXPECT_EQ(vWrappedFprintf(stream, "to stream\n", false), 1);
    EXPECT_EQ(vWrappedFwrite("a\0b", 1, 3, stream, false), 3);
    EXPECT_EQ(vWrappedFwrite("abcd", 2, 2, stream, false), 2);
    vCloseSpoolFile();
    std::fflush(stream);
    EXPECT_EQ(std::ftell(stream), 10 + 3 + 4);
    std::rewind(stream);
    char buf[32] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, stream), 17u);
    EXPECT_EQ(std::string(buf, 17), std::string("to stream\na\0babcd", 17));
    std::fclose(stream);
    EXPECT_EQ(vltest::readFile(pathA()), std::string("to spool\nx\0y", 12));
}

}  // namespace
