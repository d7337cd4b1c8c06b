#include "filter/driver/job_flow.hpp"

#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common_util.hpp"
#include "filter/core/filter_globals.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/io/line_reader.hpp"
#include "filter/io/output_writers.hpp"
#include "filter/io/spool_files.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/options/job_options.hpp"
#include "filter/stream/streaming_pass.hpp"
#include "platform/cf/unique_fd.hpp"
#include "platform/paths/platform_paths.hpp"

namespace {

constexpr const char* kUsageMessage = "[Filter] - ERROR: psToVLQuillPS job-id user title copies options [file]";
constexpr const char* kOpenPrintFileMessage = "ERROR: unable to open print file.";
constexpr const char* kWriteFailedMessage = "unable to write print data.";
constexpr const char* kReadFailedMessage = "unable to read print file.";
constexpr const char* kSpoolWriteFailedMessage = "unable to write spool file.";
constexpr const char* kPpdMessage = "[Filter] - ERROR: ppeOpenFile()";
constexpr const char* kForkMessage = "[Filter] - ERROR: pid < 0";

// The PPD interface of libcups 2.4 is marked deprecated but is the interface of a PPD driver;
// only these calls are exempt from the deprecation warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Opens the PPD named by $PPD into gPpdFileT and marks its defaults and the job's options.
bool bOpenAndMarkPpd(int numOptions, cups_option_t* options) {
    const char* ppdPath = std::getenv("PPD");
    gPpdFileT = ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr;
    if (gPpdFileT == nullptr) return false;
    ppdMarkDefaults(gPpdFileT);
    cupsMarkOptions(gPpdFileT, numOptions, options);
    return true;
}

void vClosePpd() {
    if (gPpdFileT != nullptr) ppdClose(gPpdFileT);
    gPpdFileT = nullptr;
}

#pragma GCC diagnostic pop

// Tells CUPS why the job cannot be printed: one "ERROR:" line on the message stream.
void vReportJobError(FILE* err, const char* message) {
    const char* prefix = std::strncmp(message, "ERROR: ", 7) == 0 ? "" : "ERROR: ";
    std::fprintf(err, "%s%s\n", prefix, message);
    std::fflush(err);
}

// Everything a job holds until its end, released in the order of the job's clean-up: the
// tables, the spool files, the input, the options and the PPD.
class JobResources {
public:
    JobResources() = default;
    JobResources(const JobResources&) = delete;
    JobResources& operator=(const JobResources&) = delete;
    ~JobResources() { release(); }

    FILE* input = nullptr;
    bool ownsInput = false;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    bool tablesLoaded = false;

    void release() {
        if (tablesLoaded) ossFilterFreePsPjlTables(ctrl1st);
        tablesLoaded = false;
        vCloseSpoolFile();
        vRemoveSpoolFiles();
        if (ownsInput && input != nullptr) std::fclose(input);
        input = nullptr;
        ownsInput = false;
        if (numOptions > 0 || options != nullptr) cupsFreeOptions(numOptions, options);
        numOptions = 0;
        options = nullptr;
        vClosePpd();
    }
};

// Starts the wake-up application for the printer's hardware address and waits for it to end,
// whatever its status. The helper's standard input and output are /dev/null: the job's input
// and print data are not its to read or write. False only when fork fails.
bool bLaunchWakeUpApplication(const char* macAddress) {
    const std::string path = vlpaths::wakeUpApplicationPath();
    std::string arguments[] = {path, "SendMagicPacket_XPC", "NULL", macAddress, "NULL", "OFF"};
    std::array<char*, 7> argv{};
    for (size_t i = 0; i < 6; ++i) argv[i] = arguments[i].data();
    argv[6] = nullptr;
    cf::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));

    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (devNull.get() >= 0) {
            ::dup2(devNull.get(), STDIN_FILENO);
            ::dup2(devNull.get(), STDOUT_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(255);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Second-pass entries not yet imposing take the unchanged copy of spool file A.
void vRunUnchangedCopy(int /*numOptions*/, cups_option_t* /*options*/, FILE* out) {
    vCopySpoolFileUnchanged(out);
}
void vRunBookletPhases(int /*numOptions*/, cups_option_t* /*options*/, FILE* out) {
    vCopySpoolFileUnchanged(out);
}
void vRunPosterPass(int /*numOptions*/, cups_option_t* /*options*/, FILE* out) {
    vCopySpoolFileUnchanged(out);
}
void vRunInsertPagePass(int /*numOptions*/, cups_option_t* /*options*/, FILE* out) {
    vCopySpoolFileUnchanged(out);
}

using SecondPassFunction = void (*)(int, cups_option_t*, FILE*);

// Indexed by SecondPass.
constexpr std::array<SecondPassFunction, 4> kSecondPasses = {vRunUnchangedCopy, vRunBookletPhases, vRunPosterPass,
                                                             vRunInsertPagePass};

}  // namespace

// Reads every line of the job: binary sections are copied through unchanged, every other line
// goes to the streaming pass.
void vReadJob(FILE* input, char** argv, int numOptions, cups_option_t* options, const JobSettings& settings,
              StreamState& state, FILE* out) {
    char line[kLineBufferSize] = {};
    char workBuffer[kLineBufferSize] = {};
    char featureKeyword[kFeatureKeywordSize] = {};
    // The line buffer is all zero before every read. Only the bytes the last line (or the
    // streaming pass's rewrite of it) used can be dirty, so only those are cleared.
    size_t dirty = sizeof line;
    for (;;) {
        size_t lineLength = kLineBufferSize;
        std::memset(line, 0, dirty);
        if (psgets(line, &lineLength, input) == nullptr) break;
        dirty = lineLength + 1;
        if (state.bBinary) {
            vWrappedFwrite(line, 1, lineLength, out, settings.spool);
            if (std::strstr(line, "%%EndBinary") != nullptr) state.bBinary = 0;
            continue;
        }
        state.bWriteLine = 1;
        vSupportedMainNotBinaryMode(line, workBuffer, featureKeyword, argv, numOptions, options, lineLength, settings,
                                    state, out);
        dirty = std::max(dirty, std::strlen(line) + 1);
    }
}

void vWritePjlEndLines(const StreamState& state, bool spool, FILE* out) {
    if (!state.bOwnPjlJob) return;
    vWrappedFprintf(out, "\x1b%-12345X@PJL EOJ\n", spool);
    vWrappedFprintf(out, bIsOlderSystem() ? "@PJL ECHO EOJ\n" : "\x1b%-12345X\n", spool);
}

SecondPass eChooseSecondPass(int booklet, int poster) {
    if (poster != 0 && gFilterType == 0) {
        giCupsBanner = 1;
        return SecondPass::UnchangedCopy;
    }
    if (giCupsBanner != 0) return SecondPass::UnchangedCopy;
    if (booklet != 0) return SecondPass::Booklet;
    if (poster != 0) return SecondPass::Poster;
    return SecondPass::InsertPage;
}

void vRunSecondPass(SecondPass pass, int numOptions, cups_option_t* options, FILE* out) {
    kSecondPasses[static_cast<size_t>(pass)](numOptions, options, out);
}

void vCopySpoolFileUnchanged(FILE* out) {
    if (cpSpoolFileAwithPID.empty()) return;
    FILE* spoolFile = std::fopen(cpSpoolFileAwithPID.c_str(), "rbe");
    if (spoolFile == nullptr) return;
    std::vector<char> buffer(64 * 1024);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), spoolFile)) > 0) std::fwrite(buffer.data(), 1, n, out);
    std::fclose(spoolFile);
}

