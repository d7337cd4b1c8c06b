// SPDX-License-Identifier: Apache-2.0
// The mends of PAPPL 1.3.1 that take the place of a library function (see pappl_mends.hpp for
// the whole list): this program defines functions that libpappl calls, and the dynamic linker
// binds libpappl's calls to these definitions, since an executable's come first. Each passes
// everything else on unchanged to the library's own function. Built into the program only,
// never into a test that links the server's library.
//
// - httpRead2: a body cut short is not taken for a whole document. PAPPL copies a job's
//   document with httpRead2() until it returns 0 and takes 0 as the end of the document;
//   libcups returns 0 as well when the client closes the connection or stops sending before the
//   end of the body (Content-Length not reached, or a chunked body without its closing chunk).
//   httpRead2 here answers -1 where the body ended early, which makes PAPPL abort the job and
//   remove its file. In the server, it also gives each connection a time limit: PAPPL's are
//   blocking without one, so a client that stopped sending but kept its connection held its
//   job incoming for ever.
// - pthread_create: a job is not printed twice at once. PAPPL starts a pending job on a new
//   thread, and the job only leaves the pending state once that thread runs; a second look for
//   work in between (another job arriving, another ending) starts the same job again on a second
//   thread, which prints it again and closes the device under the first (a crash).
//   pthread_create here starts no second thread for a libpappl thread function and argument
//   whose thread still runs; the second one it is asked for returns at once, doing nothing. (A
//   thread that is just ending is waited for a moment: its argument may have been freed and
//   handed out again, as a client's is when its connection ends and another begins.)
// - pthread_create: two jobs of one printer do not print at once, and jobs print in the order
//   they came. PAPPL asks whether its printer is busy before it takes the printer's lock, so a
//   look for work that began before a job started can start the next job beside it, and the
//   first job to end closes the device that both write to; and it starts the newest pending job
//   first (its active jobs are sorted by falling job number). A job's thread here waits until no
//   other job of its printer runs, then starts the oldest pending job of its printer, if there is
//   one and its printer is not stopped (else nothing: PAPPL looks for work again when a job ends
//   or its printer resumes).
// - ippCopyAttribute: answers sent at the same time do not share a collection. libcups copies
//   an attribute whose values are collections by sharing the collections, and writing a
//   collection keeps its place in the collection itself; PAPPL copies the printer's collections
//   (its finishing-col-database, the cover defaults) into every Get-Printer-Attributes answer, so
//   two answers written at once could cut each other's collections short, and the client waited
//   for bytes its Content-Length promised until the connection timed out (30 s).
//   ippCopyAttribute here gives each copy collections of its own; libcups' ippCopyAttributes and
//   libpappl call it through the same binding.
// - _papplLogAttributes: a secure print PIN must not reach the log. At log level debug PAPPL
//   logs every attribute of each request (_papplLogAttributes) as soon as it is read, before any
//   callback of the program can take the PIN out; job-password, vellora-secure-pin and a token
//   are logged here as "(not logged)" instead, from a copy of the request, the request itself
//   unchanged.
// - _papplMainloopAddOptions: the submit subcommand must not print in the open a job given a
//   PIN. PAPPL's submit sends only the options that job-creation-attributes-supported lists, a
//   list PAPPL makes itself and that holds neither job-password nor the vendor PIN, so
//   "-o job-password=1234" and "-o vellora-secure-pin=1234" were dropped and the job printed
//   without its hold; here the submit's Print-Job gets them (job-password as the standard
//   octetString operation attribute, with its job-password-encryption), for the server to check
//   and keep.
// - papplJobGetName, papplJobGetUsername: other users' job names must not be shown to every visitor of the web
// interface. PAPPL's job
//   lists (on the public home and printer pages too) print every job's name and owner; they ask
//   papplJobGetName and papplJobGetUsername for them, the only calls libpappl makes to either.
//   Called from libpappl, these answer "(private)" unless the connection's client was found to
//   be an administrator (the access policy notes it on the connection's thread).
// - papplClientIsValidForm: a printer's home page must not pause it for anyone. PAPPL 1.3.1 runs that page's actions
//   (pause, resume, hold and release new jobs, identify, test page) without asking who sends
//   them, and the form's session token is on the public page. papplClientIsValidForm, which every
//   form of PAPPL's web interface asks, here also asks that the client be an administrator (the
//   other forms' pages ask that already), so that such a form from anyone else is refused as
//   an invalid submission.
// - papplSystemHashPassword: the Security page's access password must be changeable. A stored hash is "NONCE~HEX";
//   papplSystemHashPassword, given it as the salt, looks for the nonce's end at a ':' and so takes
//   the whole hash for the nonce: no old password ever matches (and PAPPL's own login form, which
//   compares only the length of the stored hash, takes any password). Given such a salt, the
//   hash here is made with the nonce before the '~'.
// - _papplJobCopyAttributesNoLock: nor must IPP answers show other users' job names: PAPPL copies every job attribute
// into Get-Jobs and
//   Get-Job-Attributes answers for any client. Its copy of one job's attributes here leaves out
//   the private ones (access_policy.hpp) unless the client owns the job or administers.
// - ippAddIntegers: print-quality-supported lists the one quality the model has.
// - ippNewResponse, _papplJobValidateDocumentAttributes, _papplJobCopyDocumentData,
//   _papplClientFlushDocumentData,
//   cupsRasterReadHeader2, papplDeviceAddScheme2, papplLogJob: each says above it what it mends.
//
// Every function defined here is also listed in binding_check.cpp, which checks at start that
// it is bound as it must be.
#include <cups/cups.h>
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printerapp/access_policy.hpp"
#include "printerapp/app_system.hpp"
#include "printerapp/device_discovery.hpp"
#include "printerapp/job_bounds.hpp"
#include "printerapp/log_repeats.hpp"
#include "printerapp/log_text.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/quality_checks.hpp"
#include "printerapp/request_checks.hpp"

