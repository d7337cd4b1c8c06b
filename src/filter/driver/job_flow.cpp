// SPDX-License-Identifier: Apache-2.0
#include "filter/driver/job_flow.hpp"

#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "filter/driver/job_data.hpp"
#include "filter/driver/second_pass.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/io/binary_section.hpp"
#include "filter/io/buffer_sizes.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/io/exit_blanking.hpp"
#include "filter/io/line_reader.hpp"
#include "filter/io/spool_files.hpp"
#include "filter/options/page_overrides.hpp"
#include "filter/stream/streaming_pass.hpp"
#include "platform/cf/unique_fd.hpp"
#include "platform/paths/platform_paths.hpp"

namespace vlfilter {

namespace {

constexpr const char* kUsageMessage = "[Filter] - ERROR: psToVLQuillPS job-id user title copies options [file]";
constexpr const char* kOpenPrintFileMessage = "ERROR: unable to open print file.";
constexpr const char* kWriteFailedMessage = "unable to write print data.";
constexpr const char* kReadFailedMessage = "unable to read print file.";
constexpr const char* kInputShrankMessage = "the print file shrank while it was read.";
constexpr const char* kInputChangedMessage = "the print file changed while it was read; the job is not printed whole.";
constexpr const char* kSpoolWriteFailedMessage = "unable to write spool file.";
constexpr const char* kPpdMessage = "[Filter] - ERROR: ppeOpenFile()";
constexpr const char* kForkMessage = "[Filter] - ERROR: pid < 0";

constexpr const char* kModelFolderKey = "540";
constexpr std::string_view kUniversalExit = "\x1b%-12345X";

// Why the customization tables of a misinstalled driver could not be loaded, naming the file.
std::string sTablesNotLoadedMessage(const std::string& path) {
    struct stat st = {};
    std::string why;
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0)
        why = std::system_category().message(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a file";
    else
        why = "not a customization property list with a \"PDL_Compornents\" dictionary";
    return "customization file " + path + " cannot be loaded (" + why +
           "); jobs print without their job-ticket settings.";
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The PPD interface of libcups 2.4 is marked deprecated but is the interface of a PPD driver;
// only these calls are exempt from the deprecation warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Opens the PPD named by $PPD and marks its defaults and the job's options.
bool bOpenAndMarkPpd(JobInputs& ctx) {
    const char* ppdPath = std::getenv("PPD");
    ctx.ppd.reset(ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr);
    if (!ctx.ppd) return false;
    ppdMarkDefaults(ctx.ppd.get());
    cupsMarkOptions(ctx.ppd.get(), ctx.options.numOptions, ctx.options.options);
    // What the job leaves out is the queue's default, as for every filter of a PPD queue.
    ctx.addOptions(resolvedOptionValues(ctx.rawOptions.count(), ctx.rawOptions.options(), ctx.ppd.get(), ctx.argv[4]));
    return true;
}

#pragma GCC diagnostic pop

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

// True when the length bytes at line end in a line end (the next line read starts a line).
bool bEndsInLineEnd(const char* line, size_t length) {
    return length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r');
}

// True for a line of the document itself: anything but white space, Ctrl-D and the PJL lines of
// a job envelope (a universal exit, "@PJL" commands).
bool bIsDocumentLine(const char* line, size_t length) {
    std::string_view text(line, length);
    if (text.starts_with(kUniversalExit)) text.remove_prefix(kUniversalExit.size());
    const size_t first = text.find_first_not_of(" \t\r\n\f\x04");
    if (first == std::string_view::npos) return false;
    return !text.substr(first).starts_with("@PJL");
}

}  // namespace

JobFileIdentity JobFileIdentity::of(FILE* input) {
    JobFileIdentity identity;
    struct stat st = {};
    if (input == nullptr || ::fstat(::fileno(input), &st) != 0 || !S_ISREG(st.st_mode)) return identity;
    identity.known = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = st.st_mtim;
    identity.changed = st.st_ctim;
    return identity;
}

bool JobFileIdentity::stillHolds(FILE* input) const {
    if (!known) return true;
    const JobFileIdentity now = of(input);
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return now.known && now.device == device && now.inode == inode && now.size == size &&
           same(now.modified, modified) && same(now.changed, changed);
}

JobInputEnd readJob(FILE* input, JobContext& ctx, StreamingPassState& streaming, OutputSink& out, size_t chunkSize) {
    // Every reader of a line stops at its length or its first zero byte, and the reader stores
    // the zero after the line, so the buffer needs no clearing between lines.
    char line[kLineBufferSize] = {};
    char workBuffer[kLineBufferSize] = {};
    char featureKeyword[kFeatureKeywordSize] = {};
    StreamState& state = streaming.state;
    LineReader reader(input, chunkSize);
    bool lineEnded = true;  // the last line read ended in its line end
    // Where the filter's PJL header governs the job, no universal exit in binary data may end it.
    const bool governed = ctx.tablesLoaded;
    UniversalExitBlanker blanker;
    for (;;) {
        // Once the document has begun, the lines up to the next marker byte that no phase would
        // change go out as they are, in one write, without being cut into lines.
        if (!state.bBinary && ctx.documentSeen && bUnmarkedLinesPassUnchanged(ctx, streaming)) {
            const std::string_view ahead = reader.buffered();
            const size_t run = reader.wholeLinesBefore(iFirstMarkerByte(ahead.data(), ahead.size()), kLineBufferSize);
            if (run > 0) {
                const LineReader::FileBytes place = reader.bufferedInFile();
                out.writeFileBytes(place.fd, place.offset, ahead.substr(0, run));
                reader.skip(run);
                lineEnded = bEndsInLineEnd(ahead.data(), run);
                // As each of its lines would have left the state: written.
                state.bWriteLine = 1;
            }
        }
        size_t lineLength = kLineBufferSize;
        if (reader.next(line, &lineLength) == nullptr) break;
        streaming.midLine = !lineEnded;
        lineEnded = bEndsInLineEnd(line, lineLength);
        if (!ctx.documentSeen) ctx.documentSeen = bIsDocumentLine(line, lineLength);
        if (state.bBinary) {
            if (governed)
                blanker.write(out, line, lineLength);
            else
                out.write(line, 1, lineLength);
            const std::string_view text(line, lineLength);
            if (!streaming.midLine && text.starts_with("%%Page:")) ++streaming.sectionPages;
            if (!streaming.midLine && text.starts_with("%%EndBinary")) {
                blanker.finish(out);
                state.bBinary = 0;
                if (streaming.documentDepth == 0) streaming.sectionPages = 0;
            }
            continue;
        }
        // Taken before the streaming pass, which may rewrite the line in place.
        const int64_t binaryCount = binarySectionByteCount(line, lineLength);
        state.bWriteLine = 1;
        // A line the pass writes as it came may then go out with the file's bytes around it.
        const LineReader::FileBytes inFile = reader.lastLineInFile();
        out.noteFileBytesAhead(inFile.fd, inFile.offset, inFile.bytes);
        vSupportedMainNotBinaryMode(line, workBuffer, featureKeyword, lineLength, ctx, streaming, out);
        out.clearFileBytesAhead();
        if (!streaming.refusal.empty()) break;
        // A section with a byte count is its count of bytes, whatever they hold, up to the end of
        // the line they end in; the lines after it ("%%EndBinary" as a rule) go to the streaming
        // pass again.
        if (state.bBinary && binaryCount >= 0) {
            const LineReader::SectionCopy copy =
                reader.copySectionTo(out, static_cast<uint64_t>(binaryCount), governed ? &blanker : nullptr);
            streaming.sectionPages += static_cast<long>(std::min<uint64_t>(copy.pageLines, LONG_MAX / 2));
            if (!copy.whole) streaming.sectionRanOut = true;
            if (copy.whole && streaming.documentDepth == 0) streaming.sectionPages = 0;
            state.bBinary = 0;
            lineEnded = true;
        }
    }
    blanker.finish(out);
    // A section still open at the end of the input was no section: its pages are the
    // document's, as an interpreter prints them.
    if (streaming.documentDepth > 0 || state.bBinary || streaming.sectionRanOut) {
        ctx.sheets += static_cast<int>(std::min<long>(streaming.sectionPages, INT_MAX - ctx.sheets));
        streaming.sectionPages = 0;
    }
    // The input is its owner's to close once it is read.
    if (input != nullptr) out.releaseFile(::fileno(input));
    if (!streaming.refusal.empty()) return JobInputEnd::Refused;
    return reader.failed() ? JobInputEnd::ReadError : reader.shrank() ? JobInputEnd::Shrank : JobInputEnd::Whole;
}

int iWriteJobData(FILE* input, JobContext& ctx, OutputSink& printData) {
    // A spooled job without its spool file would print nothing; CUPS is told so, and why.
    std::string why;
    if (ctx.options.spool && !createSpoolFileA(ctx.spool, &why)) {
        const std::string message = std::string(kOpenPrintFileMessage) + " (" + why + ")";
        ctx.reportJobError(message.c_str());
        return 1;
    }
    OutputSink spoolData = OutputSink::toSpoolFile(ctx.spool.a);
    OutputSink& firstPass = ctx.options.spool ? spoolData : printData;
    // The second pass needs spool file A's page index: it is made from the bytes as they are
    // written, so that the pass reads the file only for what it copies.
    PageIndexBuilder spoolIndexing;
    if (ctx.options.spool) spoolData.tapContent(&spoolIndexing);

    StreamingPassState streaming;
    // A job file is read again where its bytes go out as they stand there (moved from the file
    // by the kernel, or as pieces of spool file A): one that changes meanwhile would mix its old
    // and new content, so the job fails.
    const JobFileIdentity jobFile = JobFileIdentity::of(input);
    // A read error ends the input like its end would; the job is then incomplete, not printed.
    const JobInputEnd inputEnd = readJob(input, ctx, streaming, firstPass);
    if (inputEnd != JobInputEnd::Whole) {
        ctx.reportJobError(inputEnd == JobInputEnd::Refused  ? streaming.refusal.c_str()
                           : inputEnd == JobInputEnd::Shrank ? kInputShrankMessage
                           : !jobFile.stillHolds(input)      ? kInputChangedMessage
                                                             : kReadFailedMessage);
        return 1;
    }
    if (!jobFile.stillHolds(input)) {
        ctx.reportJobError(kInputChangedMessage);
        return 1;
    }
    if (ctx.options.spool) {
        // A spool file that lost bytes (a full disk) holds no whole job to rewrite.
        const bool spooled = spoolData.flush();
        vCloseSpoolFile(ctx.spool);
        if (!spooled) {
            ctx.reportJobError(kSpoolWriteFailedMessage);
            return 1;
        }
        spoolData.tapContent(nullptr);
        DocumentIndex spoolIndex;
        if (spoolIndexing.finish(spoolIndex)) ctx.spoolIndex = &spoolIndex;
        const int passed = runSecondPass(chooseSecondPass(ctx), ctx, printData);
        ctx.spoolIndex = nullptr;
        if (passed != 0) {
            ctx.reportJobError(kWriteFailedMessage);
            return 1;
        }
    }
    if (!jobFile.stillHolds(input)) {
        ctx.reportJobError(kInputChangedMessage);
        return 1;
    }
    // The end lines close the print data after everything the second pass made of the document,
    // so that no page it moves or repeats takes them along: spool file A never holds them.
    vWritePjlEndLines(ctx, streaming, printData);
    return 0;
}

void vWritePjlEndLines(const JobInputs& job, const StreamingPassState& streaming, OutputSink& out) {
    if (!streaming.state.bOwnPjlJob) return;
    // They start a line of their own, also after a last line of the job without its line end
    // (a final Ctrl-D ends the PostScript job and needs none).
    const int last = out.lastByte();
    if (last >= 0 && last != '\n' && last != '\r' && last != '\x04') out.print("\n");
    out.print("\x1b%-12345X@PJL EOJ\n");
    out.print(job.options.olderSystem ? "@PJL ECHO EOJ\n" : "\x1b%-12345X\n");
}

int iRunFilterJob(int argc, char** argv, const FilterStreams& streams) {
    const DebugMessageStreamScope debugMessages(streams.err);
    JobContext ctx;
    ctx.messages = streams.err;
    ctx.argv = argv;
    if (argc != 6 && argc != 7) {
        vDebugMessage("%s\n", kUsageMessage);
        ctx.reportJobError(kUsageMessage);
        return 1;
    }

    std::unique_ptr<FILE, FileCloser> ownedInput;
    FILE* input = streams.in;
    if (argc == 7) {
        ownedInput.reset(std::fopen(argv[6], "rbe"));
        if (!ownedInput) {
            vDebugMessage("%s", kOpenPrintFileMessage);
            ctx.reportJobError(kOpenPrintFileMessage);
            return 1;
        }
        input = ownedInput.get();
    }

    ctx.setOptions(argv[5]);
    if (!bOpenAndMarkPpd(ctx)) {
        vDebugMessage("%s\n ", kPpdMessage);
        ctx.reportJobError(kPpdMessage);
        return 1;
    }
    vApplyEnvironmentPin(ctx);
    ctx.tablesLoaded = ossFilterCreatePsPjlTables(ctx.tables, kModelFolderKey) == 0;
    const std::string customizationPath = vlpaths::customizationFilePath(kModelFolderKey);
    if (!ctx.tablesLoaded) ctx.reportWarning(sTablesNotLoadedMessage(customizationPath).c_str());

    // Nothing is read or written for a job that is refused: the printer is not even woken.
    vApplyJobArguments(ctx, argv[2], argv[3]);
    std::string refusal = sPrepareJobTicket(ctx, customizationPath);
    if (refusal.empty()) refusal = sPageOverridesRefusal(ctx.options);
    if (!refusal.empty()) {
        ctx.reportJobError(refusal.c_str());
        return 1;
    }

    const std::optional<std::string>& macAddress = ctx.options.wakeOnLanAddress;
    if (ctx.options.wakeOnLan && macAddress && !bLaunchWakeUpApplication(macAddress->c_str())) {
        vDebugMessage("%s\n ", kForkMessage);
        ctx.reportJobError(kForkMessage);
        return 1;
    }

    OutputSink printData = OutputSink::toStream(streams.out);
    const JobFileIdentity jobFile = JobFileIdentity::of(input);
    if (iWriteJobData(input, ctx, printData) != 0) return 1;
    const long sheets = ctx.options.spool ? printData.sheets() : ctx.sheets;
    // Print data that could not be written (a closed pipe, a full disk) is a lost job, not a
    // printed one: CUPS is told so, and no sheet of it is counted.
    if (!printData.flush() || std::ferror(streams.out) != 0) {
        if (!jobFile.stillHolds(input)) ctx.reportJobError(kInputChangedMessage);
        ctx.reportJobError(kWriteFailedMessage);
        return 1;
    }
    // The last of the job file's bytes left it with the flush.
    if (!jobFile.stillHolds(input)) {
        ctx.reportJobError(kInputChangedMessage);
        return 1;
    }
    // A document without page comments (an EPS file, older producers) still prints a side.
    ctx.reportSheetsPrinted(sheets == 0 && ctx.documentSeen ? 1 : sheets);
    return 0;
}

int iRunFilterJob(int argc, char** argv, FILE* out) {
    FilterStreams streams;
    streams.out = out;
    return iRunFilterJob(argc, argv, streams);
}

}  // namespace vlfilter