int iRunFilterJob(int argc, char** argv, const FilterStreams& streams) {
    vResetFilterGlobals();
    vResetStreamingPassState();
    if (argc != 6 && argc != 7) {
        vDebugMessage("%s\n", kUsageMessage);
        vReportJobError(streams.err, kUsageMessage);
        return 1;
    }

    JobResources job;
    if (argc == 7) {
        job.input = std::fopen(argv[6], "rbe");
        if (job.input == nullptr) {
            vDebugMessage("%s", kOpenPrintFileMessage);
            vReportJobError(streams.err, kOpenPrintFileMessage);
            return 1;
        }
        job.ownsInput = true;
    } else {
        job.input = streams.in;
    }

    StreamState state;
    job.numOptions = cupsParseOptions(argv[5], 0, &job.options);

    if (!bOpenAndMarkPpd(job.numOptions, job.options)) {
        vDebugMessage("%s\n ", kPpdMessage);
        vReportJobError(streams.err, kPpdMessage);
        return 1;
    }

    job.tablesLoaded = ossFilterCreatePsPjlTables(ctrl1st, "540") == 0;

    const char* macAddress = cupsGetOption("DestMacAddr", job.numOptions, job.options);
    if (bGetWakeOnLan(job.numOptions, job.options) && macAddress != nullptr) {
        if (!bLaunchWakeUpApplication(macAddress)) {
            vDebugMessage("%s\n ", kForkMessage);
            vReportJobError(streams.err, kForkMessage);
            return 1;
        }
    }

    JobSettings settings;
    settings.tablesLoaded = job.tablesLoaded;
    settings.spool = bSpoolSetting(job.numOptions, job.options);
    settings.layoutNup = bIsOlderSystem() && bGetLayoutNup(job.numOptions, job.options);
    settings.rotate180 = bGetRotate180(job.numOptions, job.options);
    settings.booklet = iGetBooklet(job.numOptions, job.options);
    settings.borderType = iGetPMBorderLine(job.numOptions, job.options);
    settings.nupFaces = iGetNupFaces(job.numOptions, job.options);
    settings.poster = iGetPoster(job.numOptions, job.options);

    // A spooled job without its spool file would print nothing; CUPS is told so.
    if (settings.spool && !vCreateSpoolFile()) {
        vReportJobError(streams.err, kOpenPrintFileMessage);
        return 1;
    }

    vReadJob(job.input, argv, job.numOptions, job.options, settings, state, streams.out);
    // A read error ends the input like its end would; the job is then incomplete, not printed.
    if (std::ferror(job.input) != 0) {
        vReportJobError(streams.err, kReadFailedMessage);
        return 1;
    }
    vWritePjlEndLines(state, settings.spool, streams.out);

    if (settings.spool) {
        vCloseSpoolFile();
        // A spool file that lost bytes (a full disk) holds no whole job to rewrite.
        if (bSpoolWriteFailed()) {
            vReportJobError(streams.err, kSpoolWriteFailedMessage);
            return 1;
        }
        vRunSecondPass(eChooseSecondPass(settings.booklet, settings.poster), job.numOptions, job.options, streams.out);
    }
    // Print data that could not be written (a closed pipe, a full disk) is a lost job, not a
    // printed one: CUPS is told so.
    if (std::fflush(streams.out) != 0 || std::ferror(streams.out) != 0) {
        vReportJobError(streams.err, kWriteFailedMessage);
        job.release();
        return 1;
    }
    job.release();
    return 0;
}

int iRunFilterJob(int argc, char** argv, FILE* out) {
    FilterStreams streams;
    streams.out = out;
    return iRunFilterJob(argc, argv, streams);
}