namespace {

using HttpRead2 = ssize_t (*)(http_t*, char*, size_t);
using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using ThreadStart = void* (*)(void*);
using IppCopyAttribute = ipp_attribute_t* (*)(ipp_t*, ipp_attribute_t*, int);
using LogAttributes = void (*)(pappl_client_t*, const char*, ipp_t*, bool);
using AddOptions = void (*)(ipp_t*, int, cups_option_t*, ipp_t*);
using JobText = const char* (*)(pappl_job_t*);
using CopyJobAttributes = void (*)(pappl_job_t*, pappl_client_t*, cups_array_t*);
using IsValidForm = bool (*)(pappl_client_t*, int, cups_option_t*);
using HashPassword = char* (*)(pappl_system_t*, const char*, const char*, char*, size_t);

// The library's own definition of a function this program also defines.
template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether code at address belongs to libpappl.
bool inPappl(const void* address) {
    static const void* const papplBase = [] {
        Dl_info info{};
        return ::dladdr(::dlsym(RTLD_DEFAULT, "papplSystemRun"), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return papplBase != nullptr && ::dladdr(address, &info) != 0 && info.dli_fbase == papplBase;
}

// How long a second start of a running thread waits for that thread to end before it is taken
// for a real second start. A thread that has returned ends within microseconds; a job's thread
// runs as long as its job.
constexpr auto kEndingThreadWait = std::chrono::milliseconds(50);

// How long a client of the server may send nothing in the middle of a request body: as long as
// PAPPL waits for the next request on an idle connection.
constexpr double kSilentClientSeconds = 30.0;

// The libpappl threads that run now, by thread function and argument.
struct RunningThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<std::pair<ThreadStart, void*>> running;
};

RunningThreads& runningThreads() {
    static RunningThreads* threads = new RunningThreads;  // never destroyed: threads outlive exit
    return *threads;
}

struct TrackedStart {
    ThreadStart start;
    void* arg;
    // For a job's thread: its printer and job number (0 for other threads).
    int printerId = 0;
    int jobId = 0;
};

// The jobs' threads of every printer: which printers have a job running, and the job numbers
// waiting for their turn.
struct PrinterTurns {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> busy;
    std::map<int, std::set<int>> waiting;
};

PrinterTurns& printerTurns() {
    static PrinterTurns* turns = new PrinterTurns;  // never destroyed: threads outlive exit
    return *turns;
}

// The lowest job number among a printer's pending jobs (0 when none is pending).
void noteOldestPending(pappl_job_t* job, void* data) {
    int& oldest = *static_cast<int*>(data);
    const int id = papplJobGetID(job);
    if (papplJobGetState(job) == IPP_JSTATE_PENDING && (oldest == 0 || id < oldest)) oldest = id;
}

// Runs a job's thread in its printer's turn: the printer's oldest pending job then, if there is
// one and the printer is not stopped (PAPPL hands the thread its newest pending job), and so on
// while jobs are pending. PAPPL's own look for the next job, made as a job ends, runs on this
// very thread and so is refused as a second start: the thread must go on itself.
void* runJobInTurn(const TrackedStart& tracked) {
    PrinterTurns& turns = printerTurns();
    void* result = nullptr;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(turns.mutex);
            std::set<int>& waiting = turns.waiting[tracked.printerId];
            waiting.insert(tracked.jobId);
            turns.changed.wait(
                lock, [&] { return turns.busy.count(tracked.printerId) == 0 && *waiting.begin() == tracked.jobId; });
            waiting.erase(tracked.jobId);
            turns.busy.insert(tracked.printerId);
        }
        pappl_system_t* system = vlprinterapp::runningSystem();
        pappl_printer_t* printer =
            system != nullptr ? papplSystemFindPrinter(system, nullptr, tracked.printerId, nullptr) : nullptr;
        int oldest = 0;
        if (printer != nullptr && papplPrinterGetState(printer) != IPP_PSTATE_STOPPED)
            papplPrinterIterateActiveJobs(printer, noteOldestPending, &oldest, 1, 0);
        pappl_job_t* job = oldest != 0 ? papplPrinterFindJob(printer, oldest) : nullptr;
        if (job != nullptr) {
            const vlprinterapp::PrintingJobRecord printing(tracked.printerId, oldest);
            result = tracked.start(job);
        }
        {
            const std::lock_guard<std::mutex> lock(turns.mutex);
            turns.busy.erase(tracked.printerId);
        }
        turns.changed.notify_all();
        if (job == nullptr) return result;
    }
}

