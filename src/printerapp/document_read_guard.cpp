// SPDX-License-Identifier: Apache-2.0
// A client that sends half a document and hangs up must not get half a job printed.
//
// PAPPL 1.3 copies a job's document with httpRead2() until it returns 0 and takes 0 as the end
// of the document. libcups returns 0 as well when the client closes the connection or stops
// sending before the end of the body (Content-Length not reached, or a chunked body without its
// closing chunk), so PAPPL would print the part that came. This program defines httpRead2
// itself: the dynamic linker binds libpappl's calls to it (an executable's definition comes
// first), and it answers -1 where the body ended early, which makes PAPPL abort the job and
// remove its file. Every other answer is libcups' own.
#include <cups/cups.h>
#include <dlfcn.h>

#include <cerrno>

namespace {

using HttpRead2 = ssize_t (*)(http_t*, char*, size_t);

// libcups' own httpRead2, found once.
HttpRead2 libcupsHttpRead2() {
    static const auto real = reinterpret_cast<HttpRead2>(::dlsym(RTLD_NEXT, "httpRead2"));
    return real;
}

}  // namespace

extern "C" ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
    const HttpRead2 real = libcupsHttpRead2();
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const ssize_t got = real(http, buffer, length);
    if (got != 0 || http == nullptr || buffer == nullptr || length == 0) return got;
    // A body that really ended leaves no error and nothing owed; a closed or silent peer leaves
    // EPIPE or ETIMEDOUT, or bytes of its Content-Length still to come.
    const int error = httpError(http);
    if (error != 0 || httpGetRemaining(http) > 0) {
        errno = error != 0 ? error : EPIPE;
        return -1;
    }
    return 0;
}
