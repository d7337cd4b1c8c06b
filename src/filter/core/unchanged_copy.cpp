// SPDX-License-Identifier: Apache-2.0
#include "filter/core/unchanged_copy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "filter/io/spool_files.hpp"

namespace vlfilter {

// A truncated copy would print as a finished job: every read and write is checked. The file is
// read through a descriptor of its own, at offsets of its own, and through its pieces where it
// has them (a piece that the job file no longer holds whole fails the read); the sheets are
// counted once the whole file was copied.
int copySpoolFileUnchanged(const SecondPassJob& pass, OutputSink& out) {
    const cf::UniqueFd file = reopenForReading(pass.spool.a);
    if (!file) {
        pass.report.reportJobError("unable to read spool file.");
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    int64_t at = 0;
    for (;;) {
        const SpoolPlace place = placeInSpoolFile(pass.spool.a, at);
        const int fd = place.fd < 0 ? file.get() : place.fd;
        size_t want = buffer.size();
        if (place.left >= 0) want = static_cast<size_t>(std::min<int64_t>(place.left, static_cast<int64_t>(want)));
        const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(place.offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n == 0 && place.fd >= 0)) {
            pass.report.reportJobError("unable to read spool file.");
            return 1;
        }
        if (n == 0) break;
        if (!out.write(buffer.data(), 1, static_cast<size_t>(n))) {
            pass.report.reportJobError("unable to write print data.");
            return 1;
        }
        at += n;
    }
    // The copy prints the sheets the streaming pass counted on their way into the spool file.
    for (int sheet = 0; sheet < pass.job.sheets; ++sheet) out.countSheet();
    return 0;
}

}  // namespace vlfilter