// Runs a libpappl thread and strikes it from the running ones when it ends.
void* runTracked(void* data) {
    const TrackedStart tracked = *static_cast<TrackedStart*>(data);
    delete static_cast<TrackedStart*>(data);
    void* result = tracked.jobId != 0 ? runJobInTurn(tracked) : tracked.start(tracked.arg);
    RunningThreads& threads = runningThreads();
    {
        const std::lock_guard<std::mutex> lock(threads.mutex);
        threads.running.erase({tracked.start, tracked.arg});
    }
    threads.ended.notify_all();
    return result;
}

void* doNothing(void* /*arg*/) {
    return nullptr;
}

// The attributes whose values are secrets: a log shows their names only.
bool isSecret(const char* name) {
    for (const char* secret : {"job-password", "vellora-secure-pin", "vellora-secure-token", "document-password"})
        if (name != nullptr && std::strcmp(name, secret) == 0) return true;
    return false;
}

bool holdsSecret(ipp_t* ipp) {
    for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr != nullptr; attr = ippNextAttribute(ipp))
        if (isSecret(ippGetName(attr))) return true;
    return false;
}

// A copy of the message for the log: its header and attributes in their order and groups, the
// secrets' values replaced.
ipp_t* maskedCopy(ipp_t* ipp) {
    ipp_t* copy = ippNew();
    int minor = 0;
    const int major = ippGetVersion(ipp, &minor);
    ippSetVersion(copy, major, minor);
    ippSetRequestId(copy, ippGetRequestId(ipp));
    ippSetOperation(copy, ippGetOperation(ipp));
    for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr != nullptr; attr = ippNextAttribute(ipp)) {
        const char* name = ippGetName(attr);
        if (name == nullptr)
            ippAddSeparator(copy);
        else if (isSecret(name))
            ippAddString(copy, ippGetGroupTag(attr), IPP_TAG_TEXT, name, nullptr, "(not logged)");
        else
            ippCopyAttribute(copy, attr, 0);
    }
    return copy;
}

}  // namespace

