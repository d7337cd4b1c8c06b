#include "platform/paths/platform_paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PlatformPaths, SystemRootMovesEveryAbsolutePath) {
    ::setenv("VLQUILL_SYSTEM_ROOT", "/tmp/r/", 1);
    EXPECT_EQ(vlpaths::customizationFilePath("540"), "/tmp/r/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
    EXPECT_EQ(vlpaths::systemVersionFilePath(), "/tmp/r/System/Library/CoreServices/SystemVersion.plist");
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
    EXPECT_EQ(vlpaths::wakeUpApplicationPath(),
              "/Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS/540Helper");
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
