// SPDX-License-Identifier: Apache-2.0
// Secure print through the running server: every way a PIN comes in (IPP job-password, the
// vendor attribute, the submit subcommand's -o, a CUPS driverless queue) holds the job at the
// printer with it; a PIN that cannot be given (empty, short, hashed, lost at a restart) refuses
// the request or aborts the job, never prints it in the open; and no command line, answer, log
// line or file that others can read holds a PIN.
#include <cups/cups.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appsocket_listener.hpp"
#include "driverless_cups.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;

#define START_SERVER(server) ASSERT_EQ((server).failure(), "")

constexpr const char* kOpen = "@PJL SET HOLD = OFF";

// Whether the printer's data holds the job until pin is typed on the panel, and never prints it
// in the open.
bool heldWith(const std::string& data, const std::string& pin) {
    return data.find("@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = \"" + pin + "\"") !=
               std::string::npos &&
           data.find(kOpen) == std::string::npos;
}

std::function<void(ipp_t*)> jobPassword(const std::string& pin) {
    return [pin](ipp_t* request) {
        ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", pin.data(), static_cast<int>(pin.size()));
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "none");
    };
}

std::function<void(ipp_t*)> vendorPin(const std::string& pin) {
    return [pin](ipp_t* request) {
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "vellora-secure-pin", nullptr, pin.c_str());
    };
}

// The request sent as another user, with more attributes.
std::function<void(ipp_t*)> asUser(const std::string& user, const std::function<void(ipp_t*)>& more = {}) {
    return [user, more](ipp_t* request) {
        ippDeleteAttribute(request, ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME));
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
        if (more) more(request);
    };
}

// The job id the submit subcommand printed ("vl540-7"), 0 when it printed none.
int submittedJob(const vltest::ProcessResult& submit) {
    const size_t at = submit.out.find("vl540-");
    return submit.exitStatus == 0 && at != std::string::npos ? std::atoi(submit.out.c_str() + at + 6) : 0;
}