extern "C" void _papplLogAttributes(pappl_client_t* client, const char* title, ipp_t* ipp, bool isResponse) {
    static const LogAttributes real = nextDefinition<LogAttributes>("_papplLogAttributes");
    if (real == nullptr || client == nullptr || ipp == nullptr) return;
    if (papplSystemGetLogLevel(papplClientGetSystem(client)) > PAPPL_LOGLEVEL_DEBUG || !holdsSecret(ipp)) {
        real(client, title, ipp, isResponse);
        return;
    }
    ipp_t* masked = maskedCopy(ipp);
    // A response's status code shares its field with a request's operation.
    if (isResponse) ippSetStatusCode(masked, ippGetStatusCode(ipp));
    real(client, title, masked, isResponse);
    ippDelete(masked);
}

extern "C" void _papplMainloopAddOptions(ipp_t* request, int numOptions, cups_option_t* options, ipp_t* supported) {
    static const AddOptions real = nextDefinition<AddOptions>("_papplMainloopAddOptions");
    if (real == nullptr) return;
    const bool printJob = ippGetOperation(request) == IPP_OP_PRINT_JOB;
    // Operation attributes go before the job attributes the library adds.
    if (const char* password = cupsGetOption("job-password", numOptions, options); printJob && password != nullptr) {
        ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", password,
                          static_cast<int>(std::strlen(password)));
        const char* encryption = cupsGetOption("job-password-encryption", numOptions, options);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr,
                     encryption != nullptr ? encryption : "none");
    }
    real(request, numOptions, options, supported);
    if (const char* pin = cupsGetOption("vellora-secure-pin", numOptions, options); printJob && pin != nullptr)
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "vellora-secure-pin", nullptr, pin);
}

extern "C" ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
    static const HttpRead2 real = nextDefinition<HttpRead2>("httpRead2");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    // A document body read beyond the server's bounds, or one whose job was canceled while it
    // streamed, ends here (job_bounds.hpp).
    if (!vlprinterapp::mayReadDocument(http)) {
        errno = EFBIG;
        return -1;
    }
    // The server's connections are blocking, with no time limit: a client that stops sending
    // would hold its job incoming for ever. With one, libcups returns 0 once the client sent
    // nothing for that long, and the check below aborts the job.
    if (http != nullptr && vlprinterapp::runningSystem() != nullptr)
        httpSetTimeout(http, kSilentClientSeconds, nullptr, nullptr);
    const ssize_t got = real(http, buffer, length);
    vlprinterapp::countDocumentRead(got);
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

// The Security page's group selects are written "<select name"admin_group">" (and
// "print_group"), without the '=', so a browser sends neither and the form changes no group.
// PAPPL writes the page's text through httpWrite2; a piece of it from libpappl that has the
// broken select has the '=' put in. (Not mended in PAPPL 1.3.x; later releases not checked.)
extern "C" ssize_t httpWrite2(http_t* http, const char* buffer, size_t length) {
    using HttpWrite2 = ssize_t (*)(http_t*, const char*, size_t);
    static const HttpWrite2 real = nextDefinition<HttpWrite2>("httpWrite2");
    if (real == nullptr) return -1;
    constexpr std::string_view kBroken = "<select name\"";
    const std::string_view text = buffer != nullptr ? std::string_view(buffer, length) : std::string_view();
    const size_t at = text.find(kBroken);
    // The search first: most writes are not text of a page, and the caller's check costs more.
    if (at == std::string_view::npos || !inPappl(__builtin_return_address(0))) return real(http, buffer, length);
    std::string mended(text);
    for (size_t from = at; from != std::string::npos; from = mended.find(kBroken, from + kBroken.size() + 1))
        mended.insert(from + kBroken.size() - 1, "=");
    const ssize_t written = real(http, mended.data(), mended.size());
    return written == static_cast<ssize_t>(mended.size()) ? static_cast<ssize_t>(length) : written;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, ThreadStart start, void* arg) {
    static const PthreadCreate real = nextDefinition<PthreadCreate>("pthread_create");
    if (real == nullptr) return ENOSYS;
    if (!inPappl(__builtin_return_address(0))) return real(thread, attr, start, arg);
    RunningThreads& threads = runningThreads();
    {
        std::unique_lock<std::mutex> lock(threads.mutex);
        const std::pair<ThreadStart, void*> key{start, arg};
        if (!threads.ended.wait_for(lock, kEndingThreadWait, [&] { return threads.running.count(key) == 0; }))
            return real(thread, attr, doNothing, nullptr);
        threads.running.insert(key);
    }
    auto* tracked = new TrackedStart{start, arg};
    // libpappl starts a job's thread with default attributes and the job as the argument; its
    // other such threads take the system. The job is pending and its printer locked meanwhile.
    pappl_system_t* system = vlprinterapp::runningSystem();
    if (attr == nullptr && system != nullptr && arg != system && vlprinterapp::papplThreadsWithDefaultsAreJobs()) {
        auto* job = static_cast<pappl_job_t*>(arg);
        tracked->printerId = papplPrinterGetID(papplJobGetPrinter(job));
        tracked->jobId = papplJobGetID(job);
    }
    const int created = real(thread, attr, runTracked, tracked);
    if (created != 0) {
        delete tracked;
        const std::lock_guard<std::mutex> lock(threads.mutex);
        threads.running.erase({start, arg});
    }
    return created;
}

