// SPDX-License-Identifier: Apache-2.0
// The log file as the Logs page's "Download Log File" link and its script fetch it. PAPPL 1.3.1
// answers every GET of /logfile.txt with 206 Partial Content, a whole file asked for without a
// Range too, and no Content-Range; a range with an end gets one byte less than asked, and an end
// past the file a Content-Length the body never reaches. This answer takes its place: the whole
// log with 200, a range with 206 and its Content-Range, and, as PAPPL's page script expects, the
// whole log with 200 for a range that starts past its end. For administrators only, as PAPPL's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cf/unique_fd.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

namespace {

// Bytes first to last of the log (last inclusive), from a Range field ("bytes=N-" or
// "bytes=N-M"); the whole log when there is none or it cannot be served.
struct ByteRange {
    off_t first = 0;
    off_t last = -1;
    bool partial = false;
};

ByteRange rangeOf(const char* field, off_t size) {
    ByteRange whole{0, size - 1, false};
    if (field == nullptr || std::strncmp(field, "bytes=", 6) != 0) return whole;
    char* end = nullptr;
    errno = 0;
    const long long first = std::strtoll(field + 6, &end, 10);
    if (errno != 0 || end == field + 6 || *end != '-' || first < 0 || first > size) return whole;
    long long last = size - 1;
    if (end[1] != '\0') {
        char* stop = nullptr;
        const long long asked = std::strtoll(end + 1, &stop, 10);
        if (errno != 0 || *stop != '\0' || asked < first) return whole;
        if (asked < last) last = asked;
    }
    return {static_cast<off_t>(first), static_cast<off_t>(last), true};
}

bool logFile(pappl_client_t* client, void* data) {
    const auto* path = static_cast<const std::string*>(data);
    if (!papplClientHTMLAuthorize(client)) return true;
    http_t* http = papplClientGetHTTP(client);
    if (papplClientGetMethod(client) != HTTP_STATE_GET) {
        papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
        return true;
    }
    const cf::UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st = {};
    if (!file || ::fstat(file.get(), &st) != 0) {
        papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
        return true;
    }
    const ByteRange range = rangeOf(httpGetField(http, HTTP_FIELD_RANGE), st.st_size);
    const off_t length = range.last >= range.first ? range.last - range.first + 1 : 0;
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_SERVER, papplSystemGetServerHeader(papplClientGetSystem(client)));
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "text/plain");
    if (range.partial && length > 0) {
        const std::string contentRange = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                         "/" + std::to_string(st.st_size);
        httpSetField(http, HTTP_FIELD_CONTENT_RANGE, contentRange.c_str());
    }
    httpSetLength(http, static_cast<size_t>(length));
    if (httpWriteResponse(http, range.partial ? HTTP_STATUS_PARTIAL_CONTENT : HTTP_STATUS_OK) < 0) return true;
    char buffer[8192];
    off_t at = range.first;
    off_t left = length;
    while (left > 0) {
        const size_t want = std::min(static_cast<size_t>(left), sizeof(buffer));
        const ssize_t got = ::pread(file.get(), buffer, want, at);
        if (got <= 0 || httpWrite2(http, buffer, static_cast<size_t>(got)) < 0) break;
        at += got;
        left -= got;
    }
    httpWrite2(http, "", 0);
    return true;
}

}  // namespace

void serveLogFile(pappl_system_t* system, const std::string& path) {
    static std::string served;
    if (path.empty() || path == "-" || path == "syslog") return;
    served = path;
    papplSystemAddResourceCallback(system, "/logfile.txt", "text/plain", logFile, &served);
}

}  // namespace vlprinterapp