// A Create-Job (with createAttrs) and a Send-Document of the file (with sendAttrs) on one
// connection: the job id, 0 when Create-Job failed; sendStatus gets Send-Document's status.
int createAndSend(const PrinterAppServer& server, const std::string& file, const std::string& name,
                  const std::function<void(ipp_t*)>& createAttrs, const std::function<void(ipp_t*)>& sendAttrs,
                  ipp_status_t& sendStatus) {
    http_t* http =
        httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return 0;
    const std::string uri = server.printerUri();
    ipp_t* create = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    if (createAttrs) createAttrs(create);
    ipp_t* created = cupsDoRequest(http, create, "/ipp/print/vl540");
    const int job = ippGetInteger(ippFindAttribute(created, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(created);
    if (job > 0) {
        ipp_t* send = ippNewRequest(IPP_OP_SEND_DOCUMENT);
        ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
        ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/postscript");
        ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
        if (sendAttrs) sendAttrs(send);
        ippDelete(cupsDoFileRequest(http, send, "/ipp/print/vl540", file.c_str()));
        sendStatus = cupsLastError();
    }
    httpClose(http);
    return job;
}

std::string oneDocument(const vltest::TempDir& dir) {
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    return ps;
}

TEST(PrinterAppSecure, EveryWayInHoldsTheJobWithItsPin) {
    PrinterAppServer server;
    START_SERVER(server);
    // What makes CUPS and other clients send job-password at all.
    const std::string advertised = server.printerAttributes(
        {"job-password-supported", "job-password-encryption-supported", "job-password-length-supported"});
    EXPECT_NE(advertised.find("job-password-supported=8\n"), std::string::npos) << advertised;
    EXPECT_NE(advertised.find("job-password-encryption-supported=none\n"), std::string::npos) << advertised;
    EXPECT_NE(advertised.find("job-password-length-supported=4-8\n"), std::string::npos) << advertised;

    vltest::TempDir dir;
    const std::string ps = oneDocument(dir);
    struct Way {
        const char* name;
        std::string pin;
        int job;
    };
    ipp_status_t sent = IPP_STATUS_ERROR_INTERNAL;
    std::vector<Way> ways = {
        {"ipp-job-password", "4321",
         server.printJob(ps, "application/postscript", "ipp-job-password", jobPassword("4321"))},
        {"ipp-job-password-alone", "24681357",
         server.printJob(ps, "application/postscript", "ipp-job-password-alone",
                         [](ipp_t* r) { ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "24681357", 8); })},
        {"ipp-vendor-pin", "98765",
         server.printJob(ps, "application/postscript", "ipp-vendor-pin", vendorPin("98765"))},
        {"both-alike", "0042",
         server.printJob(ps, "application/postscript", "both-alike",
                         [](ipp_t* r) {
                             jobPassword("0042")(r);
                             vendorPin("0042")(r);
                         })},
        {"create-job", "13579", createAndSend(server, ps, "create-job", jobPassword("13579"), {}, sent)},
        {"submit-job-password", "1234",
         submittedJob(server.command(
             {"submit", "-d", "vl540", "-o", "job-name=submit-job-password", "-o", "job-password=1234", ps}))},
        {"submit-vendor-pin", "00123456",
         submittedJob(server.command(
             {"submit", "-d", "vl540", "-o", "job-name=submit-vendor-pin", "-o", "vellora-secure-pin=00123456", ps}))},
    };
    EXPECT_EQ(sent, IPP_STATUS_OK) << "Send-Document";
    for (const Way& way : ways) {
        ASSERT_GT(way.job, 0) << way.name << server.log().substr(0, 4000);
        const vltest::JobOutcome outcome = server.waitForJob(way.job);
        EXPECT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << way.name << ": " << outcome.message;
        const std::string data = server.printed(way.name);
        EXPECT_TRUE(heldWith(data, way.pin)) << way.name << ":\n" << data.substr(0, 400);
        // The held job's PIN is in the device file's PJL header: the file is the server's alone.
        struct stat st = {};
        ASSERT_EQ(::stat((server.outDir() + "/" + way.name + ".prn").c_str(), &st), 0) << way.name;
        EXPECT_EQ(st.st_mode & 077, 0u) << way.name << std::oct << " mode " << (st.st_mode & 07777);
    }
}

// A job that asks for a PIN the server cannot give the printer is refused at the request,
// client-error-attributes-or-values-not-supported with a reason, and nothing is printed.
TEST(PrinterAppSecure, PinThatCannotBeKeptIsRefused) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = oneDocument(dir);
    struct Refused {
        const char* name;
        std::function<void(ipp_t*)> attrs;
        const char* reason;
    };
    const Refused cases[] = {
        {"empty-password", [](ipp_t* r) { ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "", 0); },
         "4 to 8 digits"},
        {"short-password", jobPassword("123"), "4 to 8 digits"},
        {"long-password", jobPassword("123456789"), "4 to 8 digits"},
        {"letters", jobPassword("12ab"), "4 to 8 digits"},
        {"hashed",
         [](ipp_t* r) {
             ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", "0123456789abcdef", 16);
             ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "sha2-256");
         },
         "hashed"},
        {"short-vendor-pin", vendorPin("12"), "4 to 8 digits"},
        {"number-vendor-pin",
         [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "vellora-secure-pin", 1234); }, "4 to 8 digits"},
        {"two-pins",
         [](ipp_t* r) {
             jobPassword("1234")(r);
             vendorPin("5678")(r);
         },
         "differ"},
    };
    for (const Refused& c : cases) {
        std::string error;
        EXPECT_EQ(server.printJob(ps, "application/postscript", c.name, c.attrs, &error), 0) << c.name;
        EXPECT_EQ(cupsLastError(), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) << c.name << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // Create-Job and Validate-Job with a short PIN: refused, and no job waits for a document.
    for (const ipp_op_t op : {IPP_OP_CREATE_JOB, IPP_OP_VALIDATE_JOB}) {
        http_t* http =
            httpConnect2("localhost", server.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        ASSERT_NE(http, nullptr);
        ipp_t* request = ippNewRequest(op);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.printerUri().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
        jobPassword("12")(request);
        ippDelete(cupsDoRequest(http, request, "/ipp/print/vl540"));
        EXPECT_EQ(cupsLastError(), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) << ippOpString(op) << cupsLastErrorString();
        httpClose(http);
    }
    // The subcommand's empty PIN is refused the same way.
    const vltest::ProcessResult submit =
        server.command({"submit", "-d", "vl540", "-o", "job-name=submit-empty", "-o", "job-password=", ps});
    EXPECT_NE(submit.exitStatus, 0) << submit.out << submit.err;
    for (const Refused& c : cases)
        EXPECT_FALSE(std::filesystem::exists(server.outDir() + "/" + c.name + ".prn")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(server.outDir() + "/submit-empty.prn"));
    EXPECT_EQ(server.jobsAttributes("tester").find("job-id="), std::string::npos) << "no job was made";
    // A PIN that comes with the document, after the job was made without one, would be lost.
    ipp_status_t sent = IPP_STATUS_OK;
    const int late = createAndSend(server, ps, "late-pin", {}, jobPassword("2468"), sent);
    ASSERT_GT(late, 0);
    EXPECT_EQ(sent, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    EXPECT_TRUE(server.cancelJob(late));
    EXPECT_EQ(vltest::readFile(server.outDir() + "/late-pin.prn"), "");
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log().substr(0, 4000);
}

// The PIN lives in the server's memory only: a secure job still queued when the server
// restarts has lost it, and is aborted rather than printed without its hold.
TEST(PrinterAppSecure, PinLostAtRestartAbortsTheJob) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = oneDocument(dir);
    ASSERT_GT(server.printEndlessJob("blocker"), 0);
    const int password = server.printJob(ps, "application/postscript", "queued-password", jobPassword("57913579"));
    const int vendor = server.printJob(ps, "application/postscript", "queued-vendor", vendorPin("35793579"));
    ASSERT_GT(password, 0);
    ASSERT_GT(vendor, 0);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    // Nothing the server keeps across the restart (its state, the queued jobs' attribute files)
    // holds either PIN.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.stateDir(), ec)) {
        if (!entry.is_regular_file()) continue;
        const std::string kept = vltest::readFile(entry.path().string());
        for (const char* pin : {"57913579", "35793579"})
            EXPECT_EQ(kept.find(pin), std::string::npos) << pin << " in " << entry.path();
    }
    ASSERT_TRUE(server.restart()) << server.failure();
    for (const auto& [job, name] : {std::pair{password, "queued-password"}, std::pair{vendor, "queued-vendor"}}) {
        const vltest::JobOutcome outcome = server.waitForJob(job);
        EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED) << name << ": " << outcome.message;
        EXPECT_NE(outcome.message.find("no longer known"), std::string::npos) << name << ": " << outcome.message;
        EXPECT_EQ(vltest::readFile(server.outDir() + "/" + name + ".prn"), "") << name;
    }
}

