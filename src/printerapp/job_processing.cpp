// SPDX-License-Identifier: Apache-2.0
#include "printerapp/job_processing.hpp"

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "printerapp/app_context.hpp"
#include "printerapp/conversion_account.hpp"
#include "printerapp/conversion_chain.hpp"
#include "printerapp/held_output.hpp"
#include "printerapp/ipp_ticket.hpp"
#include "printerapp/job_bounds.hpp"
#include "printerapp/job_folder.hpp"
#include "printerapp/job_pages.hpp"
#include "printerapp/raster_postscript.hpp"
#include "printerapp/server_stop.hpp"

namespace vlprinterapp {

namespace {

namespace fs = std::filesystem;

// Turns a job into printer data and streams it to the device, by three routes that meet in runJob.
// PDF and PostScript go in as spooled, JPEG is first wrapped as PostScript, and raster pages are
// gathered over several callbacks and printed by the last one. runJob reads the ticket, builds the
// filter options, runs the program chain and turns its outcome into the job's end. A JobFolder
// holds the working files and must outlive the chain. The raster callbacks share a RasterJob, held
// as the job's data from rasterStartJob until printRaster takes it back.
constexpr size_t kMaxMessage = 200;

// The driver data is copied into a local, but extension is a pointer, so the result does not point
// into that local.
AppContext* contextOf(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return static_cast<AppContext*>(data.extension);
}

// Ends a job as aborted with a message the client sees (job-state-message) and a reason.
bool abortJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    // A message can carry a line from a program's log, so its length is bounded only here: 250
    // bytes become 200.
    std::string shown = message.size() > kMaxMessage ? message.substr(0, kMaxMessage) : message;
    if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    // The text is passed as an argument and not as the format, since a percent sign from a log
    // would otherwise be read as a conversion.
    papplJobSetMessage(job, "%s", shown.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Aborted: %s", shown.c_str());
    // The result is always false, so a caller can end with "return abortJob(...)" and report the
    // failure in one step.
    return false;
}

// The arguments every program of the job's chain gets: one option string for all of them (the
// job ticket's options, the layout options and the collation as CUPS's own filters read it) and
// the job's copy count, as cupsd hands them to every filter of a job. The copies are the
// printer's: pdftopdf, imagetopdf and pstops leave them to it for this PPD, and the filter writes
// the count into the PJL header.
ChainJob chainJob(pappl_job_t* job, const FilterCommand& command, const JobTicket& ticket) {
    std::vector<Option> options = command.filterOptions;
    options.insert(options.end(), command.pstopsOptions.begin(), command.pstopsOptions.end());
    options.emplace_back("Collate", ticket.collate ? "True" : "False");
    // The job's own print-scaling, which cupsd hands on as it came and pdftopdf and imagetopdf
    // fit the pages by; without one they fit as on a CUPS queue.
    if (ipp_attribute_t* scaling = papplJobGetAttribute(job, "print-scaling")) {
        const char* value = ippGetString(scaling, 0, nullptr);
        for (const char* known : {"auto", "auto-fit", "fill", "fit", "none"})
            if (value != nullptr && std::strcmp(value, known) == 0) options.emplace_back("print-scaling", known);
    }
    ChainJob chain;
    chain.jobId = std::to_string(papplJobGetID(job));
    chain.user = papplJobGetUsername(job) != nullptr ? papplJobGetUsername(job) : "";
    chain.title = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
    chain.copies = ticket.copies;
    chain.options = optionString(options);
    chain.securePin = command.securePin;
    const char* printer = papplPrinterGetName(papplJobGetPrinter(job));
    chain.printer = printer != nullptr ? printer : "";
    return chain;
}

// Shows a conversion that runs long in the job's state message (every 10 s after the first 10),
// so that a job holding the printer is seen before its time runs out.
class ConversionWatch {
public:
    ConversionWatch(pappl_job_t* job, std::chrono::seconds limit)
        : job_(job), limit_(limit), start_(std::chrono::steady_clock::now()) {}
    void note() {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
        if (seconds < shown_ + 10) return;
        shown_ = seconds - seconds % 10;
        papplJobSetMessage(job_, "Converting for %lld s (the limit is %lld s).", static_cast<long long>(shown_),
                           static_cast<long long>(limit_.count()));
    }

private:
    pappl_job_t* job_;
    std::chrono::seconds limit_;
    std::chrono::steady_clock::time_point start_;
    long long shown_ = 0;
};

// Runs a job whose document is the file input through its chain to the device.
bool runJob(pappl_job_t* job, pappl_device_t* device, DocumentKind kind, const std::string& input,
            const JobFolder& folder) {
    AppContext* app = contextOf(job);
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
    const std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> owner(options, papplJobDeletePrintOptions);
    std::string error;
    const JobTicket ticket = readJobTicket(job, options, *app, error);
    if (!error.empty()) return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
    const FilterCommand command = buildFilterCommand(ticket);
    if (!command.error.empty()) return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, command.error);

