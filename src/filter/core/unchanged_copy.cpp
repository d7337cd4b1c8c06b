// SPDX-License-Identifier: Apache-2.0
#include "filter/core/unchanged_copy.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "filter/io/spool_files.hpp"

namespace vlfilter {

// A truncated copy would print as a finished job: every read and write is checked. The file is
// read through a descriptor of its own, at offsets of its own; the sheets are counted once the
// whole file was copied.
int copySpoolFileUnchanged(const SecondPassJob& pass, OutputSink& out) {
    const cf::UniqueFd file = reopenForReading(pass.spool.a);
    if (!file) {
        pass.report.reportJobError("unable to read spool file.");
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(file.get(), buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            pass.report.reportJobError("unable to read spool file.");
            return 1;
        }
        if (n == 0) break;
        if (!out.write(buffer.data(), 1, static_cast<size_t>(n))) {
            pass.report.reportJobError("unable to write print data.");
            return 1;
        }
        offset += n;
    }
    // The copy prints the sheets the streaming pass counted on their way into the spool file.
    for (int sheet = 0; sheet < pass.job.sheets; ++sheet) out.countSheet();
    return 0;
}

}  // namespace vlfilter
