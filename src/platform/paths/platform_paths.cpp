// SPDX-License-Identifier: Apache-2.0
#include "platform/paths/platform_paths.hpp"

#include <cstdlib>

#ifndef VLQUILL_BUILD_SYSTEM_ROOT
#define VLQUILL_BUILD_SYSTEM_ROOT ""
#endif
// Both empty in the design's layout; absolute directories in the FHS layout.
#ifndef VLQUILL_NATIVE_DATA_DIR
#define VLQUILL_NATIVE_DATA_DIR ""
#endif
#ifndef VLQUILL_NATIVE_HELPER_DIR
#define VLQUILL_NATIVE_HELPER_DIR ""
#endif

namespace vlpaths {

namespace {

// The Linux-native directory to use instead of the design's tree, or empty when the design's
// tree applies (that layout was built, or a system root is in force).
std::string nativeDirectory(std::string_view configured) {
    if (configured.empty() || !systemRoot().empty()) return {};
    return std::string(configured);
}

}  // namespace

std::string systemRoot() {
    const char* env = std::getenv("VLQUILL_SYSTEM_ROOT");
    if (env != nullptr && env[0] != '\0') return env;
    return VLQUILL_BUILD_SYSTEM_ROOT;
}

std::string underSystemRoot(std::string_view absolutePath) {
    std::string root = systemRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + std::string(absolutePath);
}

std::string_view layoutName() {
    return std::string_view(VLQUILL_NATIVE_DATA_DIR).empty() ? "macos" : "fhs";
}

std::string customizationFilePath(std::string_view folderKey) {
    const std::string native = nativeDirectory(VLQUILL_NATIVE_DATA_DIR);
    if (!native.empty()) return native + "/" + std::string(folderKey) + "/FilterCustomize.plist";
    return underSystemRoot("/Library/Printers/VELLORA/" + std::string(folderKey) + "/Plist/FilterCustomize.plist");
}

std::string wakeUpApplicationPath() {
    const std::string native = nativeDirectory(VLQUILL_NATIVE_HELPER_DIR);
    if (!native.empty()) return native + "/540Helper";
    return underSystemRoot("/Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS/540Helper");
}

std::string systemVersionFilePath() {
    return underSystemRoot("/System/Library/CoreServices/SystemVersion.plist");
}

std::string spoolDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] != '\0') return tmp;
    return underSystemRoot("/private/var/spool/cups/tmp");
}

}  // namespace vlpaths