    const ConversionChain chain = conversionChain(*app, folder, kind, input, chainJob(job, command, ticket));
    // The programs run as an account that is not root, in the folder it is given (with what the
    // server put there for them, the chain's set-up included), writing nowhere else where the
    // kernel can hold them to it.
    const ConversionAccount account = findConversionAccount(app->conversionUser);
    if (!account.error.empty()) return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, account.error);
    if (account.switchUser && !folder.handTo(account.uid, account.gid))
        return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the job's folder cannot be given to " + account.name);
    const cf::UniqueFd writeRules = writeOnlyBeneath(folder.descriptor());
    if (account.switchUser) papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Converting as %s.", account.name.c_str());
    if (!writeRules) papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "No Landlock: the conversion's writes are not limited.");
    const ChildIdentity identity = {account.switchUser, account.uid, account.gid, folder.descriptor(),
                                    writeRules.get()};
    // The print data wait until the document has been read whole and the first page is made, so
    // that a document that does not convert sends the printer nothing.
    HeldOutput output(
        [device](const char* data, size_t size) {
            return papplDeviceWrite(device, data, size) == static_cast<ssize_t>(size);
        },
        chain.checkedPrograms);
    ChainResult result = runChain(
        chain.programs, input, app->limits, identity,
        [&output](const char* data, size_t size) { return output.write(data, size); },
        [job, app, watch = ConversionWatch(job, app->limits.wallTime)]() mutable {
            watch.note();
            return papplJobIsCanceled(job) || app->stopping.load();
        },
        [&output](size_t program, int status) { output.programEnded(program, status); });
    if (!output.finish(result.outcome == ChainResult::Outcome::Done))
        result.outcome = ChainResult::Outcome::WriteFailed;
    if (result.outcome != ChainResult::Outcome::Done && !output.released())
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Nothing was sent to the printer.");

    switch (result.outcome) {
        case ChainResult::Outcome::Done:
            papplDeviceFlush(device);
            return true;
        case ChainResult::Outcome::Canceled:
            if (!papplJobIsCanceled(job))
                return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the server stopped while the job printed");
            papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled; its programs were stopped.");
            return true;
        case ChainResult::Outcome::TimedOut:
            return abortJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                            "the document took longer than " + std::to_string(app->limits.wallTime.count()) +
                                " seconds to convert");
        case ChainResult::Outcome::WriteFailed:
            return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the printer's connection failed");
        case ChainResult::Outcome::Failed:
            break;
    }
    const ChildCommand* failed = nullptr;
    for (const ChildCommand& program : chain.programs)
        if (program.path == result.failedProgram) failed = &program;
    const std::string program = fs::path(result.failedProgram).filename().string();
    const std::string why = failed != nullptr ? programError(folder, *failed) : std::string();
    if (failed != nullptr && readsTheDocument(*failed))
        return abortJob(
            job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
            std::string(kind == DocumentKind::Png || kind == DocumentKind::Jpeg ? "the image" : "the document") +
                " could not be read" + (why.empty() ? std::string() : ": " + why));
    return abortJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                    why.empty() ? program + " failed (exit status " + std::to_string(result.status) + ")" : why);
}

// Prints the job's spooled PDF or PostScript document.
bool printDocument(pappl_job_t* job, pappl_device_t* device, DocumentKind kind) {
    AppContext* app = contextOf(job);
    JobFolder folder(app->spoolDir, papplJobGetID(job));
    if (!folder.ok()) return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "no room for the job in the spool");
    const char* document = papplJobGetFilename(job);
    if (document == nullptr) return abortJob(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, "the job has no document");
    const bool printed = runJob(job, device, kind, document, folder);
    if (printed) {
        PrintedPages pages;
        folder.readLines("filter.log", [&pages](std::string_view line) {
            countPageLine(line, pages);
            return true;
        });
        // PAPPL counts one impression itself for a document it hands to the driver as it is.
        notePrintedPages(job, pages, kind == DocumentKind::PostScript);
    }
    return printed;
}

// A job's raster pages on their way to PostScript, kept as the job's data between callbacks.
struct RasterJob {
    JobFolder folder;
    RasterPostScript document;
    bool failed = false;
    std::atomic<bool> timedOut{false};  // the stream took longer than the conversion time limit
    RasterJob(const std::string& spoolDir, int jobId) : folder(spoolDir, jobId) {}
};

// Null when rasterStartJob stored nothing or printRaster has already taken the data, so callers
// check it.
RasterJob* rasterJob(pappl_job_t* job) {
    return static_cast<RasterJob*>(papplJobGetData(job));
}

// Prints the raster pages collected.
bool printRaster(pappl_job_t* job, pappl_device_t* device);

