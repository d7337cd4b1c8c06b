// SPDX-License-Identifier: Apache-2.0
// A library, preloaded into VLQuillPrinterApp by a test, that defines httpRead2 ahead of libcups:
// the program's own httpRead2 then no longer reaches libcups' definition, and must refuse to
// start. Passes every call on to the next definition.
#include <cups/cups.h>
#include <dlfcn.h>

extern "C" ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
    using Read = ssize_t (*)(http_t*, char*, size_t);
    static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "httpRead2"));
    return next != nullptr ? next(http, buffer, length) : -1;
}
