// SPDX-License-Identifier: Apache-2.0
// A job's private folder in the spool: where the job's programs start, their TMPDIR and the only
// place they write, with their messages and the PostScript made from raster pages.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/cf/unique_fd.hpp"

namespace vlprinterapp {

// Made mode 0700 in the spool, the server's until handTo gives it to the account the programs
// run as; removed with its content when the job is done with it, however the job ended. The
// spool stays closed to that account: the programs reach the folder as their current folder,
// never by its path.
class JobFolder {
public:
    JobFolder(const std::string& spoolDir, int jobId);
    ~JobFolder();
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    bool ok() const { return folder_.get() >= 0; }
    // A file's path as the server sees it.
    std::string file(const char* name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // The open folder, for the programs to start in.
    int descriptor() const { return folder_.get(); }
    // The folder as the job's programs name it (their TMPDIR): their current folder. A file the
    // server puts here for them is named to them by seenByPrograms, never by file().
    static constexpr const char* kSeenByPrograms = "/proc/self/cwd";
    static std::string seenByPrograms(const char* name) { return std::string(kSeenByPrograms) + "/" + name; }

    // Gives the folder and the files the server put in it to the account; false when it cannot.
    bool handTo(uid_t uid, gid_t gid) const;
    // The longest line readLines hands on whole; the rest of a longer line is skipped.
    static constexpr size_t kLinePiece = 4096;
    // Hands each line (without its end) of a file the server made in the folder to line, until
    // it returns false, through one fixed buffer: a program's messages may run to megabytes,
    // and a buffer of their size would stay in the server's heap. Nothing when the file is not
    // a regular file of the server's any more (a program replaced it).
    void readLines(const char* name, const std::function<bool(std::string_view)>& line) const;

private:
    std::string path_;
    cf::UniqueFd folder_;
};

// Removes a folder and everything in it, by descriptors, so that links put in it lead nowhere
// else: the folder of a job whose programs ran as another account, say.
void removeFolderTree(const std::string& path);

// Removes the job folders a server that ended without a stop (a crash, SIGKILL) left in the spool.
void removeLeftJobFolders(const std::string& spoolDir);

}  // namespace vlprinterapp