extern "C" ipp_attribute_t* ippCopyAttribute(ipp_t* dst, ipp_attribute_t* srcattr, int quickcopy) {
    static const IppCopyAttribute real = nextDefinition<IppCopyAttribute>("ippCopyAttribute");
    if (real == nullptr) return nullptr;
    ipp_attribute_t* copied = real(dst, srcattr, quickcopy);
    if (copied == nullptr || ippGetValueTag(copied) != IPP_TAG_BEGIN_COLLECTION) return copied;
    for (int i = 0; i < ippGetCount(copied); ++i) {
        // The members are copied with this function too, so nested collections are new as well.
        ipp_t* own = ippNew();
        ippCopyAttributes(own, ippGetCollection(copied, i), 0, nullptr, nullptr);
        ippSetCollection(dst, &copied, i, own);
        ippDelete(own);
    }
    return copied;
}

// A printer must not offer print qualities it does not have. PAPPL 1.3.1 gives every printer
// print-quality-supported draft, normal and high (a fixed list in printer.c, whatever the driver
// does), though the model prints one way: its PPD has no quality or resolution option, and the
// driver's one resolution is the PPD's. Asked by libpappl for that list, this adds the
// driver's quality alone, normal. (Not mended in PAPPL 1.3.x; later releases not checked.)
//
// The printer attributes PAPPL makes itself from fixed tables get the values the program adds
// (addToPrinterLists): finishings-supported and finishing-template-supported, which PAPPL makes
// from its punch, staple and trim bits alone, and job-creation-attributes-supported, which
// leaves out attributes its jobs take. Only libpappl's calls, for the printer group; a value
// already there is not added again. (Not mended in PAPPL 1.3.x.)
extern "C" ipp_attribute_t* ippAddIntegers(ipp_t* ipp, ipp_tag_t group, ipp_tag_t valueTag, const char* name,
                                           int numValues, const int* values) {
    using IppAddIntegers = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const int*);
    static const IppAddIntegers real = nextDefinition<IppAddIntegers>("ippAddIntegers");
    if (real == nullptr) return nullptr;
    static const int kNormal[] = {IPP_QUALITY_NORMAL};
    if (name != nullptr && std::strcmp(name, "print-quality-supported") == 0 && inPappl(__builtin_return_address(0)))
        return real(ipp, group, valueTag, name, 1, kNormal);
    if (group != IPP_TAG_PRINTER || valueTag != IPP_TAG_ENUM || name == nullptr || values == nullptr || numValues < 1 ||
        std::strcmp(name, "finishings-supported") != 0 || !inPappl(__builtin_return_address(0)))
        return real(ipp, group, valueTag, name, numValues, values);
    std::vector<int> all(values, values + numValues);
    for (int value : vlprinterapp::printerListAdditions().finishings)
        if (std::find(all.begin(), all.end(), value) == all.end()) all.push_back(value);
    return real(ipp, group, valueTag, name, static_cast<int>(all.size()), all.data());
}

