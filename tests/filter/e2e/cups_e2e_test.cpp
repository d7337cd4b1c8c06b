// End to end through the real scheduler: a private cupsd with the model's PPD and the built filter
// prints a document that Ghostscript made to a file device, and the test reads the printer data.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

const char kPrinter[] = "VL540";
const std::string kUel = "\x1b%-12345X";

// A cupsd started in the foreground, stopped (SIGTERM, then waited for) on destruction.
class Scheduler {
public:
    Scheduler(const std::string& conf, const std::string& filesConf) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", filesConf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Scheduler() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    bool started() const { return pid_ > 0; }
    // True while the process has not exited.
    bool running() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

// An IPP connection to the scheduler's domain socket.
struct HttpConnection {
    explicit HttpConnection(const std::string& socket)
        : http(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr)) {}
    ~HttpConnection() {
        if (http != nullptr) httpClose(http);
    }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    http_t* http;
};

// The state of one job of the test printer (0 when the scheduler does not list it).
int jobState(const std::string& socket, int jobId) {
    HttpConnection connection(socket);
    if (connection.http == nullptr) return 0;
    cups_job_t* jobs = nullptr;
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
        if (entry.path().filename() == "filter") continue;
        fs::create_directory_symlink(entry.path(), serverBin / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
        if (entry.path().filename() == "psToVLQuillPS") continue;
        fs::create_symlink(entry.path(), serverBin / "filter" / entry.path().filename());
    }
    fs::copy_file(filter, serverBin / "filter" / "psToVLQuillPS");
    ::chmod((serverBin / "filter" / "psToVLQuillPS").c_str(), 0755);
}

std::string bodyBetween(const std::string& data, const std::string& from, const std::string& to) {
    size_t begin = data.find(from);
    if (begin == std::string::npos) return "";
    begin += from.size();
    size_t end = data.find(to, begin);
    return end == std::string::npos ? "" : data.substr(begin, end - begin);
}