// Hands the memory a finished job freed back to the system. Each job runs on a thread of its
// own, and glibc keeps what a thread freed in that thread's arena, so without this the server
// stays at its peak after a burst of jobs.
struct TrimFreedMemory {
    TrimFreedMemory() = default;
    TrimFreedMemory(const TrimFreedMemory&) = delete;
    TrimFreedMemory& operator=(const TrimFreedMemory&) = delete;
    // The argument 0 asks for no spare memory to be kept at the top of the heap.
    ~TrimFreedMemory() { ::malloc_trim(0); }
};

// Runs a job's work, counted for the server's stop; an exception (no memory, say) ends the job
// aborted, never the server.
template <typename Work>
bool guarded(pappl_job_t* job, Work&& work) {
    AppContext* app = contextOf(job);
    const JobInProgress counted(app->jobsInProgress);
    const TrimFreedMemory trim;
    if (app->stopping.load()) return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the server stopped");
    try {
        return work();
    } catch (const std::exception& e) {
        return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, std::string("the job failed: ") + e.what());
    }
}

}  // namespace

bool printPostScriptJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
    return guarded(job, [&] { return printDocument(job, device, DocumentKind::PostScript); });
}

bool printPdfJob(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    return guarded(job, [&] { return printDocument(job, device, DocumentKind::Pdf); });
}

bool printJpegJob(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    return guarded(job, [&] { return printDocument(job, device, DocumentKind::Jpeg); });
}

bool printPngJob(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    return guarded(job, [&] { return printDocument(job, device, DocumentKind::Png); });
}

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/) {
    AppContext* app = contextOf(job);
    auto raster = std::make_unique<RasterJob>(app->spoolDir, papplJobGetID(job));
    if (!raster->folder.ok() || !raster->document.open(raster->folder.file("raster.ps")))
        return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "no room for the job in the spool");
    // The pages stream from the client on this thread: its reads stop when the job is canceled,
    // the server stops or the conversion time runs out.
    const auto deadline = std::chrono::steady_clock::now() + app->limits.wallTime;
    watchDocumentReads([job, app, deadline, timedOut = &raster->timedOut] {
        if (std::chrono::steady_clock::now() > deadline) timedOut->store(true);
        return timedOut->load() || papplJobIsCanceled(job) || app->stopping.load();
    });
    papplJobSetData(job, raster.release());
    return true;
}

bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned /*page*/) {
    RasterJob* raster = rasterJob(job);
    if (raster == nullptr) return false;
    const cups_page_header2_t& header = options->header;
    RasterPage page;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.bitsPerColor = header.cupsBitsPerColor;
    // Colors come from the two depths: 24 bits per pixel at 8 per color are 3, 8 at 8 are 1. A
    // depth of 0 gives 0 colors instead of a division by zero.
    page.colors = header.cupsBitsPerColor > 0 ? header.cupsBitsPerPixel / header.cupsBitsPerColor : 0;
    // In the K color space a higher value means more ink, the reverse of a grey scale where 0 is
    // black.
    page.black = header.cupsColorSpace == CUPS_CSPACE_K;
    // The float size is preferred because PageSize holds whole points: an A4 width of 595.28 would
    // be 595 there. It is used only when the float field is not set.
    page.pageWidth = header.cupsPageSize[0] > 0 ? header.cupsPageSize[0] : static_cast<double>(header.PageSize[0]);
    page.pageHeight = header.cupsPageSize[1] > 0 ? header.cupsPageSize[1] : static_cast<double>(header.PageSize[1]);
    if (!raster->document.startPage(page)) {
        // Tells printRaster that the job was already aborted, so that it keeps this message.
        raster->failed = true;
        return abortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "raster pages of a kind this printer cannot take");
    }
    return true;
}

bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned /*y*/,
                     const unsigned char* line) {
    RasterJob* raster = rasterJob(job);
    // A false result hands a failed write on to PAPPL.
    return raster != nullptr && raster->document.writeLine(line);
}

bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned /*page*/) {
    RasterJob* raster = rasterJob(job);
    return raster != nullptr && raster->document.endPage();
}

bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
    // Nothing has reached the device before this callback; the whole job is sent from here.
    return guarded(job, [&] { return printRaster(job, device); });
}

namespace {

bool printRaster(pappl_job_t* job, pappl_device_t* device) {
    endDocumentWatch();
    std::unique_ptr<RasterJob> raster(rasterJob(job));
    papplJobSetData(job, nullptr);
    if (raster == nullptr) return false;
    if (raster->timedOut.load())
        return abortJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                        "the raster pages took longer than " + std::to_string(contextOf(job)->limits.wallTime.count()) +
                            " seconds to come");
    const bool written = raster->document.finish();
    if (raster->failed || papplJobIsCanceled(job)) return !raster->failed;
    if (!written) return abortJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "no room for the job in the spool");
    if (raster->document.pages() == 0) return abortJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "no page");
    return runJob(job, device, DocumentKind::PreparedPostScript, raster->folder.file("raster.ps"), raster->folder);
}

}  // namespace

}  // namespace vlprinterapp
