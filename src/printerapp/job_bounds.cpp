// SPDX-License-Identifier: Apache-2.0
#include "printerapp/job_bounds.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace vlprinterapp {

namespace {

namespace fs = std::filesystem;

// The bounds in force: set once by the system callback, before any request.
struct Enforced {
    JobBounds bounds;
    std::string spoolDir;
};

Enforced& enforced() {
    static Enforced* state = new Enforced;  // never destroyed: connection threads outlive exit
    return *state;
}

// The bytes of document bodies being read now, over every connection: the part of the spool's
// content that a look at the folder may not see yet.
std::atomic<long long> bytesInFlight{0};

// What one thread's document read may still take.
struct DocumentRead {
    bool armed = false;
    long long settled = 0;       // the spool's content when the body began, less other bodies
    long long read = 0;          // bytes it brought
    bool overDocument = false;   // it went beyond the document bound
    bool overSpool = false;      // it would have filled the spool
    std::function<bool()> stop;  // for a streamed document: whether to stop now
};

thread_local DocumentRead current;

// A size from a server option: a whole number of bytes, or with k, M or G after it; -1 when it
// is not.
long long sizeOption(const char* value) {
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    if (errno != 0 || end == value || number <= 0) return -1;
    int shift = 0;
    if (*end == 'k' || *end == 'K') shift = 10;
    if (*end == 'm' || *end == 'M') shift = 20;
    if (*end == 'g' || *end == 'G') shift = 30;
    if (shift != 0) ++end;
    if (*end != '\0' || number > (1LL << (62 - shift))) return -1;
    return number << shift;
}

// The bytes in the spool folder's files (job documents, conversions).
long long spoolUsage(const std::string& folder) {
    long long total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += static_cast<long long>(size);
        }
    }
    return total;
}

// The user a job made from this request would belong to, as PAPPL names it.
std::string requestUser(pappl_client_t* client) {
    const char* user = papplClientGetUsername(client);
    if (user != nullptr && *user != '\0') return user;
    ipp_attribute_t* name = ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    const char* requested = ippGetString(name, 0, nullptr);
    return requested != nullptr ? requested : "guest";
}

struct JobCount {
    std::string user;
    int mine = 0;
    int all = 0;
};

// Answers the client status and message, so that PAPPL makes no job of the request. PAPPL's
// check of job attributes takes ipp-attribute-fidelity=true for "valid", whatever came before,
// so it leaves the request.
bool refuseJob(pappl_client_t* client, ipp_status_t status, const std::string& message) {
    papplClientRespondIPP(client, status, "%s", message.c_str());
    ipp_t* request = papplClientGetRequest(client);
    if (ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_ZERO))
        ippDeleteAttribute(request, fidelity);
    return false;
}

}  // namespace

bool readJobBounds(const std::function<const char*(const char*)>& option, JobBounds& bounds, std::string& error) {
    struct Size {
        const char* name;
        long long* value;
    };
    for (const Size& size :
         {Size{"max-document-size", &bounds.documentBytes}, Size{"max-spool-size", &bounds.spoolBytes}}) {
        const char* value = option(size.name);
        if (value == nullptr) continue;
        *size.value = sizeOption(value);
        if (*size.value < 0) {
            error = std::string(size.name) + " takes a size in bytes (a whole number, or with k, M or G after it).";
            return false;
        }
    }
    struct Count {
        const char* name;
        int* value;
    };
    for (const Count& count :
         {Count{"max-jobs-per-user", &bounds.jobsPerUser}, Count{"max-active-jobs", &bounds.activeJobs}}) {
        const char* value = option(count.name);
        if (value == nullptr) continue;
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(value, &end, 10);
        if (errno != 0 || end == value || *end != '\0' || number <= 0 || number > 100000) {
            error = std::string(count.name) + " takes a whole number from 1 to 100000.";
            return false;
        }
        *count.value = static_cast<int>(number);
    }
    return true;
}

void enforceJobBounds(const JobBounds& bounds, const std::string& spoolDir) {
    enforced().bounds = bounds;
    enforced().spoolDir = spoolDir;
}