TEST(CupsEndToEnd, PrintsThroughPstopsAndTheFilterIntoAPjlJob) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its filters as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");

    vltest::TempDir dir;
    makeReadable(dir.path());
    const fs::path top(dir.path());
    const std::string socket = dir.file("cups.sock");
    const std::string device = dir.file("out.prn");
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
        fs::create_directories(top / sub);
        makeReadable((top / sub).string());
    }
    buildServerBin(top / "serverbin", vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS");
    const fs::path plist = top / "root/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist";
    fs::create_directories(plist.parent_path());
    fs::copy_file(vltest::sourceDir() + "/model/540/FilterCustomize.plist", plist);

    vltest::writeFile(dir.file("etc/cupsd.conf"),
                      "Listen " + socket +
                          "\n"
                          "Browsing No\nBrowseLocalProtocols none\nWebInterface No\nLogLevel debug\n"
                          "PageLogFormat %j %P %C\n"
                          "DefaultAuthType None\nMaxLogSize 0\n"
                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    vltest::writeFile(dir.file("etc/cups-files.conf"),
                      "ServerRoot " + dir.file("etc") + "\nServerBin " + dir.file("serverbin") + "\nRequestRoot " +
                          dir.file("spool") + "\nTempDir " + dir.file("tmp") + "\nCacheDir " + dir.file("cache") +
                          "\nStateDir " + dir.file("state") + "\nErrorLog " + dir.file("log/error_log") +
                          "\nAccessLog " + dir.file("log/access_log") + "\nPageLog " + dir.file("log/page_log") +
                          "\nUser lp\nGroup lp\nSystemGroup root\nFileDevice Yes\nSandboxing Relaxed\n"
                          "SetEnv VLQUILL_SYSTEM_ROOT " +
                          dir.file("root") + "\nSetEnv LSAN_OPTIONS suppressions=" + dir.file("lsan.supp") + "\n");
    // libcups 2.4 leaks the duplex names of its PPD cache when cupsMarkOptions meets
    // print-color-mode (which cupsd always sends); sanitizer builds of the filter must not fail
    // the job for that. Leaks of our own code are still reported.
    vltest::writeFile(dir.file("lsan.supp"), "leak:_ppdCacheCreateWithPPD\n");
    auto errorLog = [&] { return "cupsd error_log:\n" + vltest::readFile(dir.file("log/error_log")); };

    // The document, made by Ghostscript: three pages of text, as PostScript with DSC comments.
    const std::string document = dir.file("doc.ps");
    vltest::ProcessResult gs =
        vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                            "-sPAPERSIZE=a4", "-sOutputFile=" + document, "-c",
                            "/Helvetica findfont 24 scalefont setfont "
                            "72 700 moveto (Page one) show showpage 72 700 moveto (Page two) show showpage "
                            "72 700 moveto (Page three) show showpage"});
    ASSERT_EQ(gs.exitStatus, 0) << gs.err;

    Scheduler cupsd(dir.file("etc/cupsd.conf"), dir.file("etc/cups-files.conf"));
    ASSERT_TRUE(cupsd.started());
    bool up = vltest::waitFor(
        [&] {
            if (!cupsd.running()) return true;
            HttpConnection probe(socket);
            return probe.http != nullptr;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_TRUE(up && cupsd.running()) << errorLog();

    vltest::ProcessResult admin =
        vltest::runProcess({"/usr/sbin/lpadmin", "-h", socket, "-p", kPrinter, "-E", "-v", "file://" + device, "-P",
                            vltest::sourceDir() + "/model/540/VELLORA-540.ppd"});
    ASSERT_EQ(admin.exitStatus, 0) << admin.err << errorLog();

    // Prints the document with lp's arguments and waits for the job to end; its job id, or 0.
    auto print = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/usr/bin/lp", "-h", socket, "-d", kPrinter};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(document);
        vltest::ProcessResult lp = vltest::runProcess(command);
        EXPECT_EQ(lp.exitStatus, 0) << lp.err << errorLog();
        const std::string marker = std::string("request id is ") + kPrinter + "-";
        const size_t at = lp.out.find(marker);
        EXPECT_NE(at, std::string::npos) << lp.out;
        if (at == std::string::npos) return 0;
        const int jobId = std::atoi(lp.out.c_str() + at + marker.size());
        int state = 0;
        const bool finished = vltest::waitFor(
            [&] {
                state = jobState(socket, jobId);
                return state >= IPP_JSTATE_STOPPED;
            },
            std::chrono::seconds(180), std::chrono::milliseconds(100));
        EXPECT_TRUE(finished) << "job state " << state << "\n" << errorLog();
        EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << errorLog();
        return state == IPP_JSTATE_COMPLETED ? jobId : 0;
    };
    // The pages the page log counts for a job: its "total" entry ("job total N", which CUPS
    // writes at the job's end from the filter's PAGE: lines); -1 when there is none.
    auto loggedPages = [&](int jobId) {
        std::istringstream log(vltest::readFile(dir.file("log/page_log")));
        int job = 0, count = 0;
        std::string page;
        while (log >> job >> page >> count)
            if (job == jobId && page == "total") return count;
        return -1;
    };

    const int jobId = print({"-t", "e2e", "-o", "Duplex=DuplexTumble", "-o", "VLCollate=True", "-o",
                             "com.apple.print.PrintSettings.PMCopies..n.=2", "-o", "Offset=True", "-o",
                             "OutputMethod=Proof", "-o", "com.apple.print.JobInfo.PMJobName=E2EReport"});
    ASSERT_NE(jobId, 0);
    // Three pages, each printed twice by the printer from the PJL copy count.
    EXPECT_EQ(loggedPages(jobId), 6) << vltest::readFile(dir.file("log/page_log"));

    const std::string data = vltest::readFile(device);
    // The PJL envelope with the header lines of the options given, in serial order.
    const std::string header = kUel +
                               "@PJL JOB\n"
                               "@PJL SET JOBNAME = \"E2EReport\"\n"
                               "@PJL SET QTY = 2\n"
                               "@PJL SET OFFSET = ON\n"
                               "@PJL SET HOLD = PROOF\n"
                               "@PJL ENTER LANGUAGE = POSTSCRIPT\n"
                               "%!PS-Adobe-3.0";
    EXPECT_EQ(data.substr(0, header.size()), header) << data.substr(0, 400) << errorLog();
    const std::string end = kUel + "@PJL EOJ\n" + kUel + "\n";
    ASSERT_GE(data.size(), end.size());
    EXPECT_EQ(data.substr(data.size() - end.size()), end);

    // The PPD's duplex choice reached the output through the customization file's PS entry.
    EXPECT_NE(data.find("%%BeginFeature: *Duplex DuplexTumble\n<</Duplex true /Tumble true>>setpagedevice\n"),
              std::string::npos);
    EXPECT_EQ(data.find("<</Duplex true/Tumble true>>setpagedevice"), std::string::npos);
    EXPECT_NE(data.find("%%Pages: 3"), std::string::npos);
    EXPECT_NE(data.find("/VLOptions /ProcSet resourcestatus {pop pop <</PclOrientation 0>> /VLOptions /ProcSet "
                        "findresource /setVLoptions get exec} if\n"),
              std::string::npos);

    // The PostScript inside renders to the three pages (the printer's own procset stubbed).
    std::string body = bodyBetween(data, "@PJL ENTER LANGUAGE = POSTSCRIPT\n", kUel + "@PJL EOJ\n");
    ASSERT_FALSE(body.empty());
    const std::string stub = "/VLOptions << /setVLoptions { pop } bind >> /ProcSet defineresource pop\n";
    vltest::writeFile(dir.file("body.ps"), stub + body);
    vltest::ProcessResult text = vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                     "-sDEVICE=txtwrite", "-sOutputFile=-", dir.file("body.ps")});
    ASSERT_EQ(text.exitStatus, 0) << text.err << text.out;
    size_t one = text.out.find("Page one");
    size_t two = text.out.find("Page two");
    size_t three = text.out.find("Page three");
    EXPECT_TRUE(one != std::string::npos && two != std::string::npos && three != std::string::npos && one < two &&
                two < three)
        << text.out;

    // A secure-print job as a user gives it: the PIN typed for the PPD's custom option, the title
    // with -t. The printer holds it under that PIN; the title becomes the job name.
    const int secureId = print({"-t", "Quarterly report", "-o", "OutputMethod=SecurePrint", "-o",
                                "VLSecurePIN=Custom.4711", "-o", "JobNameType=LoginName"});
    ASSERT_NE(secureId, 0);
    const std::string secure = vltest::readFile(device);
    const std::string secureHeader = kUel +
                                     "@PJL JOB\n"
                                     "@PJL SET USERNAME = \"root\"\n"
                                     "@PJL SET JOBNAME = \"Quarterly report\"\n"
                                     "@PJL SET HOLD = ON\n"
                                     "@PJL SET HOLDTYPE = PRIVATE\n"
                                     "@PJL SET HOLDKEY = \"4711\"\n"
                                     "@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    EXPECT_EQ(secure.substr(0, secureHeader.size()), secureHeader) << secure.substr(0, 400) << errorLog();
    EXPECT_EQ(loggedPages(secureId), 3) << vltest::readFile(dir.file("log/page_log"));
}

}  // namespace
