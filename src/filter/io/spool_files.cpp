// SPDX-License-Identifier: Apache-2.0
#include "filter/io/spool_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/io/debug_message.hpp"
#include "filter/io/job_end_signals.hpp"
#include "platform/paths/platform_paths.hpp"

namespace vlfilter {

namespace {

// The directory part of path ("." when it has none).
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes one spool file, saying in *why which name failed and why.
bool createSpoolFile(SpoolFile& file, int extraFlags, std::string* why) {
    int error = 0;
    file.fd = openUnnamedFile(file.name, extraFlags, UnnamedFileWay::tmpfileFirst, &error);
    if (file.fd) return true;
    if (why != nullptr) *why = "cannot create spool file " + file.name + ": " + std::strerror(error);
    return false;
}

}  // namespace

// O_EXCL keeps an O_TMPFILE file from ever being linked into the directory. The named way
// holds back the signals that end a job, so that the name is gone whenever such a signal
// takes effect; only SIGKILL in those few instructions could leave it.
cf::UniqueFd openUnnamedFile(const std::string& path, int extraFlags, UnnamedFileWay way, int* error) {
    const int flags = O_RDWR | O_CLOEXEC | extraFlags;
    ::unlink(path.c_str());
    if (way == UnnamedFileWay::tmpfileFirst) {
        cf::UniqueFd fd(::open(directoryOf(path).c_str(), flags | O_TMPFILE | O_EXCL, 0600));
        if (fd) return fd;
    }
    JobEndSignalsHeld held;
    std::string name = path;
    cf::UniqueFd fd(::open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!fd && errno == EEXIST) {
        // The name is taken by something the job may not remove (another user's link in a sticky
        // spool directory): the file is made under the name with a random part, a new one for
        // every try that finds its name taken.
        name = path + ".XXXXXX";
        fd.reset(::mkostemp(name.data(), O_CLOEXEC | extraFlags));
    }
    if (!fd) {
        *error = errno;
        return fd;
    }
    if (::unlink(name.c_str()) != 0) {
        *error = errno;
        fd.reset();
    }
    return fd;
}

// Both names live in the spool directory and carry the process id, so concurrent jobs never
// share a spool file.
void vCreateSpoolFileName(SpoolFiles& files) {
    const std::string directory = vlpaths::spoolDirectory();
    const std::string pid = std::to_string(static_cast<long long>(::getpid()));
    files.a.name = directory + "/pstoMacQuill2SpoolA.tmp." + pid;
    files.b.name = directory + "/pstoMacQuill2SpoolB.tmp." + pid;
}

bool createSpoolFileA(SpoolFiles& files, std::string* why) {
    vCreateSpoolFileName(files);
    if (createSpoolFile(files.a, O_APPEND, why)) return true;
    vDebugMessage("ERROR: unable to open print file.");
    return false;
}

bool createSpoolFileB(SpoolFiles& files, std::string* why) {
    if (files.b.name.empty()) {
        if (why != nullptr) *why = "no spool file name";
        return false;
    }
    return createSpoolFile(files.b, 0, why);
}

void vCloseSpoolFile(SpoolFiles& /*files*/) {}

cf::UniqueFd reopenForReading(const SpoolFile& file) {
    if (!file.fd) return cf::UniqueFd();
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd.get());
    cf::UniqueFd fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fd.reset(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (fd && ::lseek(fd.get(), 0, SEEK_SET) < 0) fd.reset();
    return fd;
}

void vRemoveSpoolFiles(SpoolFiles& files) {
    for (SpoolFile* file : {&files.a, &files.b}) {
        file->fd.reset();
        file->name.clear();
        file->pieces.clear();
        file->borrowed.reset();
    }
}

// The last piece that begins at or before at tells: inside it, the job file; after it, the file's
// own bytes up to the next piece.
SpoolPlace placeInSpoolFile(const SpoolFile& file, int64_t at) {
    const std::vector<SpoolPiece>& pieces = file.pieces;
    const auto next =
        std::upper_bound(pieces.begin(), pieces.end(), at, [](int64_t a, const SpoolPiece& p) { return a < p.at; });
    const int64_t nextAt = next == pieces.end() ? -1 : next->at;
    if (next == pieces.begin()) return SpoolPlace{-1, at, nextAt < 0 ? -1 : nextAt - at, 0};
    const SpoolPiece& piece = *(next - 1);
    if (at < piece.at + piece.length)
        return SpoolPlace{file.borrowed.get(), piece.from + (at - piece.at), piece.at + piece.length - at, piece.at};
    return SpoolPlace{-1, at - piece.borrowedThrough, nextAt < 0 ? -1 : nextAt - at, piece.at + piece.length};
}

int64_t spoolContentSize(const SpoolFile& file, int64_t ownSize) {
    return ownSize + (file.pieces.empty() ? 0 : file.pieces.back().borrowedThrough);
}

}  // namespace vlfilter