extern "C" ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t valueTag, const char* name,
                                          int numValues, const char* language, const char* const* values) {
    using IppAddStrings =
        ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const char*, const char* const*);
    static const IppAddStrings real = nextDefinition<IppAddStrings>("ippAddStrings");
    if (real == nullptr) return nullptr;
    const std::vector<std::string>* added = nullptr;
    if (group == IPP_TAG_PRINTER && name != nullptr && values != nullptr && numValues > 0) {
        if (std::strcmp(name, "finishing-template-supported") == 0)
            added = &vlprinterapp::printerListAdditions().templates;
        else if (std::strcmp(name, "job-creation-attributes-supported") == 0)
            added = &vlprinterapp::printerListAdditions().jobCreationAttributes;
    }
    if (added == nullptr || added->empty() || !inPappl(__builtin_return_address(0)))
        return real(ipp, group, valueTag, name, numValues, language, values);
    std::vector<const char*> all(values, values + numValues);
    for (const std::string& value : *added)
        if (std::none_of(all.begin(), all.end(), [&](const char* v) { return v != nullptr && value == v; }))
            all.push_back(value.c_str());
    // The added values live as long as the program, but PAPPL's constant-string marking is not
    // carried over: libcups copies every value.
    const auto copied = static_cast<ipp_tag_t>(static_cast<int>(valueTag) & ~static_cast<int>(IPP_TAG_CUPS_CONST));
    return real(ipp, group, copied, name, static_cast<int>(all.size()), language, all.data());
}

// Requests must not reach PAPPL with collections it cannot read. PAPPL 1.3.1 reads the members of
// media-col, media-col-default and media-col-ready without checking their syntax (a media-size
// keyword ends the server) and writes media-col-ready values past its array. PAPPL makes the
// answer to every request with ippNewResponse before it looks at the request, and acts on
// nothing once that answer holds an error: a request with a malformed collection is answered
// client-error-attributes-or-values-not-supported and makes no job, no file and no change.
// (Not mended in PAPPL 1.3.x.) So is a job request that asks for a print quality the printer
// does not have: PAPPL takes draft, normal and high from every job, whatever it lists
// (quality_checks.hpp).
extern "C" ipp_t* ippNewResponse(ipp_t* request) {
    using IppNewResponse = ipp_t* (*)(ipp_t*);
    static const IppNewResponse real = nextDefinition<IppNewResponse>("ippNewResponse");
    if (real == nullptr) return nullptr;
    ipp_t* response = real(request);
    // Page overrides, which PAPPL keeps on the job without reading them, are checked in the same
    // place against what the printer can do per page, so that one it cannot do is refused; and
    // the print quality (quality_checks.hpp).
    if (response != nullptr && inPappl(__builtin_return_address(0)) &&
        vlprinterapp::acceptCollections(request, response) &&
        vlprinterapp::acceptOverrides(vlprinterapp::runningSystem(), request, response))
        vlprinterapp::acceptPrintQuality(request, response);
    return response;
}

// Bounds on client work (job_bounds.hpp), where PAPPL 1.3.1 has none: its check of a job
// request's document attributes also admits the job against the per-user and server job counts,
// and its copy of a document's body runs under the size bounds. Both functions are libpappl's
// own, called through its procedure linkage table.
extern "C" bool _papplJobValidateDocumentAttributes(pappl_client_t* client) {
    using Validate = bool (*)(pappl_client_t*);
    static const Validate real = nextDefinition<Validate>("_papplJobValidateDocumentAttributes");
    return real != nullptr && real(client) && vlprinterapp::admitJobRequest(client);
}

namespace {
// This thread copies a document's body, and whether it holds the state save's lock (taken when
// the copy gives up, see _papplClientFlushDocumentData).
thread_local bool copyingDocument = false;
thread_local bool holdsSaveOrder = false;
}  // namespace

extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
    using Copy = void (*)(pappl_client_t*, pappl_job_t*);
    static const Copy real = nextDefinition<Copy>("_papplJobCopyDocumentData");
    copyingDocument = true;
    if (real != nullptr) vlprinterapp::copyDocumentWithinBounds(client, job, real);
    copyingDocument = false;
    if (holdsSaveOrder) {
        holdsSaveOrder = false;
        vlprinterapp::stateSaveOrder().unlock();
    }
}

// An aborted upload and a state save must not meet (pappl_mends.hpp): PAPPL's abort of a
// document copy flushes what the client still sends, then takes the printer's lock and the
// system's. Once the flush is done, the abort takes the save's lock first; the copy above gives
// it back when it returns.
extern "C" void _papplClientFlushDocumentData(pappl_client_t* client) {
    using Flush = void (*)(pappl_client_t*);
    static const Flush real = nextDefinition<Flush>("_papplClientFlushDocumentData");
    if (real != nullptr) real(client);
    if (copyingDocument && !holdsSaveOrder) {
        vlprinterapp::stateSaveOrder().lock();
        holdsSaveOrder = true;
    }
}

// A raster page header from a client must describe a page PAPPL can loop over. PAPPL 1.3.1
// allocates cupsBytesPerLine for a line and, when the data ends early, still reads cupsHeight
// lines one by one: a header of 4 billion lines keeps the server busy long after the client
// left. Such a header reads as the end of the stream. (Not mended in PAPPL 1.3.x.)
extern "C" unsigned cupsRasterReadHeader2(cups_raster_t* raster, cups_page_header2_t* header) {
    using ReadHeader = unsigned (*)(cups_raster_t*, cups_page_header2_t*);
    static const ReadHeader real = nextDefinition<ReadHeader>("cupsRasterReadHeader2");
    if (real == nullptr || real(raster, header) == 0) return 0;
    return vlprinterapp::sensibleRasterHeader(*header) ? 1 : 0;
}

// DNS-SD discovery must not end the process when Avahi does not run: PAPPL 1.3.1 browses with a
// null Avahi client then (an assertion in libavahi-client). The dnssd scheme's list and open
// callbacks are guarded as PAPPL registers them (device_discovery.hpp). (Not mended in PAPPL
// 1.3.x.) Nor may a job that sends nothing leave a file: the file scheme makes its file with the
// first byte written (file_device.cpp). (Still so in v1.4.11.)
extern "C" void papplDeviceAddScheme2(const char* scheme, pappl_devtype_t dtype, pappl_devlist_cb_t list_cb,
                                      pappl_devopen_cb_t open_cb, pappl_devclose_cb_t close_cb,
                                      pappl_devread_cb_t read_cb, pappl_devwrite_cb_t write_cb,
                                      pappl_devstatus_cb_t status_cb, pappl_devsupplies_cb_t supplies_cb,
                                      pappl_devid_cb_t id_cb) {
    using AddScheme = void (*)(const char*, pappl_devtype_t, pappl_devlist_cb_t, pappl_devopen_cb_t,
                               pappl_devclose_cb_t, pappl_devread_cb_t, pappl_devwrite_cb_t, pappl_devstatus_cb_t,
                               pappl_devsupplies_cb_t, pappl_devid_cb_t);
    static const AddScheme real = nextDefinition<AddScheme>("papplDeviceAddScheme2");
    if (real == nullptr) return;
    vlprinterapp::guardDeviceScheme(scheme, list_cb, open_cb);
    vlprinterapp::deferFileCreation(scheme, open_cb, close_cb, write_cb);
    real(scheme, dtype, list_cb, open_cb, close_cb, read_cb, write_cb, status_cb, supplies_cb, id_cb);
}

