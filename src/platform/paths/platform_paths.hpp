// SPDX-License-Identifier: Apache-2.0
// The absolute platform paths of the system. A build chooses its layout: the design's own tree
// (/Library/...) or Linux-native locations (FHS: /usr/share/<package>, /usr/lib/<package>).
// A system root (the environment variable VLQUILL_SYSTEM_ROOT, else the build-time default)
// always re-roots the design's tree, so fixtures look the same whichever layout was built.
#pragma once

#include <string>
#include <string_view>

namespace vlpaths {

// The system root in force: $VLQUILL_SYSTEM_ROOT when set and not empty, else the build-time
// setting (empty by default). Read afresh on every call.
std::string systemRoot();

// An absolute platform path with the system root put in front of it.
std::string underSystemRoot(std::string_view absolutePath);

// The name of the layout this build was made with: "fhs" or "macos".
std::string_view layoutName();

// The customization file of a model folder: <data dir>/<folderKey>/FilterCustomize.plist in
// the FHS layout without a system root, else
// /Library/Printers/VELLORA/<folderKey>/Plist/FilterCustomize.plist under the system root.
std::string customizationFilePath(std::string_view folderKey);

// The wake-up application's executable: <helper dir>/540Helper in the FHS layout without a
// system root, else the design's application bundle under the system root.
std::string wakeUpApplicationPath();

// /System/Library/CoreServices/SystemVersion.plist under the system root.
std::string systemVersionFilePath();

// The spool directory: $TMPDIR when set and not empty, else /private/var/spool/cups/tmp under
// the system root.
std::string spoolDirectory();

}  // namespace vlpaths
