#include "filter/io/spool_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "filter/core/filter_globals.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/io/output_writers.hpp"
#include "platform/paths/platform_paths.hpp"

// Both names live in the spool directory and carry the process id, so concurrent jobs never
// share a spool file.
void vCreateSpoolFileName() {
    const std::string directory = vlpaths::spoolDirectory();
    const std::string pid = std::to_string(static_cast<long long>(::getpid()));
    cpSpoolFileAwithPID = directory + "/pstoMacQuill2SpoolA.tmp." + pid;
    cpSpoolFileBwithPID = directory + "/pstoMacQuill2SpoolB.tmp." + pid;
}

// Spool files may hold job-ticket secrets: the file is made afresh, private to the user, and
// never opened through a symbolic link.
bool vCreateSpoolFile() {
    vCreateSpoolFileName();
    vClearSpoolWriteFailure();
    std::remove(cpSpoolFileAwithPID.c_str());
    giSpoolHandle =
        ::open(cpSpoolFileAwithPID.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (giSpoolHandle < 0) {
        giSpoolHandle = -1;
        vDebugMessage("ERROR: unable to open print file.");
        return false;
    }
    return true;
}

// Forgets the descriptor after closing it, so a late spool write cannot reach a reused one.
void vCloseSpoolFile() {
    if (giSpoolHandle >= 0) ::close(giSpoolHandle);
    giSpoolHandle = -1;
}

void vRemoveSpoolFiles() {
    if (!cpSpoolFileAwithPID.empty()) std::remove(cpSpoolFileAwithPID.c_str());
    if (!cpSpoolFileBwithPID.empty()) std::remove(cpSpoolFileBwithPID.c_str());
    cpSpoolFileAwithPID.clear();
    cpSpoolFileBwithPID.clear();
}
