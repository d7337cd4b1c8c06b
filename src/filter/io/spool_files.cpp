#include "filter/io/spool_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/io/debug_message.hpp"
#include "platform/paths/platform_paths.hpp"

namespace vlfilter {

// Both names live in the spool directory and carry the process id, so concurrent jobs never
// share a spool file.
void vCreateSpoolFileName(SpoolFiles& files) {
    const std::string directory = vlpaths::spoolDirectory();
    const std::string pid = std::to_string(static_cast<long long>(::getpid()));
    files.a.name = directory + "/pstoMacQuill2SpoolA.tmp." + pid;
    files.b.name = directory + "/pstoMacQuill2SpoolB.tmp." + pid;
}

// Spool files may hold job-ticket secrets: the file is made afresh, private to the user, and
// never opened through a symbolic link.
bool vCreateSpoolFile(SpoolFiles& files, std::string* why) {
    vCreateSpoolFileName(files);
    std::remove(files.a.name.c_str());
    files.a.fd.reset(::open(files.a.name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!files.a.fd) {
        const int error = errno;
        vDebugMessage("ERROR: unable to open print file.");
        if (why != nullptr) *why = "cannot create spool file " + files.a.name + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool vCreateSpoolFileB(SpoolFiles& files, std::string* why) {
    if (files.b.name.empty()) {
        if (why != nullptr) *why = "no spool file name";
        return false;
    }
    std::remove(files.b.name.c_str());
    files.b.fd.reset(::open(files.b.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!files.b.fd) {
        const int error = errno;
        if (why != nullptr) *why = "cannot create spool file " + files.b.name + ": " + std::strerror(error);
        return false;
    }
    return true;
}

void vCloseSpoolFile(SpoolFiles& files) {
    files.a.fd.reset();
}

void vRemoveSpoolFiles(SpoolFiles& files) {
    for (SpoolFile* file : {&files.a, &files.b}) {
        if (!file->name.empty()) std::remove(file->name.c_str());
        file->name.clear();
    }
}

}  // namespace vlfilter
