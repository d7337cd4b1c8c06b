// SPDX-License-Identifier: Apache-2.0
#include "printerapp/job_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace vlprinterapp {

namespace {

// How deep removeBeneath follows folders: each level holds a descriptor.
constexpr int kMaxDepth = 64;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The names in the open folder, but "." and "..".
std::vector<std::string> entries(int folder) {
    std::vector<std::string> names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    const Dir dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// Removes what the open folder holds: every entry unlinked where it is, a folder opened without
// following a link and emptied first.
void removeBeneath(int folder, int depth) {
    for (const std::string& name : entries(folder)) {
        if (::unlinkat(folder, name.c_str(), 0) == 0 || depth >= kMaxDepth) continue;
        const cf::UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner) continue;
        removeBeneath(inner.get(), depth + 1);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

JobFolder::JobFolder(const std::string& spoolDir, int jobId) {
    std::string pattern = spoolDir + "/job-" + std::to_string(jobId) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    folder_.reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_) ::rmdir(path_.c_str());
}

JobFolder::~JobFolder() {
    if (!folder_) return;
    removeBeneath(folder_.get(), 0);
    ::rmdir(path_.c_str());
}

bool JobFolder::handTo(uid_t uid, gid_t gid) const {
    if (!folder_ || ::fchown(folder_.get(), uid, gid) != 0) return false;
    // Until now only the server wrote here: what it put here is the job's, for its programs.
    for (const std::string& name : entries(folder_.get())) {
        struct stat st = {};
        if (::fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::fchownat(folder_.get(), name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) return false;
    }
    return true;
}

void JobFolder::readLines(const char* name, const std::function<bool(std::string_view)>& line) const {
    const cf::UniqueFd file(::openat(folder_.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st = {};
    // Not a link, a FIFO, nor a hard link to another file of the server's.
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return;
    std::array<char, kLinePiece> buffer;
    size_t have = 0;        // bytes of the line being read held at the buffer's start
    bool skipping = false;  // the rest of a line too long for the buffer is passed over
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data() + have, buffer.size() - have);
        if (got <= 0) break;
        const std::string_view text(buffer.data(), have + static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
            if (!skipping && !line(text.substr(start, end - start))) return;
            skipping = false;
            start = end + 1;
        }
        have = text.size() - start;
        if (have == buffer.size()) {
            // A line as long as the buffer: its first piece goes on, the rest is passed over.
            if (!skipping && !line(text)) return;
            skipping = true;
            have = 0;
        } else {
            std::memmove(buffer.data(), buffer.data() + start, have);
        }
    }
    if (have > 0 && !skipping) line(std::string_view(buffer.data(), have));
}

void removeFolderTree(const std::string& path) {
    const cf::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return;
    removeBeneath(folder.get(), 0);
    ::rmdir(path.c_str());
}

void removeLeftJobFolders(const std::string& spoolDir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(spoolDir, ec)) {
        if (entry.is_directory(ec) && entry.path().filename().string().rfind("job-", 0) == 0)
            removeFolderTree(entry.path());
    }
}

}  // namespace vlprinterapp
