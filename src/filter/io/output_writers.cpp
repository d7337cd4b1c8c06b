#include "filter/io/output_writers.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filter/core/filter_globals.hpp"

namespace {

// Set when a spool write lost bytes; the job flow reports such a job as not printed.
bool gSpoolWriteFailed = false;

// Writes all bytes to the spool descriptor, going on after partial writes and interruptions.
// Returns the number of bytes written, or -1 when nothing could be written.
ssize_t writeAllToSpool(const void* data, size_t total) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < total) {
        ssize_t n = ::write(giSpoolHandle, p + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            gSpoolWriteFailed = true;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        if (n == 0) {
            gSpoolWriteFailed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

// Spool writes go to the descriptor; stream writes skip stdio's per-call lock, since the filter
// is single-threaded.
ssize_t vWrappedFwrite(const void* data, size_t size, size_t count, FILE* stream, bool spool) {
    if (spool) {
        if (size != 0 && count > SIZE_MAX / size) {
            errno = EOVERFLOW;
            gSpoolWriteFailed = true;
            return -1;
        }
        return writeAllToSpool(data, size * count);
    }
    return static_cast<ssize_t>(fwrite_unlocked(data, size, count, stream));
}

ssize_t vWrappedFprintf(FILE* stream, const char* text, bool spool) {
    const size_t n = std::strlen(text);
    if (spool) return writeAllToSpool(text, n);
    return static_cast<ssize_t>(fwrite_unlocked(text, n, 1, stream));
}

bool bSpoolWriteFailed() {
    return gSpoolWriteFailed;
}

void vClearSpoolWriteFailure() {
    gSpoolWriteFailed = false;
}