// A job's log line must not repeat without end: PAPPL 1.3.1's PNG filter logs "PNG: Read Error"
// in a loop on a cut-off image (this server no longer uses it, but any loop of PAPPL's that
// logs is bounded the same way). The same line in a row on one thread is written
// vlprinterapp::kMaxRepeats times and a note, then dropped (log_repeats.hpp). Its quotes are
// made typographic, so that PAPPL's log shows no backslash before them (log_text.hpp).
extern "C" void papplLogJob(pappl_job_t* job, pappl_loglevel_t level, const char* message, ...) {
    using LogJob = void (*)(pappl_job_t*, pappl_loglevel_t, const char*, ...);
    static const LogJob real = nextDefinition<LogJob>("papplLogJob");
    if (real == nullptr || message == nullptr) return;
    char line[2048];
    va_list args;
    va_start(args, message);
    std::vsnprintf(line, sizeof(line), message, args);
    va_end(args);
    switch (vlprinterapp::nextLogLine(line)) {
        case vlprinterapp::LogRepeat::Write:
            real(job, level, "%s", vlprinterapp::typographicQuotes(line).c_str());
            break;
        case vlprinterapp::LogRepeat::WriteNote:
            real(job, level, "%s", vlprinterapp::kRepeatNote);
            break;
        case vlprinterapp::LogRepeat::Drop:
            break;
    }
}

namespace {

// What a job list of the web interface shows for a job's name and owner to a client that is no
// administrator.
constexpr const char* kPrivateText = "(private)";

}  // namespace

extern "C" const char* papplJobGetName(pappl_job_t* job) {
    static const JobText real = nextDefinition<JobText>("papplJobGetName");
    if (real == nullptr) return nullptr;
    if (inPappl(__builtin_return_address(0)) && !vlprinterapp::threadServesAnAdministrator()) return kPrivateText;
    return real(job);
}

extern "C" const char* papplJobGetUsername(pappl_job_t* job) {
    static const JobText real = nextDefinition<JobText>("papplJobGetUsername");
    if (real == nullptr) return nullptr;
    if (inPappl(__builtin_return_address(0)) && !vlprinterapp::threadServesAnAdministrator()) return kPrivateText;
    return real(job);
}

// libpappl's own name, reserved as it is.
extern "C" void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client,  // NOLINT
                                              cups_array_t* ra) {
    static const CopyJobAttributes real = nextDefinition<CopyJobAttributes>("_papplJobCopyAttributesNoLock");
    if (real == nullptr) return;
    ipp_t* response = papplClientGetResponse(client);
    ipp_attribute_t* last = nullptr;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response))
        last = attr;
    real(job, client, ra);
    if (response == nullptr || vlprinterapp::threadClientSeesJobWhole(job)) return;
    // The attributes this call added follow what was last before it.
    std::vector<ipp_attribute_t*> hidden;
    bool added = last == nullptr;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (added && name != nullptr && vlprinterapp::isPrivateJobAttribute(name)) hidden.push_back(attr);
        added = added || attr == last;
    }
    for (ipp_attribute_t* attr : hidden) ippDeleteAttribute(response, attr);
}

extern "C" char* papplSystemHashPassword(pappl_system_t* system, const char* salt, const char* password, char* buffer,
                                         size_t bufsize) {
    static const HashPassword real = nextDefinition<HashPassword>("papplSystemHashPassword");
    const char* tilde = salt != nullptr ? std::strchr(salt, '~') : nullptr;
    if (tilde == nullptr || system == nullptr || password == nullptr || buffer == nullptr || bufsize == 0)
        return real != nullptr ? real(system, salt, password, buffer, bufsize) : buffer;
    const std::string nonce(salt, static_cast<size_t>(tilde - salt));
    const std::string salted = nonce + ":" + password;
    unsigned char digest[32];
    char hex[65] = "";
    if (cupsHashData("sha2-256", salted.data(), salted.size(), digest, sizeof(digest)) < 0) {
        buffer[0] = '\0';
        return buffer;
    }
    cupsHashString(digest, sizeof(digest), hex, sizeof(hex));
    std::snprintf(buffer, bufsize, "%s~%s", nonce.c_str(), hex);
    return buffer;
}

extern "C" bool papplClientIsValidForm(pappl_client_t* client, int num_form, cups_option_t* form) {
    static const IsValidForm real = nextDefinition<IsValidForm>("papplClientIsValidForm");
    if (real == nullptr || !real(client, num_form, form)) return false;
    return !inPappl(__builtin_return_address(0)) || vlprinterapp::clientIsAdministrator(client);
}
