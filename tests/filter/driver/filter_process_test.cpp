// SPDX-License-Identifier: Apache-2.0
// Runs the built filter as CUPS does: real argument vectors, $PPD, $TMPDIR and a system root
// holding the fixture files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filter/stream/streaming_pass.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kOwnJob = "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
const std::string kEndLines = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
const std::string kOlderEndLines = "\x1b%-12345X@PJL EOJ\n@PJL ECHO EOJ\n";

// A small document without DSC comments that the streaming pass rewrites.
const std::string kDocument =
    "%!PS-Adobe-3.0\n%%Title: test\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "newpath 72 72 moveto 144 144 lineto stroke\nshowpage\n%%EOF\n";

// The filter started on a job fed through a pipe that the test holds, so that the job stays in
// the middle while the test looks at it: its print data go to a pipe the test may close, its log
// to a file. A filter still running at the end is killed.
class RunningFilter {
public:
    RunningFilter(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const std::string& logPath, rlim_t fileSizeLimit = RLIM_INFINITY) {
        ::signal(SIGPIPE, SIG_IGN);  // feeding a filter that ended fails the write, not the test
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(log, 2);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
            if (fileSizeLimit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGPIPE, SIG_DFL);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(log);
        input_ = in[1];
        output_ = out[0];
    }
    RunningFilter(const RunningFilter&) = delete;
    RunningFilter& operator=(const RunningFilter&) = delete;
    ~RunningFilter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        closeInput();
        closeOutput();
    }

    pid_t pid() const { return pid_; }
    // The test's end of the pipe the job comes through.
    int input() const { return input_; }
    // The test's end of the pipe the print data go into.
    int output() const { return output_; }
    // Writes all of data to the job's input; false when the filter no longer reads it.
    bool feed(const std::string& data) {
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = ::write(input_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Ends the job's input.
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // The reader of the print data goes away.
    void closeOutput() {
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }
    // Waits for the filter to end: its exit status, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The size of the file that the filter holds open in directory, or -1 when it holds none.
    // What /proc shows for a file without a name: its directory, a name and " (deleted)".
    long long sizeOfOpenFileIn(const std::string& directory) const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
            char target[4096];
            const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string link(target, static_cast<size_t>(n));
            if (!link.starts_with(directory + "/") || !link.ends_with(" (deleted)")) continue;
            struct stat st = {};
            if (::stat(entry.path().c_str(), &st) == 0) return static_cast<long long>(st.st_size);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

class FilterProcessTest : public ::testing::Test {
protected:
    std::string filter() const { return vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS"; }
    std::string ppd() const { return vltest::sourceDir() + "/tests/fixtures/filter/test.ppd"; }
    std::string wakeUpRecord() const { return work_.file("wakeup-args"); }
    std::string wakeUpPath() const {
        return root_.path() + "/Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS/540Helper";
    }

    // Customization tables without entries: the filter opens and closes its own PJL job.
    void installTables() {
        fs::create_directories(root_.file("Library/Printers/VELLORA/540/Plist"));
        vltest::writeFile(root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>PDL_Compornents</key><dict/></dict></plist>\n");
    }
    void installOlderSystem() {
        fs::create_directories(root_.file("System/Library/CoreServices"));
        vltest::writeFile(root_.file("System/Library/CoreServices/SystemVersion.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>ProductVersion</key><string>10.4.11</string></dict></plist>\n");
    }
    void installWakeUpApplication() {
        fs::create_directories(fs::path(wakeUpPath()).parent_path());
        fs::copy_file(vltest::binaryDir() + "/tests/filter/driver/wakeup_recorder", wakeUpPath());
    }

    vltest::ProcessOptions environment() const {
        vltest::ProcessOptions o;
        o.env["PPD"] = ppd();
        o.env["VLQUILL_SYSTEM_ROOT"] = root_.path();
        o.env["TMPDIR"] = spool_.path();
        o.env["VLQUILL_WAKEUP_RECORD"] = wakeUpRecord();
        return o;
    }

    // Runs the filter on a file holding input, with the job options given.
    vltest::ProcessResult runOnFile(const std::string& input, const std::string& options,
                                    vltest::ProcessOptions o) const {
        const std::string file = work_.file("job.ps");
        vltest::writeFile(file, input);
        return vltest::runProcess({filter(), "42", "user", "title", "1", options, file}, o);
    }
    vltest::ProcessResult runOnFile(const std::string& input, const std::string& options = "") const {
        return runOnFile(input, options, environment());
    }

    // Starts the filter on the job in file, with its print data going into a pipe the test holds.
    std::unique_ptr<RunningFilter> startOnFile(const std::string& file, const std::string& options) {
        return std::make_unique<RunningFilter>(
            std::vector<std::string>{filter(), "42", "user", "title", "1", options, file},
            std::map<std::string, std::string>{
                {"PPD", ppd()}, {"VLQUILL_SYSTEM_ROOT", root_.path()}, {"TMPDIR", spool_.path()}},
            work_.file("log"));
    }
    // Starts the filter on a job on its standard input that the test feeds.
    std::unique_ptr<RunningFilter> startOnInput(const std::string& options, rlim_t fileSizeLimit = RLIM_INFINITY) {
        return std::make_unique<RunningFilter>(
            std::vector<std::string>{filter(), "42", "user", "title", "1", options},
            std::map<std::string, std::string>{
                {"PPD", ppd()}, {"VLQUILL_SYSTEM_ROOT", root_.path()}, {"TMPDIR", spool_.path()}},
            work_.file("log"), fileSizeLimit);
    }
    std::string log() const { return vltest::readFile(work_.file("log")); }

    // True when no spool file is left in the spool directory.
    bool spoolDirectoryEmpty() const { return fs::is_empty(spool_.path()); }

    vltest::TempDir root_;
    vltest::TempDir spool_;
    vltest::TempDir work_;
};

TEST_F(FilterProcessTest, WrongArgumentCountsFailWithoutOutput) {
    const std::vector<std::vector<std::string>> commandLines = {
        {filter(), "1", "user", "title", "1"},
        {filter(), "1", "user", "title", "1", "", work_.file("a"), "extra"},
        {filter()},
    };
    for (const auto& argv : commandLines) {
        vltest::ProcessResult r = vltest::runProcess(argv, environment());
        EXPECT_EQ(r.exitStatus, 1) << argv.size() << " arguments";
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(vltest::problemLines(r.err).rfind("ERROR: ", 0), 0u) << r.err;
    }
}

TEST_F(FilterProcessTest, AnUnreadableFileFailsWithoutOutput) {
    vltest::ProcessResult r =
        vltest::runProcess({filter(), "1", "user", "title", "1", "", work_.file("missing.ps")}, environment());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vltest::problemLines(r.err), "ERROR: unable to open print file.\n");
}

// A file that opens but cannot be read (a directory) is an incomplete job, never a printed one.
TEST_F(FilterProcessTest, AnInputReadErrorIsReportedAndNotPrinted) {
    installTables();
    for (const char* options : {"", "Combination=2x2"}) {
        vltest::ProcessResult r =
            vltest::runProcess({filter(), "1", "user", "title", "1", options, work_.path()}, environment());
        EXPECT_EQ(r.exitStatus, 1) << options;
        EXPECT_EQ(r.out, "") << options;
        EXPECT_EQ(vltest::problemLines(r.err), "ERROR: unable to read print file.\n") << options;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, AJobWithoutItsPpdIsReportedAndNotPrinted) {
    installTables();
    vltest::ProcessOptions unset = environment();
    unset.env["PPD"] = std::nullopt;
    vltest::ProcessOptions missing = environment();
    missing.env["PPD"] = work_.file("missing.ppd");
    for (const auto& o : {unset, missing}) {
        vltest::ProcessResult r = runOnFile(kDocument, "", o);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(vltest::problemLines(r.err), "ERROR: [Filter] - ERROR: ppeOpenFile()\n");
    }
}

TEST_F(FilterProcessTest, APlainJobIsWrappedInTheFiltersOwnPjlJob) {
    installTables();
    vltest::ProcessResult r = runOnFile(kDocument);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, AJobOnStandardInputIsReadLikeAFile) {
    installTables();
    vltest::ProcessOptions o = environment();
    o.stdinData = kDocument;
    vltest::ProcessResult r = vltest::runProcess({filter(), "42", "user", "title", "1", ""}, o);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

// The pipes a job comes through and leaves by (as CUPS connects a filter) are asked for a larger
// buffer while the job runs, so that the programs on either side take turns far less often; the
// job prints the same.
TEST_F(FilterProcessTest, ThePipesOfAJobAreAskedForALargerBuffer) {
    installTables();
    const int largest = [] {
        FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r");
        int n = 0;
        if (f != nullptr && std::fscanf(f, "%d", &n) != 1) n = 0;
        if (f != nullptr) std::fclose(f);
        return std::min(n, 1024 * 1024);
    }();
    std::unique_ptr<RunningFilter> job = startOnInput("");
    ASSERT_TRUE(job->feed(kDocument.substr(0, 20)));
    EXPECT_TRUE(vltest::waitFor(
        [&] {
            return ::fcntl(job->input(), F_GETPIPE_SZ) >= largest && ::fcntl(job->output(), F_GETPIPE_SZ) >= largest;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(job->feed(kDocument.substr(20)));
    job->closeInput();
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(job->output(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(job->wait(), 0);
    EXPECT_EQ(out, kOwnJob + kDocument + kEndLines);
}

TEST_F(FilterProcessTest, OlderSystemsEndThePjlJobWithAnEcho) {
    installTables();
    installOlderSystem();
    vltest::ProcessResult r = runOnFile(kDocument);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kOlderEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

// A misinstalled driver (its customization file missing, unreadable or not one) still prints
// plain jobs, and says once, naming the file, why they lack their job-ticket settings.
TEST_F(FilterProcessTest, WithoutTablesTheJobIsStreamedWithoutPjlOfItsOwn) {
    const std::string plist = root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
    struct Case {
        const char* name;
        std::function<void()> install;
        const char* why;
    };
    const Case cases[] = {
        {"missing", [] {}, "No such file or directory"},
        {"unreadable (a directory)", [&] { fs::create_directories(plist); }, "not a file"},
        {"not a customization file",
         [&] {
             fs::remove_all(plist);
             vltest::writeFile(plist, "<plist version=\"1.0\"><dict/></plist>\n");
         },
         "not a customization property list with a \"PDL_Compornents\" dictionary"},
    };
    for (const Case& c : cases) {
        c.install();
        vltest::ProcessResult r = runOnFile(kDocument);
        EXPECT_EQ(r.exitStatus, 0) << c.name;
        EXPECT_EQ(r.out, kDocument) << c.name;
        EXPECT_EQ(vltest::problemLines(r.err), "WARNING: customization file " + plist + " cannot be loaded (" + c.why +
                                                   "); jobs print without their job-ticket settings.\n")
            << c.name;
    }
}

// A job that brings its own PJL job gets no envelope and no end lines of the filter's.
TEST_F(FilterProcessTest, AJobWithItsOwnPjlJobIsNotWrappedAgain) {
    installTables();
    const std::string input =
        "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kDocument + "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
    vltest::ProcessResult r = runOnFile(input);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, input);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, AnEmptyJobGivesEmptyOutput) {
    installTables();
    for (const char* options : {"", "Combination=2x2"}) {
        vltest::ProcessResult r = runOnFile("", options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_EQ(r.out, "") << options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << options;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

// A binary section with a byte count is copied by its count, whatever its data hold (the end
// comment, comments the streaming pass acts on, zero bytes, lone carriage returns); one without
// a count ends at the line that begins with "%%EndBinary", not at one that holds it after a zero
// byte. The job after both is handled again: its setup gets the orientation.
TEST_F(FilterProcessTest, BinarySectionsAreCopiedByteForByte) {
    installTables();
    const char kBinary[] =
        "\x00\x01\r\x02\r\n\xff\xfe\n@PJL JOB NAME = \"x\"\n%%Creator: cgpdftops\n%%EndBinary\n%%BeginSetup\n"
        "%%BeginPageSetup\n%%BeginFeature: *Duplex DuplexTumble\n<</Duplex true>> setpagedevice\n%%EndFeature\n"
        "%%DocumentSuppliedResources: procset bannerprint\n\r\r\x00\x00%%EndBinary";
    const std::string binary(kBinary, sizeof kBinary - 1);
    const std::string counted = "%%BeginBinary: " + std::to_string(binary.size()) + "\n" + binary + "\n%%EndBinary\n";
    const char kUncounted[] = "%%BeginBinary\n\x01\x00%%BeginSetup\nab\x00\x01%%EndBinary\n%%BeginSetup\n%%EndBinary\n";
    const std::string uncounted(kUncounted, sizeof kUncounted - 1);
    const std::string head = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + counted + uncounted;
    // Without page comments the spooled job is copied as it is, binary sections included.
    const std::string tail = "%%BeginSetup\n%%EndSetup\nshowpage\n%%EOF\n";
    const std::string orientation = vlfilter::sPclOrientationCommand(0);
    for (const char* options : {"", "Combination=2x2"}) {
        vltest::ProcessResult r = runOnFile(head + tail, options);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, kOwnJob + head + "%%BeginSetup\n" + orientation + tail.substr(13) + kEndLines) << options;
        EXPECT_EQ(vltest::problemLines(r.err), "");
    }
}

// The re-imposition passes index the spool file as the job flow wrote it: a counted section whose
// data hold page comments and "%%EndBinary" stays whole inside its page, whichever pass runs.
TEST_F(FilterProcessTest, ReimposedJobsKeepCountedBinarySectionsInTheirPages) {
    installTables();
    const char kBinary[] = "%%Page: 9 9\n%%EndBinary\n%%Page: 10 10\n\x00\x01\n%%Trailer\n%%EOF\n";
    const std::string binary(kBinary, sizeof kBinary - 1);
    const std::string section = "%%BeginBinary: " + std::to_string(binary.size()) + "\n" + binary + "%%EndBinary\n";
#include <functional>
    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n" + section +
                                 "(one) show showpage\n%%Page: 2 2\n(two) show showpage\n%%Trailer\n%%EOF\n";
    for (const char* options :
         {"FrontCoverPage=True FrontCoverOption=BlankPrinter", "VLDuplex=BookletL", "Combination=1x2"}) {
        vltest::ProcessResult r = runOnFile(document, options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_NE(r.out.find(section + "(one) show"), std::string::npos) << options;
        EXPECT_NE(r.out.find("(two) show"), std::string::npos) << options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << options;
    }
}

// The filter's PJL job ends once, at the very end of the print data, whatever the document's
// DSC: after a last line without its line end, and when a section left open on the last page
// hides the trailer, so that a pass that moves or repeats the last page does not take the end
// of the job along (a held job would end there, and the sheets after it print without it).
TEST_F(FilterProcessTest, ThePjlEndLinesCloseTheJobOnceAtItsVeryEnd) {
    installTables();
    const std::string head =
        "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%Page: 1 1\n(one) show showpage\n"
        "%%Page: 2 2\n(two) show showpage\n%%Page: 3 3\n";
    const std::string trailer = "%%Trailer\n%%EOF\n";
    struct Case {
        const char* name;
        std::string document;
    };
    const Case cases[] = {
        {"last line without its line end", head + "(three) show showpage\n%%Trailer\n%%EOF"},
        {"unterminated last page comment", head.substr(0, head.size() - 1)},
        {"embedded document left open",
         head + "%%BeginDocument: logo.eps\n%!PS-Adobe-3.0 EPSF-3.0\n(three) show showpage\n" + trailer},
        {"binary section left open", head + "%%BeginBinary\n(three) show showpage\n" + trailer},
        {"binary count past the end", head + "%%BeginBinary: 9999\n(three) show showpage\n" + trailer},
    };
    for (const Case& c : cases) {
        for (const char* options : {"", "FrontCoverPage=True FrontCoverOption=BlankPrinter", "VLDuplex=BookletL",
                                    "Combination=2x2", "OHPInterleave=True OHPInterOption=PrintedSingle"}) {
            vltest::ProcessResult r = runOnFile(c.document, options);
            const std::string where = std::string(c.name) + ", options " + options;
            EXPECT_EQ(r.exitStatus, 0) << where;
            EXPECT_TRUE(r.out.ends_with("\n" + kEndLines)) << where;
            size_t exits = 0;
            for (size_t at = r.out.find("\x1b%-12345X"); at != std::string::npos;
                 at = r.out.find("\x1b%-12345X", at + 1))
                ++exits;
            EXPECT_EQ(exits, 3u) << where;  // the job line and the two end lines
            EXPECT_EQ(vltest::problemLines(r.err), "") << where;
        }
    }
}

TEST_F(FilterProcessTest, AnUnrecognisedPosterJobIsTiledAsPstopsOutput) {
    installTables();
    vltest::ProcessResult r = runOnFile(kDocument, "Combination=2x2");
    EXPECT_EQ(r.exitStatus, 0);
    size_t tiles = 0;
    for (size_t at = r.out.find("%%Page: 1 "); at != std::string::npos; at = r.out.find("%%Page: 1 ", at + 1)) ++tiles;
    EXPECT_EQ(tiles, 4u);
    EXPECT_NE(r.out.find("userdict/VLsetpagedevice{pop}put"), std::string::npos);  // the page guards of pstops output
    EXPECT_EQ(vltest::problemLines(r.err), "");
    EXPECT_TRUE(spoolDirectoryEmpty());
}

// A booklet or poster that cannot be made (no printable area) is one ERROR: line, exit status 1,
// no print data, and neither spool file left behind.
TEST_F(FilterProcessTest, AFailedBookletOrPosterIsReportedAndLeavesNoSpoolFile) {
    installTables();
    for (const char* options : {"VLDuplex=BookletL media=Custom.0x842", "Combination=2x2 media=Custom.600x0"}) {
        vltest::ProcessResult r = runOnFile(kDocument, options);
        EXPECT_EQ(r.exitStatus, 1) << options;
        EXPECT_EQ(r.out, "") << options;
        const std::string problems = vltest::problemLines(r.err);
        EXPECT_EQ(problems.rfind("ERROR: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, EverySpooledJobLeavesNoSpoolFileBehind) {
    installTables();
    for (const char* options : {"FrontCoverPage=True FrontCoverOption=BlankPrinter", "VLDuplex=BookletL",
                                "OHPInterleave=True OHPInterOption=PrintedSingle", "Combination=1x2"}) {
        vltest::ProcessResult r = runOnFile(kDocument, options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_FALSE(r.out.empty()) << options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << options;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, ASpooledJobWithoutItsSpoolFileIsReportedAndNotPrinted) {
    installTables();
    vltest::ProcessOptions o = environment();
    o.env["TMPDIR"] = spool_.file("missing");
    vltest::ProcessResult spooled = runOnFile(kDocument, "Combination=2x2", o);
    EXPECT_EQ(spooled.exitStatus, 1);
    EXPECT_EQ(spooled.out, "");
    // One line that says what failed: the spool file's path (with the filter's process id) and why.
    const std::string prefix = "ERROR: unable to open print file. (cannot create spool file " + spool_.file("missing") +
                               "/pstoMacQuill2SpoolA.tmp.";
    const std::string problems = vltest::problemLines(spooled.err);
    EXPECT_TRUE(problems.starts_with(prefix)) << spooled.err;
    EXPECT_TRUE(problems.ends_with(": No such file or directory)\n")) << spooled.err;
    EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 1) << spooled.err;

    vltest::ProcessResult streamed = runOnFile(kDocument, "", o);
    EXPECT_EQ(streamed.exitStatus, 0);
    EXPECT_EQ(streamed.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(streamed.err), "");
}

TEST_F(FilterProcessTest, TheWakeUpApplicationRunsWithItsSixArgumentsAndIsWaitedFor) {
    installTables();
    installWakeUpApplication();
    vltest::ProcessResult r = runOnFile(kDocument, "WoLEnable=True DestMacAddr=00:1b:2c:3d:4e:5f");
    // The filter waited for the helper, so its record is complete as soon as the filter is done.
    ASSERT_TRUE(fs::exists(wakeUpRecord()));
    // The helper reads and writes nothing of the job: its standard input and output are
    // /dev/null and the job file is not passed on (other descriptors the filter itself
    // inherited may be).
    const std::string record = vltest::readFile(wakeUpRecord());
    const std::string inherited = "\ninherited ";
    ASSERT_NE(record.find(inherited), std::string::npos) << record;
    EXPECT_EQ(record.substr(0, record.find(inherited) + 1),
              "6\n" + wakeUpPath() +
                  "\nSendMagicPacket_XPC\nNULL\n00:1b:2c:3d:4e:5f\nNULL\nOFF\nstdin /dev/null\nstdout /dev/null\n");
    EXPECT_EQ(record.find(work_.file("job.ps")), std::string::npos) << record;
    EXPECT_EQ(r.exitStatus, 0);  // the helper's own status 7 is ignored
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, TheWakeUpApplicationNeedsWakeOnLanAndAnAddress) {
    installTables();
    installWakeUpApplication();
    for (const char* options : {"WoLEnable=True", "WoLEnable=True DestMacAddr=None",
                                "WoLEnable=False DestMacAddr=00:1b:2c:3d:4e:5f", "DestMacAddr=00:1b:2c:3d:4e:5f"}) {
        vltest::ProcessResult r = runOnFile(kDocument, options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_FALSE(fs::exists(wakeUpRecord())) << options;
        EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines) << options;
    }
}

TEST_F(FilterProcessTest, AMissingWakeUpApplicationDoesNotStopTheJob) {
    installTables();
    vltest::ProcessResult r = runOnFile(kDocument, "WoLEnable=true DestMacAddr=00:1b:2c:3d:4e:5f");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

// A spooled job that ends early, killed included, leaves nothing in the spool directory: the spool
// file never has a name there, not even while the job runs, and is reached through the
// descriptor alone. The signals that end a job log one ERROR: line and exit with status 1.
TEST_F(FilterProcessTest, ASpooledJobEndedBySignalLeavesNoSpoolFile) {
    installTables();
    struct Case {
        int signal;
        int status;
        std::string log;
    };
    const Case cases[] = {
        {SIGTERM, 1, "ERROR: job canceled (SIGTERM).\n"},
        {SIGPIPE, 1, "ERROR: unable to write print data (SIGPIPE).\n"},
        {SIGXFSZ, 1, "ERROR: file size limit exceeded (SIGXFSZ).\n"},
        {SIGKILL, 128 + SIGKILL, ""},
    };
    // More than the filter takes from its input at a time, so that some of it reaches the spool.
    const std::string start = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n@PJL SET HOLDKEY = \"1234\"\n" +
                              std::string(512 * 1024, 'x') + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        std::unique_ptr<RunningFilter> job = startOnInput("Combination=2x2");
        ASSERT_TRUE(job->feed(start));
        ASSERT_TRUE(
            vltest::waitFor([&] { return job->sizeOfOpenFileIn(spool_.path()) > 0; }, std::chrono::seconds(30)));
        EXPECT_TRUE(spoolDirectoryEmpty());  // mid-job: the spool file is written, nameless
        ASSERT_EQ(::kill(job->pid(), c.signal), 0);
        EXPECT_EQ(job->wait(), c.status);
        EXPECT_EQ(vltest::problemLines(log()), c.log);
        EXPECT_TRUE(spoolDirectoryEmpty());
    }
}

// The same signals from their real causes: the reader of the print data goes away while the
// second pass writes them, and the spool file grows past the file size limit.
TEST_F(FilterProcessTest, AClosedPrintDataReaderOrAFullSpoolFileEndsTheJobWithOneErrorLine) {
    installTables();
    const std::string job = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + std::string(512 * 1024, 'x') +
                            "\n%%Page: 1 1\nshowpage\n%%EOF\n";
    {
        std::unique_ptr<RunningFilter> filter = startOnInput("Combination=2x2");
        filter->closeOutput();
        ASSERT_TRUE(filter->feed(job));
        filter->closeInput();
        EXPECT_EQ(filter->wait(), 1);
        EXPECT_EQ(vltest::problemLines(log()), "ERROR: unable to write print data (SIGPIPE).\n");
        EXPECT_TRUE(spoolDirectoryEmpty());
    }
    {
        std::unique_ptr<RunningFilter> filter = startOnInput("Combination=2x2", 64 * 1024);
        filter->feed(job);  // the filter may end before it has read all of it
        filter->closeInput();
        EXPECT_EQ(filter->wait(), 1);
        EXPECT_EQ(vltest::problemLines(log()), "ERROR: file size limit exceeded (SIGXFSZ).\n");
        EXPECT_TRUE(spoolDirectoryEmpty());
    }
}

// A job file that shrinks while the filter reads it ends the job with one ERROR: line instead of
// printing a job cut short as if it were whole.
TEST_F(FilterProcessTest, AJobFileThatShrinksWhileItIsReadEndsTheJobWithOneErrorLine) {
    installTables();
    const std::string file = work_.file("shrinking.ps");
    std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";
    for (int line = 0; line < 100000; ++line) document += "(a line of text on the one page of the job) show\n";
    vltest::writeFile(file, document + "showpage\n%%EOF\n");
    std::unique_ptr<RunningFilter> job = startOnFile(file, "");
    // The print data are not read: with their pipe half full the filter is far from the end of the
    // job, and it waits there once the pipe is full.
    ASSERT_TRUE(vltest::waitFor(
        [&] {
            int queued = 0;
            return ::ioctl(job->output(), FIONREAD, &queued) == 0 && queued >= ::fcntl(job->output(), F_GETPIPE_SZ) / 2;
        },
        std::chrono::seconds(30)));
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    char buffer[65536];
    while (::read(job->output(), buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(job->wait(), 1);
    EXPECT_EQ(vltest::problemLines(log()), "ERROR: the print file shrank while it was read.\n");
}

// Runs the filter on the job file (or, with an empty file, on input fed to its standard input)
// with its print data going to whatever out is: a pipe, a socket or a file, as CUPS and a
// backend may connect it. reader, when given, reads the print data while the filter runs.
int runWithOutput(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int in, int out,
                  const std::function<void()>& reader) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    std::thread readAll;
    if (reader) readAll = std::thread(reader);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(out);
    if (readAll.joinable()) readAll.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The filter moves the unchanged bytes of a job file into its output in the kernel, in a way
// that depends on what the output is; the print data stay those of the same job read from a
// pipe, where every byte passes through the filter.
TEST_F(FilterProcessTest, PrintDataAreTheSameThroughAPipeASocketAndAFile) {
    installTables();
    auto documentOf = [](bool pages) {
        std::string document = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n/S {show} def\n%%EndProlog\n";
        for (int page = 1; page <= 400; ++page) {
            if (pages)
                document += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
                            "\n%%BeginPageSetup\n%%EndPageSetup\n";
            for (int line = 0; line < 120; ++line)
                document += "72 " + std::to_string(line * 6) + " moveto (text) S\r\n";
            document += "showpage\n";
        }
        return document + "%%Trailer\n%%EOF\n";
    };
    for (const bool pages : {true, false}) {
        const std::string document = documentOf(pages);
        const std::string file = work_.file("job.ps");
        vltest::writeFile(file, document);
        const std::map<std::string, std::string> env = {
            {"PPD", ppd()}, {"VLQUILL_SYSTEM_ROOT", root_.path()}, {"TMPDIR", spool_.path()}};
        auto drain = [](int fd, std::string* into) {
            return [fd, into] {
                char buffer[65536];
                ssize_t n = 0;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0) into->append(buffer, static_cast<size_t>(n));
                ::close(fd);
            };
        };
        for (const char* options :
             {"", "number-up=4 FrontCoverPage=True FrontCoverOption=BlankPrinter", "Combination=2x2"}) {
            std::vector<std::string> argv = {filter(), "42", "user", "title", "1", options};
            // The reference: the job on standard input, through a pipe the test feeds.
            int in[2], out[2];
            ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            std::thread feed([&] {
                for (size_t done = 0; done < document.size();) {
                    const ssize_t n = ::write(in[1], document.data() + done, document.size() - done);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                ::close(in[1]);
            });
            std::string reference;
            EXPECT_EQ(runWithOutput(argv, env, in[0], out[1], drain(out[0], &reference)), 0) << options << pages;
            feed.join();
            ::close(in[0]);
            ASSERT_GT(reference.size(), document.size() / 2) << options;

            argv.push_back(file);
            const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            std::string throughPipe, throughSocket;
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            EXPECT_EQ(runWithOutput(argv, env, devNull, out[1], drain(out[0], &throughPipe)), 0) << options;
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
            EXPECT_EQ(runWithOutput(argv, env, devNull, out[1], drain(out[0], &throughSocket)), 0) << options;
            const std::string printed = work_.file("printed.prn");
            EXPECT_EQ(runWithOutput(argv, env, devNull,
                                    ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), nullptr),
                      0)
                << options;
            ::close(devNull);
            EXPECT_TRUE(throughPipe == reference) << options << pages;
            EXPECT_TRUE(throughSocket == reference) << options << pages;
            EXPECT_TRUE(vltest::readFile(printed) == reference) << options << pages;
        }
    }
}

}  // namespace
