// Spool files A and B of a job that needs a second pass: A holds the first pass's whole output,
// B is the booklet passes' intermediate file.
#pragma once

#include <string>

#include "platform/cf/unique_fd.hpp"

namespace vlfilter {

// One spool file: its name (empty until the names are made) and, while it is open for writing,
// its descriptor.
struct SpoolFile {
    std::string name;
    cf::UniqueFd fd;
};

struct SpoolFiles {
    SpoolFile a;
    SpoolFile b;
};

// Forms the names of spool files A and B in the spool directory, with the process id.
void vCreateSpoolFileName(SpoolFiles& files);

// Forms the names, removes any file at path A and creates it afresh (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600), keeping its descriptor. False when it cannot be created; *why then says what
// failed (the path and the system's reason).
bool vCreateSpoolFile(SpoolFiles& files, std::string* why = nullptr);

// Removes any file at path B and creates it afresh, as spool file A is made, keeping its
// descriptor (read and write, no append). The names must have been formed. False when it cannot
// be created; *why then says what failed.
bool vCreateSpoolFileB(SpoolFiles& files, std::string* why = nullptr);

// Closes spool file A's descriptor.
void vCloseSpoolFile(SpoolFiles& files);

// Removes spool files A and B when their names are set, then forgets the names.
void vRemoveSpoolFiles(SpoolFiles& files);

}  // namespace vlfilter
