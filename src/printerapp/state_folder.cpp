// SPDX-License-Identifier: Apache-2.0
#include "printerapp/state_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "printerapp/app_context.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

// Locates the state folder, makes it private and saves the state. A save holds saveMutex
// throughout, so that pruning and writing form one step, and it prunes before it writes.
bool saveAppState(pappl_system_t* system, AppContext& app) {
    const std::lock_guard<std::mutex> lock(app.saveMutex);
    // The printer settings of printers that are gone are forgotten with them.
    std::set<int> printers;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* ids) {
            static_cast<std::set<int>*>(ids)->insert(papplPrinterGetID(printer));
        },
        &printers);
    app.settings.prune([&](int id) { return printers.count(id) != 0; });
    return saveStateWhole(system, app.stateFile);
}

// An empty variable counts as unset, and XDG_STATE_HOME is taken only as an absolute path. Without
// HOME the folder lies under /tmp.
std::string stateDirectory() {
    if (const char* dir = std::getenv("VLQUILL_PRINTERAPP_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (::getuid() == 0) return std::string("/var/lib/") + kAppName;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/" + kAppName;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.local/state/" + kAppName;
}

bool prepareStateDirectory(const std::string& path, std::string& error) {
    std::error_code ec;
    // The error code is not examined: the check below decides, whether the folder was just made or
    // already existed.
    std::filesystem::create_directories(path, ec);
    struct stat st = {};
    // With lstat a symbolic link is refused even when it points to a folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot make the folder " + path;
        return false;
    }
    if (st.st_uid != ::getuid()) {
        error = "the folder " + path + " belongs to another user";
        return false;
    }
    // The mask includes the setuid, setgid and sticky bits, so 0755 and 01700 are both reset to
    // 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        error = "cannot make the folder " + path + " private";
        return false;
    }
    return true;
}

}  // namespace vlprinterapp
