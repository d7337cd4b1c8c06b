// SPDX-License-Identifier: Apache-2.0
#include "private_cups.hpp"

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace vltest {

namespace {

// Runs a private cupsd inside a temporary directory, submits jobs to it with the command-line
// clients and reads back the bytes that its one queue wrote to a plain file. The constructor lays
// out the directories and configuration, launches the scheduler, waits for its socket and then
// adds the queue; callers check failure() before they print. print and ipptool take the job number
// from the client's output and pass it to finished, which polls the scheduler and then reads the
// device file. Jobs share that file, so each must be finished before the next is submitted.
const char kPrinter[] = "VL540";

// An IPP connection to the scheduler's domain socket.
struct HttpConnection {
    explicit HttpConnection(const std::string& socket)
        : http(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr)) {}
    ~HttpConnection() {
        if (http != nullptr) httpClose(http);
    }
    // A copy would close the same http_t a second time.
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    http_t* http;
};

// The state of one job of the test printer (0 when the scheduler does not list it).
int jobState(const std::string& socket, int jobId) {
    HttpConnection connection(socket);
    // A failed connection gives 0 like an unlisted job, so a polling caller simply tries again.
    if (connection.http == nullptr) return 0;
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of every user, and CUPS_WHICHJOBS_ALL includes ended ones; without
    // it a completed job would drop out of the list and read as 0.
    int count = cupsGetJobs2(connection.http, &jobs, kPrinter, 0, CUPS_WHICHJOBS_ALL);
    int state = 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == jobId) state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    return state;
}

void makeReadable(const std::string& dir) {
    ::chmod(dir.c_str(), 0755);
}

// A copy of the system's ServerBin with the built filter under filter/, in place of one that a
// package may have installed there.
void buildServerBin(const fs::path& serverBin, const std::string& filter) {
    fs::create_directories(serverBin / "filter");
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups")) {
        // The filter directory has to be a real one: through a link, the copy below would land in
        // the system's own directory.
        if (entry.path().filename() == "filter") continue;
        fs::create_directory_symlink(entry.path(), serverBin / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
        // Keeps the name free, since copy_file throws when its target exists.
        if (entry.path().filename() == "psToVLQuillPS") continue;
        fs::create_symlink(entry.path(), serverBin / "filter" / entry.path().filename());
    }
    fs::copy_file(filter, serverBin / "filter" / "psToVLQuillPS");
    ::chmod((serverBin / "filter" / "psToVLQuillPS").c_str(), 0755);
}

}  // namespace