// No answer gives a PIN or a token to anyone, the job's owner included, and a token a client
// sends is not taken: another user cannot print into someone's hold with that one's PIN.
TEST(PrinterAppSecure, NoAnswerCarriesAPinOrToken) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = oneDocument(dir);
    const int blocker = server.printEndlessJob("blocker");
    ASSERT_GT(blocker, 0);
    const int byPassword =
        server.printJob(ps, "application/postscript", "alice-password", asUser("alice", jobPassword("73915824")));
    const int byVendor =
        server.printJob(ps, "application/postscript", "alice-vendor", asUser("alice", vendorPin("46285719")));
    ASSERT_GT(byPassword, 0);
    ASSERT_GT(byVendor, 0);
    std::string seen;
    for (const char* user : {"alice", "mallory"}) {
        seen += server.jobsAttributes(user);
        for (int job : {byPassword, byVendor}) seen += server.jobAttributes(job, user);
    }
    EXPECT_NE(seen.find("alice-password"), std::string::npos) << "the answers list the jobs:\n" << seen;
    for (const char* secret : {"73915824", "46285719", "vellora-secure-pin", "vellora-secure-token"})
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in\n" << seen;

    // Mallory sends the token she could read (or one of her own) with her document.
    std::string token = "0123456789abcdef0123456789abcdef";
    if (const size_t at = seen.find("vellora-secure-token="); at != std::string::npos)
        token = seen.substr(at + 21, seen.find('\n', at) - at - 21);
    const int intruder = server.printJob(ps, "application/postscript", "mallory", asUser("mallory", [&](ipp_t* r) {
                                             ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "vellora-secure-token",
                                                          nullptr, token.c_str());
                                         }));
    ASSERT_GT(intruder, 0);
    ASSERT_TRUE(server.cancelJob(blocker));
    for (int job : {byPassword, byVendor, intruder})
        EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << job;
    EXPECT_TRUE(heldWith(server.printed("alice-password"), "73915824"));
    EXPECT_TRUE(heldWith(server.printed("alice-vendor"), "46285719"));
    const std::string mallory = server.printed("mallory");
    EXPECT_EQ(mallory.find("73915824"), std::string::npos) << mallory.substr(0, 400);
    EXPECT_NE(mallory.find(kOpen), std::string::npos) << "her own job, without a hold:\n" << mallory.substr(0, 400);
}

