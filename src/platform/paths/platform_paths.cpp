#include "platform/paths/platform_paths.hpp"

#include <cstdlib>

#ifndef VLQUILL_BUILD_SYSTEM_ROOT
#define VLQUILL_BUILD_SYSTEM_ROOT ""
#endif

namespace vlpaths {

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

std::string customizationFilePath(std::string_view folderKey) {
    return underSystemRoot("/Library/Printers/VELLORA/" + std::string(folderKey) + "/Plist/FilterCustomize.plist");
}

std::string wakeUpApplicationPath() {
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