// Failing file operations throw, while a scheduler or lpadmin that fails is reported through
// failure_.
PrivateCups::PrivateCups() {
    makeReadable(dir_.path());
    const fs::path top(dir_.path());
    socket_ = dir_.file("cups.sock");
    device_ = dir_.file("out.prn");
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
        fs::create_directories(top / sub);
        makeReadable((top / sub).string());
    }
    // Filters run as lp and make their spool files in the scheduler's TempDir.
    ::chmod(dir_.file("tmp").c_str(), 01777);
    buildServerBin(top / "serverbin", binaryDir() + "/src/filter/driver/psToVLQuillPS");
    // SetEnv below hands this root directory to the filters as VLQUILL_SYSTEM_ROOT.
    const fs::path plist = top / "root/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist";
    fs::create_directories(plist.parent_path());
    fs::copy_file(sourceDir() + "/model/540/FilterCustomize.plist", plist);

    // loggedPages parses exactly the three fields of this PageLogFormat. MaxLogSize 0 turns log
    // rotation off, so the logs stay whole for the tests.
    writeFile(dir_.file("etc/cupsd.conf"),
              "Listen " + socket_ +
                  "\n"
                  "Browsing No\nBrowseLocalProtocols none\nWebInterface No\nLogLevel debug\n"
                  "PageLogFormat %j %P %C\n"
                  "DefaultAuthType None\nMaxLogSize 0\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // FileDevice Yes is what lets the queue have a file: device.
    writeFile(dir_.file("etc/cups-files.conf"),
              "ServerRoot " + dir_.file("etc") + "\nServerBin " + dir_.file("serverbin") + "\nRequestRoot " +
                  dir_.file("spool") + "\nTempDir " + dir_.file("tmp") + "\nCacheDir " + dir_.file("cache") +
                  "\nStateDir " + dir_.file("state") + "\nErrorLog " + dir_.file("log/error_log") + "\nAccessLog " +
                  dir_.file("log/access_log") + "\nPageLog " + dir_.file("log/page_log") +
                  "\nUser lp\nGroup lp\nSystemGroup root\nFileDevice Yes\nSandboxing Relaxed\n"
                  "SetEnv VLQUILL_SYSTEM_ROOT " +
                  dir_.file("root") + "\nSetEnv LSAN_OPTIONS suppressions=" + dir_.file("lsan.supp") + "\n");
    // libcups 2.4 leaks the duplex names of its PPD cache when cupsMarkOptions meets
    // print-color-mode (which cupsd always sends); sanitizer builds of the filter must not fail
    // the job for that. Leaks of our own code are still reported.
    writeFile(dir_.file("lsan.supp"), "leak:_ppdCacheCreateWithPPD\n");

    // cupsd reads both configuration files as it starts, so they have to be written by now.
    cupsd_.emplace(dir_.file("etc/cupsd.conf"), dir_.file("etc/cups-files.conf"));
    if (!cupsd_->started()) {
        failure_ = "cannot fork cupsd";
        return;
    }
    // A cupsd that has died also ends the wait, instead of using up the 60 seconds; that is why
    // running() is asked again afterwards.
    const bool up = waitFor(
        [&] {
            if (!running()) return true;
            HttpConnection probe(socket_);
            return probe.http != nullptr;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    if (!up || !running()) {
        failure_ = "cupsd did not come up\n" + errorLog();
        return;
    }
    // After -p, -E enables the queue and makes it accept jobs; before it, the same flag would ask
    // for encryption.
    ProcessResult admin = runProcess({"/usr/sbin/lpadmin", "-h", socket_, "-p", kPrinter, "-E", "-v",
                                      "file://" + device_, "-P", sourceDir() + "/model/540/VELLORA-540.ppd"});
    if (admin.exitStatus != 0) failure_ = "lpadmin failed: " + admin.err + errorLog();
}

PrivateCups::~PrivateCups() = default;

bool PrivateCups::running() const {
    return cupsd_ && cupsd_->running();
}

std::string PrivateCups::pageLog() const {
    return "cupsd page_log:\n" + readFile(dir_.file("log/page_log"));
}

// A line such as "5 total 6" gives 6 for job 5. Lines of other jobs or without "total" are passed
// over, and -1 means that no total was logged.
int PrivateCups::loggedPages(int jobId) const {
    std::istringstream log(readFile(dir_.file("log/page_log")));
    int job = 0;
    int count = 0;
    std::string page;
    while (log >> job >> page >> count)
        if (job == jobId && page == "total") return count;
    return -1;
}

std::string PrivateCups::errorLog() const {
    return "cupsd error_log:\n" + readFile(dir_.file("log/error_log"));
}

PrivateCups::Printed PrivateCups::finished(int jobId) const {
    Printed printed;
    printed.jobId = jobId;
    waitFor(
        [&] {
            printed.state = jobState(socket_, jobId);
            // IPP numbers the states so that stopped (6), canceled (7), aborted (8) and completed
            // (9) end the wait, while pending, held, processing and the 0 of jobState go on. After
            // 180 seconds the last state seen is returned as it is.
            return printed.state >= IPP_JSTATE_STOPPED;
        },
        std::chrono::seconds(180), std::chrono::milliseconds(100));
    // Read only after the wait, because the file is incomplete while the job is still printing.
    printed.data = readFile(device_);
    return printed;
}

PrivateCups::Printed PrivateCups::print(const std::string& file, const std::vector<std::string>& options,
                                        const std::string& title, int copies) {
    std::vector<std::string> args = {"/usr/bin/lp",         "-h", socket_, "-d", kPrinter, "-t", title, "-n",
                                     std::to_string(copies)};
    for (const std::string& option : options) {
        args.push_back("-o");
        args.push_back(option);
    }
    args.push_back(file);
    ProcessResult lp = runProcess(args);
    const std::string marker = std::string("request id is ") + kPrinter + "-";
    const size_t at = lp.out.find(marker);
    // A refused submission returns a default Printed without waiting.
    if (lp.exitStatus != 0 || at == std::string::npos) return {};
    // From "request id is VL540-12 (1 file(s))" atoi starts at 12 and stops at the space.
    return finished(std::atoi(lp.out.c_str() + at + marker.size()));
}

PrivateCups::IppRun PrivateCups::ipptool(const std::string& test, const std::string& file) {
    IppRun run;
    const std::string testFile = dir_.file("run.test");
    writeFile(testFile, test);
    // ipptool reaches a domain socket through its path, percent-encoded, as the URI's host.
    std::string host;
    // For example, /tmp/x becomes %2Ftmp%2Fx; a bare slash would end the host part of the URI.
    for (char c : socket_) host += c == '/' ? std::string("%2F") : std::string(1, c);
    std::vector<std::string> args = {"/usr/bin/ipptool", "-t", "-v"};
    // ipptool puts the -f file in place of $filename in the test.
    if (!file.empty()) {
        args.push_back("-f");
        args.push_back(file);
    }
    args.push_back("ipp://" + host + "/printers/" + kPrinter);
    args.push_back(testFile);
    run.tool = runProcess(args);
    const std::string marker = "job-id (integer) = ";
    // -v makes ipptool print the attributes in which this marker is sought. A test that creates no
    // job, such as Get-Printer-Attributes, leaves run.printed at its defaults.
    if (const size_t at = run.tool.out.find(marker); at != std::string::npos)
        run.printed = finished(std::atoi(run.tool.out.c_str() + at + marker.size()));
    return run;
}

// The given arguments follow -p, so they change the existing test queue, and the change lasts for
// later jobs.
ProcessResult PrivateCups::lpadmin(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/sbin/lpadmin", "-h", socket_, "-p", kPrinter};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

// Only standard output is returned; a failing lpstat shows up merely as missing text.
std::string PrivateCups::lpstat(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/lpstat", "-h", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv).out;
}

}  // namespace vltest
