// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_offsets.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vlfilter::PageOffsets;

// Points the spool directory (TMPDIR) at dir for the test's lifetime.
class SpoolDirectory {
public:
    explicit SpoolDirectory(const std::string& dir) {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) old_ = old;
        hadOld_ = old != nullptr;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~SpoolDirectory() {
        if (hadOld_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    SpoolDirectory(const SpoolDirectory&) = delete;
    SpoolDirectory& operator=(const SpoolDirectory&) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

// The process's open descriptors of files in dir (named or not).
int descriptorsInto(const fs::path& dir) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(dir.string() + "/", 0) == 0) ++count;
    }
    return count;
}

// Positions in the order a booklet reads its pages: from both ends towards the middle.
std::vector<size_t> fromBothEnds(size_t count) {
    std::vector<size_t> order;
    for (size_t low = 0, high = count; low < high;) {
        order.push_back(low++);
        if (low < high) order.push_back(--high);
    }
    return order;
}

// Many blocks' worth of offsets, a part block held in memory at the end.
std::vector<int64_t> manyOffsets() {
    std::vector<int64_t> values;
    for (int64_t i = 0; i < 3 * 8192 + 777; ++i) values.push_back(i * 4099 + 17);
    return values;
}

TEST(PageOffsets, KeepsAManyPageIndexInAnUnnamedFileReadInAnyOrder) {
    const fs::path dir = fs::temp_directory_path() / ("page_offsets_test." + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        const SpoolDirectory spool(dir.string());
        const std::vector<int64_t> values = manyOffsets();
        PageOffsets offsets;
        for (int64_t v : values) offsets.push_back(v);
        ASSERT_EQ(offsets.size(), values.size());
        EXPECT_EQ(offsets.back(), values.back());

        // The offsets went to a file of the spool directory that has no name there.
        EXPECT_EQ(descriptorsInto(dir), 1);
        EXPECT_TRUE(fs::is_empty(dir));

        for (size_t i : fromBothEnds(values.size())) ASSERT_EQ(offsets[i], values[i]) << "position " << i;
        EXPECT_EQ(offsets.toVector(), values);

        // A new index lets the old file go.
        offsets = PageOffsets{};
        EXPECT_TRUE(offsets.empty());
        EXPECT_EQ(descriptorsInto(dir), 0);
    }
    fs::remove_all(dir);
}

TEST(PageOffsets, HoldsTheIndexInMemoryWhereNoFileCanBeMade) {
    const SpoolDirectory spool("/nonexistent/page_offsets_test");
    const std::vector<int64_t> values = manyOffsets();
    PageOffsets offsets;
    for (int64_t v : values) offsets.push_back(v);
    for (size_t i : fromBothEnds(values.size())) ASSERT_EQ(offsets[i], values[i]) << "position " << i;
}

}  // namespace