bool admitJobRequest(pappl_client_t* client) {
    const ipp_op_t op = ippGetOperation(papplClientGetRequest(client));
    if (op != IPP_OP_PRINT_JOB && op != IPP_OP_CREATE_JOB && op != IPP_OP_PRINT_URI) return true;
    const JobBounds& bounds = enforced().bounds;
    JobCount count;
    count.user = requestUser(client);
    papplSystemIteratePrinters(
        papplClientGetSystem(client),
        [](pappl_printer_t* printer, void* data) {
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t* job, void* counted) {
                    auto& jobs = *static_cast<JobCount*>(counted);
                    ++jobs.all;
                    const char* owner = papplJobGetUsername(job);
                    if (owner != nullptr && jobs.user == owner) ++jobs.mine;
                },
                data, 1, 0);
        },
        &count);
    if (count.mine >= bounds.jobsPerUser)
        return refuseJob(client, IPP_STATUS_ERROR_TOO_MANY_JOBS,
                         "You have " + std::to_string(count.mine) + " jobs waiting or printing, as many as the " +
                             "server takes from one user.");
    if (count.all >= bounds.activeJobs)
        return refuseJob(
            client, IPP_STATUS_ERROR_TOO_MANY_JOBS,
            "The server has " + std::to_string(count.all) + " jobs waiting or printing, as many as it takes.");
    if (spoolUsage(enforced().spoolDir) >= bounds.spoolBytes)
        return refuseJob(client, IPP_STATUS_ERROR_BUSY, "The spool is full; try again later.");
    return true;
}

void copyDocumentWithinBounds(pappl_client_t* client, pappl_job_t* job, void (*copy)(pappl_client_t*, pappl_job_t*)) {
    const JobBounds& bounds = enforced().bounds;
    const long long settled = spoolUsage(enforced().spoolDir) - bytesInFlight.load();
    current = DocumentRead{};
    current.armed = true;
    current.settled = settled;
    if (settled + bytesInFlight.load() >= bounds.spoolBytes) current.overSpool = true;
    copy(client, job);
    const DocumentRead done = std::exchange(current, DocumentRead{});
    bytesInFlight -= done.read;
    if (!done.overDocument && !done.overSpool) return;
    const ipp_status_t status = done.overDocument ? IPP_STATUS_ERROR_REQUEST_ENTITY : IPP_STATUS_ERROR_BUSY;
    const std::string message =
        done.overDocument
            ? "The document is larger than the " + std::to_string(bounds.documentBytes) + " bytes the server takes."
            : std::string("The spool is full; try again later.");
    // PAPPL has answered the failed read as its own fault; the answer says which bound it was.
    ipp_t* response = papplClientRespondIPP(client, status, "%s", message.c_str());
    ippSetStatusCode(response, status);
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Refused: %s", message.c_str());
}

bool mayReadDocument(http_t* http) {
    if (!current.armed) return true;
    if (current.overDocument || current.overSpool) return false;
    const JobBounds& bounds = enforced().bounds;
    // A body of known length that will not fit is refused before its first byte.
    const long long owed = httpIsChunked(http) ? 0 : static_cast<long long>(httpGetRemaining(http));
    if (current.read + owed > bounds.documentBytes) {
        current.overDocument = true;
        return false;
    }
    if (current.settled + bytesInFlight.load() + owed > bounds.spoolBytes) {
        current.overSpool = true;
        return false;
    }
    // Data still owed is waited for in steps, so that a stop comes through while the client is
    // silent; a body that has ended is left to the read to say so.
    const bool owesData =
        httpGetState(http) == HTTP_STATE_POST_RECV && (httpIsChunked(http) || httpGetRemaining(http) > 0);
    if (current.stop && owesData) {
        while (!httpWait(http, 100)) {
            if (current.stop()) return false;
        }
        if (current.stop()) return false;
    }
    return true;
}

void countDocumentRead(ssize_t got) {
    if (!current.armed || got <= 0) return;
    current.read += got;
    bytesInFlight += got;
    const JobBounds& bounds = enforced().bounds;
    if (current.read > bounds.documentBytes) current.overDocument = true;
    // The spool bound counts what every connection is reading now on top of what the folder held.
    else if (current.settled + bytesInFlight.load() > bounds.spoolBytes)
        current.overSpool = true;
}

void watchDocumentReads(std::function<bool()> stop) {
    current.stop = std::move(stop);
}

void endDocumentWatch() {
    current.stop = nullptr;
}

bool sensibleRasterHeader(const cups_page_header2_t& header) {
    // Lines of up to 1 MiB and pages of up to 200,000 lines: 8 m at 600 dpi.
    return header.cupsBytesPerLine > 0 && header.cupsBytesPerLine <= (1U << 20) && header.cupsHeight > 0 &&
           header.cupsHeight <= 200000 && header.cupsWidth > 0 && header.cupsWidth <= 200000;
}

}  // namespace vlprinterapp