// The processes descending from pid (its children, theirs, ...).
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        for (pid_t up = parent; up > 1; up = parents.count(up) != 0 ? parents[up] : 0) {
            if (up == root) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// A /proc file with its NUL separators as spaces.
std::string procText(pid_t pid, const char* file) {
    std::string text = vltest::readFile("/proc/" + std::to_string(pid) + "/" + file);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// While a secure job converts, no command line of the server's programs holds its PIN: the
// filter alone gets it, in its environment, and the programs before it not at all.
TEST(PrinterAppSecure, PinIsInNoCommandLine) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string endless = dir.file("endless.ps");
    vltest::writeFile(endless, "%!PS\n{ 1 pop } loop\n");
    const int job = server.printJob(endless, "application/postscript", "endless-secure", jobPassword("86421357"));
    ASSERT_GT(job, 0);
    std::map<std::string, pid_t> programs;
    std::string lines;
    ASSERT_TRUE(vltest::waitFor(
        [&] {
            programs.clear();
            lines.clear();
            for (pid_t pid : descendants(server.pid())) {
                const std::string cmdline = procText(pid, "cmdline");
                lines += cmdline + "\n";
                for (const char* name : {"psToVLQuillPS", "pdftops", "pdftopdf", "gs"})
                    if (cmdline.rfind(std::string(name) + " ", 0) == 0) programs[name] = pid;
            }
            return programs.size() == 4;
        },
        std::chrono::seconds(30)))
        << lines;
    EXPECT_EQ(lines.find("86421357"), std::string::npos) << lines;
    EXPECT_NE(procText(programs["psToVLQuillPS"], "environ").find("86421357"), std::string::npos);
    for (const char* name : {"pdftops", "pdftopdf", "gs"})
        EXPECT_EQ(procText(programs[name], "environ").find("86421357"), std::string::npos) << name;
    EXPECT_TRUE(server.cancelJob(job));
    EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_CANCELED);
}

// At log level debug (the test server's) PAPPL logs every request attribute: a PIN is logged by
// its name only, whether it came right or was refused.
TEST(PrinterAppSecure, DebugLogShowsNoPin) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = oneDocument(dir);
    const int password = server.printJob(ps, "application/postscript", "logged-password", jobPassword("51739264"));
    const int vendor = server.printJob(ps, "application/postscript", "logged-vendor", vendorPin("62840175"));
    EXPECT_EQ(server.printJob(ps, "application/postscript", "logged-refused", jobPassword("918273645")), 0);
    ASSERT_GT(password, 0);
    ASSERT_GT(vendor, 0);
    EXPECT_EQ(server.waitForJob(password).state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(server.waitForJob(vendor).state, IPP_JSTATE_COMPLETED);
    const std::string log = server.log();
    EXPECT_NE(log.find("job-password"), std::string::npos) << "the request attributes are logged";
    for (const char* pin : {"51739264", "62840175", "918273645"})
        EXPECT_EQ(log.find(pin), std::string::npos) << pin << " in the " << log;
}

// A CUPS driverless queue (lpadmin -m everywhere) sends lp's job-password to the printer, which
// advertises it: the job reaches the device held with its PIN; a PIN the printer refuses
// prints nothing.
TEST(PrinterAppSecure, DriverlessQueueSendsTheJobPassword) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its backends as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    PrinterAppServer app(printer.uri());
    ASSERT_EQ(app.failure(), "");
    vltest::DriverlessCups cups;
    ASSERT_TRUE(cups.up()) << cups.errorLog();
    const vltest::ProcessResult admin = vltest::runProcess(
        {"/usr/sbin/lpadmin", "-h", cups.socket(), "-p", "VL540", "-E", "-v", app.printerUri(), "-m", "everywhere"});
    ASSERT_EQ(admin.exitStatus, 0) << admin.err << cups.errorLog();
    vltest::TempDir dir;
    const std::string pdf = dir.file("doc.pdf");
    ASSERT_EQ(vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, oneDocument(dir)})
                  .exitStatus,
              0);
    EXPECT_EQ(cups.print("VL540", pdf, {"job-password=1234"}), IPP_JSTATE_COMPLETED) << cups.errorLog() << app.log();
    ASSERT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(heldWith(printer.received(), "1234")) << printer.received().substr(0, 400);
}

}  // namespace
