// The absolute platform paths of the system, optionally moved under a system root
// (the environment variable VLQUILL_SYSTEM_ROOT, else the build-time default).
#pragma once

#include <string>
#include <string_view>

namespace vlpaths {

// The system root in force: $VLQUILL_SYSTEM_ROOT when set and not empty, else the build-time
// setting (empty by default). Read afresh on every call.
std::string systemRoot();

// An absolute platform path with the system root put in front of it.
std::string underSystemRoot(std::string_view absolutePath);

// /Library/Printers/VELLORA/<folderKey>/Plist/FilterCustomize.plist under the system root.
std::string customizationFilePath(std::string_view folderKey);

// The wake-up application's executable under the system root.
std::string wakeUpApplicationPath();

// /System/Library/CoreServices/SystemVersion.plist under the system root.
std::string systemVersionFilePath();

// The spool directory: $TMPDIR when set and not empty, else /private/var/spool/cups/tmp under
// the system root.
std::string spoolDirectory();

}  // namespace vlpaths
