// SPDX-License-Identifier: Apache-2.0
// Spool files A and B of a job that needs a second pass: A holds the first pass's whole output,
// B is the booklet passes' intermediate file. Both may hold job-ticket secrets, so neither ever
// has a name on disk for longer than it takes to make it: each is an unnamed file in the spool
// directory (or one whose name is removed right after it was made), private to the user, and
// every reader reaches it through its descriptor. A job that ends in any way, killed included,
// leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cf/unique_fd.hpp"

namespace vlfilter {

// A long run of the job file that stands in a spool file's content instead of a copy of it: the
// content's bytes [at, at + length) are the job file's from offset from. borrowedThrough is the
// length of this piece and all before it, so that the file's own bytes after the piece stand in
// it at (content offset - borrowedThrough).
struct SpoolPiece {
    int64_t at = 0;
    int64_t length = 0;
    int64_t from = 0;
    int64_t borrowedThrough = 0;
};

// One spool file: the name it goes by in messages (empty until the names are made; no file of
// that name is kept) and the read-write descriptor of the file, open until the job ends. Where
// the first pass wrote long runs of a job file as they are, the file holds only the rest, and
// pieces (in content order) say where those runs stand; borrowed is the spool file's own
// descriptor of that job file.
struct SpoolFile {
    std::string name;
    cf::UniqueFd fd;
    std::vector<SpoolPiece> pieces;
    cf::UniqueFd borrowed;
};

// Where the content byte at offset at of a spool file lies: in the descriptor fd (-1 for the
// spool file itself) at offset, with left bytes of the same run from there (-1: up to the end of
// the spool file itself), the run beginning at content offset begin.
struct SpoolPlace {
    int fd = -1;
    int64_t offset = 0;
    int64_t left = -1;
    int64_t begin = 0;
};
SpoolPlace placeInSpoolFile(const SpoolFile& file, int64_t at);
// The size of a spool file's content, given the size of the file itself.
int64_t spoolContentSize(const SpoolFile& file, int64_t ownSize);

struct SpoolFiles {
    SpoolFile a;
    SpoolFile b;
};

// How an unnamed spool file is made: an O_TMPFILE file in the directory where its file system
// has them (else the next way), or a file made under its name and unlinked at once.
enum class UnnamedFileWay { tmpfileFirst, namedThenUnlinked };

// Removes whatever is at path (a file an earlier job left there, or a symbolic link, which is not
// followed) and makes an unnamed file, private to the user, in the directory that path is in:
// with O_TMPFILE, or (namedThenUnlinked, or where the file system has no O_TMPFILE) by creating
// path with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 and unlinking it at once, with the signals
// that end a job held back in between. Where path is taken and cannot be removed, the file is
// made so under path with a random suffix, tried again with a new suffix while that is taken.
// extraFlags are added to O_RDWR|O_CLOEXEC. An empty descriptor on failure, with *error set to
// errno.
cf::UniqueFd openUnnamedFile(const std::string& path, int extraFlags, UnnamedFileWay way, int* error);

// Forms the names of spool files A and B in the spool directory, with the process id.
void vCreateSpoolFileName(SpoolFiles& files);

// Forms the names, removes any file that an earlier job left at path A and makes spool file A
// (every write appended), keeping its descriptor. False when it cannot be made; *why then says
// what failed (the path and the system's reason).
bool createSpoolFileA(SpoolFiles& files, std::string* why = nullptr);

// Makes spool file B as spool file A is made (read and write, no append), keeping its
// descriptor. The names must have been formed. False when it cannot be made; *why then says what
// failed.
bool createSpoolFileB(SpoolFiles& files, std::string* why = nullptr);

// Spool file A is written: its writes went out unbuffered through the descriptor, which stays
// open, since the second pass reaches the file only through it.
void vCloseSpoolFile(SpoolFiles& files);

// A descriptor of its own for reading the spool file from its start (empty when the file has no
// descriptor or it cannot be reopened): a fresh read-only open of the same file where /proc is
// mounted, else a duplicate (whose offset it shares; readers that keep offsets of their own, as
// pread does, need not care).
cf::UniqueFd reopenForReading(const SpoolFile& file);

// Ends both spool files: closes their descriptors (the unnamed files go with the last one) and
// forgets the names.
void vRemoveSpoolFiles(SpoolFiles& files);

}  // namespace vlfilter
