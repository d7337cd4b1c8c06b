// SPDX-License-Identifier: Apache-2.0
#include "platform/paths/platform_paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const std::string kDesignCustomization = "/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist";
const std::string kDesignHelper =
    "/Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS/540Helper";

// In both layouts a system root puts the design's own tree under it, so fixtures look alike.
TEST(PlatformPaths, SystemRootMovesTheDesignTreeInEveryLayout) {
    ::setenv("VLQUILL_SYSTEM_ROOT", "/tmp/r/", 1);
    EXPECT_EQ(vlpaths::customizationFilePath("540"), "/tmp/r" + kDesignCustomization);
    EXPECT_EQ(vlpaths::wakeUpApplicationPath(), "/tmp/r" + kDesignHelper);
    EXPECT_EQ(vlpaths::systemVersionFilePath(), "/tmp/r/System/Library/CoreServices/SystemVersion.plist");
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
}

// Without a system root the layout chosen at build time applies: the FHS folders of the package,
// or the design's tree at the file system root.
TEST(PlatformPaths, WithoutASystemRootTheBuildLayoutApplies) {
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
    const std::string layout = VLQUILL_TEST_LAYOUT;
    EXPECT_EQ(vlpaths::layoutName(), layout);
    if (layout == "fhs") {
        EXPECT_EQ(vlpaths::customizationFilePath("540"), VLQUILL_TEST_DATA_DIR "/540/FilterCustomize.plist");
        EXPECT_EQ(vlpaths::customizationFilePath("x"), VLQUILL_TEST_DATA_DIR "/x/FilterCustomize.plist");
        EXPECT_EQ(vlpaths::wakeUpApplicationPath(), VLQUILL_TEST_HELPER_DIR "/540Helper");
    } else {
        EXPECT_EQ(vlpaths::customizationFilePath("540"), kDesignCustomization);
        EXPECT_EQ(vlpaths::wakeUpApplicationPath(), kDesignHelper);
    }
    EXPECT_EQ(vlpaths::systemVersionFilePath(), "/System/Library/CoreServices/SystemVersion.plist");
}

TEST(PlatformPaths, SpoolDirectoryIsTheCupsTemporaryDirectory) {
    ::setenv("TMPDIR", "/var/spool/cups/tmp", 1);
    EXPECT_EQ(vlpaths::spoolDirectory(), "/var/spool/cups/tmp");
    ::setenv("TMPDIR", "", 1);
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
    EXPECT_EQ(vlpaths::spoolDirectory(), "/private/var/spool/cups/tmp");
    ::unsetenv("TMPDIR");
}

}  // namespace
