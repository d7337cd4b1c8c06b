// SPDX-License-Identifier: Apache-2.0
#include "printer_app_server.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "render_support.hpp"

namespace fs = std::filesystem;

namespace vltest {

namespace {

// Runs the printer application as a child process for tests, in a test folder and on a loopback
// port, and talks to it as clients do. The constructor prepares the folder, starts the server and
// adds the printer vl540; failure_ holds what went wrong. The server and the program's own
// subcommands get the same environment, so they share one state folder. Print jobs, job queries
// and web requests open their own connection to port_ or to the control socket, and give back
// plain values, so no connection or IPP message outlives a call. pid_ tells whether there is a
// child to signal and wait for; stop() or awaitExit() must clear it before restart() can start
// another.
std::string program() {
    return binaryDir() + "/src/printerapp/VLQuillPrinterApp";
}

// With VLQUILL_TEST_SERVER_UNIT naming a system unit file, the server runs under that unit's
// restrictions as scripts/unit-sandbox.sh reproduces them, the test's folder kept writable.
std::vector<std::string> sandboxFor(const std::string& keep) {
    const char* unit = std::getenv("VLQUILL_TEST_SERVER_UNIT");
    // An empty list leaves the server's own command line first in argv, so the program is executed
    // directly. Otherwise these words come first and the server's command line follows as the
    // script's last arguments.
    if (unit == nullptr || unit[0] == '\0') return {};
    return {"/bin/bash", sourceDir() + "/scripts/unit-sandbox.sh", "--keep", keep, unit};
}

}  // namespace

// Does not report failure by itself: after a failed start or a failed add it returns with failure_
// set. A missing customization file is different, as copy_file throws.
PrinterAppServer::PrinterAppServer(const std::string& deviceUri, int conversionSeconds,
                                   const std::vector<std::string>& serverOptions,
                                   const std::map<std::string, std::string>& environment)
    : conversionSeconds_(conversionSeconds), serverOptions_(serverOptions), extraEnvironment_(environment) {
    state_ = dir_.file("state");
    // A server run as root converts as an unprivileged account, which reads the customization
    // file under the system root as it reads the installed one: the test's folder lets it pass.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The default device URI points at this folder, and printed() looks for the jobs' output in
    // it.
    fs::create_directories(dir_.file("out"));
    const fs::path plist = dir_.file("root/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
    fs::create_directories(plist.parent_path());
    fs::copy_file(sourceDir() + "/model/540/FilterCustomize.plist", plist);
    // The port was free a moment ago; another program on the machine may take it before the
    // server does, and then the server ends saying so: it is tried again on another.
    for (int attempt = 0;; ++attempt) {
        // A new port is picked for each attempt. Up to five are made, attempt 0 to 4, and only a
        // failure to listen is worth another; after a different failure the next port would fail
        // alike.
        port_ = freeLoopbackPort(false);
        if (start()) break;
        if (attempt == 4 || log().find("Unable to create listener socket") == std::string::npos) return;
    }
    // A caller's own device replaces the output folder, and then printed() finds a job only if
    // that device writes there too.
    const std::string device = deviceUri.empty() ? "file://" + dir_.file("out") : deviceUri;
    const ProcessResult add = command({"add", "-d", "vl540", "-m", "vellora_540", "-v", device});
    // The server is left running when the add fails, so its log can still be read; the destructor
    // ends it.
    if (add.exitStatus != 0) failure_ = "add failed: " + add.out + add.err + log();
}

// Starts the server on the port already in port_ and returns true only when it answers there.
// Choosing the port is left to the constructor, so restart() comes back on the same port with the
// same state folder.
bool PrinterAppServer::start() {
    std::vector<std::string> argv = sandboxFor(dir_.path());
    const std::vector<std::string> server = {program(), "server",
                                             "-o",      "server-port=" + std::to_string(port_),
                                             "-o",      "log-file=" + dir_.file("server.log"),
                                             "-o",      "log-level=debug",
                                             "-o",      "conversion-time-limit=" + std::to_string(conversionSeconds_)};
    argv.insert(argv.end(), server.begin(), server.end());
    // The caller's options come after the fixed ones, each behind an -o of its own, as the
    // server's command line expects them.
    for (const std::string& option : serverOptions_) {
        argv.emplace_back("-o");
        argv.push_back(option);
    }
    std::vector<std::string> env;
    const std::map<std::string, std::string> own = environment();
    // The test's own environment is passed on, except for names that environment() sets. Leaving
    // those out here keeps a name from appearing twice with two values, where it would be up to
    // the reader which one counts.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (own.count(var.substr(0, var.find('='))) == 0) env.push_back(var);
    }
    for (const auto& [name, value] : own) env.push_back(name + "=" + value);
    // These pointers lead into the strings of argv and env, so neither vector may change from here
    // to the fork. Both lists end in a null pointer, as execve requires.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The argument and environment lists are complete before the fork, so the child only calls
    // execve and _exit, which are allowed even if the test has other threads. If the program
    // cannot be executed the child ends with 127, and the parent sees a server that is no longer
    // running.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        failure_ = "cannot fork the server";
        return false;
    }
    // The wait also ends when the server has died, to save the rest of the 30 seconds. A true
    // result therefore means either answering or gone, and running() is asked again below to tell
    // them apart.
    const bool up = waitFor(
        [&] {
            if (!running()) return true;
            // Only once the server says it listens is what answers on the port this server.
            if (!saysItListens()) return false;
            Connection probe(port_);
            return probe.http != nullptr;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    if (!up || !running()) {
        failure_ = "the server did not come up\n" + log();
        return false;
    }
    // An earlier attempt may have left its message here; a server that is up has no failure.
    failure_.clear();
    return true;
}

// Asks the server to end and waits for it without a time limit, so that it is gone before the
// members, among them the test's folder, are destroyed. The check on pid_ matters: kill with -1
// would signal every process the user may signal, and with 0 the test's own process group.
PrinterAppServer::~PrinterAppServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

// Works only after stop() or awaitExit() has set pid_ to -1; while a child is still recorded it
// returns false and starts nothing.
bool PrinterAppServer::restart() {
    return pid_ <= 0 && start();
}

// Sends the signal and gives back awaitExit()'s result, or -1 if there is no server to signal.
int PrinterAppServer::stop(int signal, std::chrono::seconds timeout) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    return awaitExit(timeout);
}

// Returns the exit status of a server that ended in time, or 128 plus the signal that ended it, as
// a shell does: SIGTERM, 15, gives 143. The result is -1 if there was no server or it had to be
// killed.
int PrinterAppServer::awaitExit(std::chrono::seconds timeout) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const bool ended =
        waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout, std::chrono::milliseconds(10));
    // A server that outlasts the timeout is killed and then waited for, so no process or zombie is
    // left. The status of that forced end is not reported.
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // The process has been collected and its number may be given to another, so it must not be
    // signalled again. This also lets restart() go ahead.
    pid_ = -1;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The name depends on the user: root gets VLQuillPrinterApp.sock, user 1000 gets
// VLQuillPrinterApp1000.sock.
std::string PrinterAppServer::controlSocket() const {
    const uid_t uid = ::getuid();
    return state_ + "/VLQuillPrinterApp" + (uid == 0 ? std::string() : std::to_string(uid)) + ".sock";
}

bool PrinterAppServer::running() const {
    int status = 0;
    // With WNOHANG, waitpid gives 0 only while the child has not ended. For an ended child this
    // call collects the exit status, and later calls get an error instead of 0, so the answer
    // stays false.
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
}

std::map<std::string, std::string> PrinterAppServer::environment() const {
    std::map<std::string, std::string> env = {
        {"VLQUILL_PRINTERAPP_STATE_DIR", state_},
        {"VLQUILL_PRINTERAPP_PPD", sourceDir() + "/model/540/VELLORA-540.ppd"},
        {"VLQUILL_PRINTERAPP_FILTER", binaryDir() + "/src/filter/driver/psToVLQuillPS"},
        {"VLQUILL_PRINTERAPP_SAMPLE", sourceDir() + "/samples/layout-sample.ps"},
        {"VLQUILL_SYSTEM_ROOT", dir_.file("root")},
        {"VLQUILL_PRINTERAPP_PAM_DIR", dir_.file("pam")},
        {"LSAN_OPTIONS", "suppressions=" + sourceDir() + "/tests/printerapp/lsan.supp"}};
    // Applied last, so a test's own value replaces a default of the same name.
    for (const auto& [name, value] : extraEnvironment_) env[name] = value;
    return env;
}

// The queue name must be the one the constructor adds; the requests below use the same resource
// path.
std::string PrinterAppServer::printerUri() const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/vl540";
}

bool PrinterAppServer::saysItListens() const {
    // A server that cannot listen on its port ends, so a TCP listener in its log is the port. The
    // port as the log writes it is not compared: the Debian 13 build of PAPPL writes it a digit
    // short.
    const std::string text = log();
    const std::string listening = "Listening for connections on '";
    // A name that begins with a slash is a local socket, which can be logged without the TCP port
    // being open, so the search goes on to the next such line. Text like 'localhost:8000 counts,
    // '/tmp/x.sock does not.
    for (size_t at = text.find(listening); at != std::string::npos; at = text.find(listening, at + 1))
        if (text.compare(at + listening.size(), 1, "/") != 0) return true;
    return false;
}

std::string PrinterAppServer::log() const {
    // PAPPL moves a log of 1 MB aside (to NAME.O) and starts a new one: a busy debug log of a
    // slow run does, so the log is both.
    return "server log:\n" + readFile(dir_.file("server.log.O")) + readFile(dir_.file("server.log"));
}

// Runs the program with a subcommand and waits for its result. Where a name is given more than
// once, moreEnvironment wins over the constructor's extra environment, and that over the defaults.
ProcessResult PrinterAppServer::command(const std::vector<std::string>& args,
                                        const std::map<std::string, std::string>& moreEnvironment) const {
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    for (const auto& [name, value] : environment()) options.env[name] = value;
    for (const auto& [name, value] : moreEnvironment) options.env[name] = value;
    // PAPPL's shutdown subcommand ends without closing its connection, which a sanitizer build
    // reports as a leak of PAPPL's, not of this project.
    if (!args.empty() && args.front() == "shutdown") {
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Sanitizer options are separated by colons and a later one overrides an earlier one, so
        // the caller's settings stay and only leak detection is switched off: a=1 becomes
        // a=1:detect_leaks=0.
        options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    }
    return runProcess(argv, options);
}

// Sends the document over TCP; the result is the job's number, or 0 if no job was made.
int PrinterAppServer::printJob(const std::string& document, const std::string& format, const std::string& jobName,
                               const std::function<void(ipp_t*)>& attrs, std::string* error) const {
    Connection connection(port_);
    return sendPrintJob(connection.http, document, format, jobName, attrs, error);
}

int PrinterAppServer::printJobThroughControlSocket(const std::string& document, const std::string& format,
                                                   const std::string& jobName, const std::function<void(ipp_t*)>& attrs,
                                                   std::string* error) const {
    // A path with AF_LOCAL connects to the Unix socket, for which the port is unused. Connecting
    // blocks for at most 5000 ms.
    http_t* http = httpConnect2(controlSocket().c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    const int jobId = sendPrintJob(http, document, format, jobName, attrs, error);
    // sendPrintJob() leaves the connection open in every case, so the handle opened here is closed
    // here.
    if (http != nullptr) httpClose(http);
    return jobId;
}

// Shared by both ways to print. It does not take over the connection, and without one it returns 0
// and leaves error untouched.
int PrinterAppServer::sendPrintJob(http_t* http, const std::string& document, const std::string& format,
                                   const std::string& jobName, const std::function<void(ipp_t*)>& attrs,
                                   std::string* error) const {
    if (http == nullptr) return 0;
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    // The caller's attributes go in after the operation attributes, as IPP wants the operation
    // group first in a request.
    if (attrs) attrs(request);
    // libcups frees the request, whether or not it succeeds, so only the response is deleted here.
    ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/vl540", document.c_str());
    // A missing response or attribute reads as 0, and IPP job numbers start at 1, so 0 can stand
    // for failure.
    const int jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    // The last error belongs to the latest libcups request, so it is copied before another one is
    // made.
    if (error != nullptr) *error = cupsLastErrorString();
    ippDelete(response);
    return jobId;
}

// Asks once and does not wait. A refused or unanswered request gives state 0, which is no IPP job
// state.
JobOutcome PrinterAppServer::jobStatus(int jobId) const {
    JobOutcome outcome;
    Connection connection(port_);
    if (connection.http == nullptr) return outcome;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    outcome.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    // The message may be absent, and a string must not be assigned from a null pointer.
    if (const char* message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr))
        outcome.message = message;
    if (ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
        // Each reason is followed by a space, the last one too, so a test can search for a whole
        // word.
        for (int i = 0; i < ippGetCount(reasons); ++i)
            outcome.reasons += std::string(ippGetString(reasons, i, nullptr)) + " ";
    }
    ippDelete(response);
    return outcome;
}

namespace {

// Every attribute of an answer, one "name=value" a line.
std::string answerText(ipp_t* response) {
    std::string text;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        // A longer value is cut to fit, at 2047 characters.
        char value[2048];
        ippAttributeString(attr, value, sizeof(value));
        // The separators between attribute groups have no name, and a string cannot be built from
        // null; they show up as lines beginning with the equals sign.
        text += std::string(ippGetName(attr) != nullptr ? ippGetName(attr) : "") + "=" + value + "\n";
    }
    return text;
}

}  // namespace

// Asks in the name of the given user, so a test can compare what different users are told about
// one job. The text is empty without a connection.
std::string PrinterAppServer::jobAttributes(int jobId, const std::string& user) const {
    Connection connection(port_);
    if (connection.http == nullptr) return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    const std::string text = answerText(response);
    ippDelete(response);
    return text;
}

std::string PrinterAppServer::jobsAttributes(const std::string& user) const {
    Connection connection(port_);
    if (connection.http == nullptr) return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    // Without this, Get-Jobs answers only with jobs that have not finished.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    const std::string text = answerText(response);
    ippDelete(response);
    return text;
}

// Polls until the job is canceled, aborted or completed, the IPP states from 7 up; pending is 3
// and processing 5. After a timeout the last state seen is returned, so the caller must check it.
// A job number of 0 uses up the whole timeout, as its state never gets that far.
JobOutcome PrinterAppServer::waitForJob(int jobId, std::chrono::seconds timeout) const {
    JobOutcome outcome;
    waitFor(
        [&] {
            outcome = jobStatus(jobId);
            return outcome.state >= IPP_JSTATE_CANCELED;
        },
        timeout, std::chrono::milliseconds(50));
    return outcome;
}

bool PrinterAppServer::cancelJob(int jobId) const {
    Connection connection(port_);
    if (connection.http == nullptr) return false;
    ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippDelete(cupsDoRequest(connection.http, request, "/ipp/print/vl540"));
    // The successful statuses go from 0 to 2, the last being OK with conflicting attributes;
    // client errors start at 0x0400. The response itself is not needed, since libcups keeps its
    // status.
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

int PrinterAppServer::printerUpTime() const {
    Connection connection(port_);
    if (connection.http == nullptr) return -1;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-up-time");
    ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    ipp_attribute_t* upTime = ippFindAttribute(response, "printer-up-time", IPP_TAG_INTEGER);
    // The attribute is checked first because ippGetInteger would give 0 for a missing one, which
    // could be taken for a real time.
    const int seconds = upTime != nullptr ? ippGetInteger(upTime, 0) : -1;
    ippDelete(response);
    return seconds;
}

// The values are sent as single keywords in the printer group, so this suits defaults of that
// type. The result covers the request as a whole, not each default.
bool PrinterAppServer::setPrinterDefaults(const std::vector<std::pair<std::string, std::string>>& defaults) const {
    Connection connection(port_);
    if (connection.http == nullptr) return false;
    ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    for (const auto& [name, value] : defaults)
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
    ippDelete(cupsDoRequest(connection.http, request, "/ipp/print/vl540"));
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

std::string PrinterAppServer::printerAttributes(const std::vector<std::string>& names) const {
    Connection connection(port_);
    if (connection.http == nullptr) return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    // These pointers borrow from names, which outlives the call that copies them into the request.
    std::vector<const char*> wanted;
    for (const std::string& name : names) wanted.push_back(name.c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(wanted.size()),
                  nullptr, wanted.data());
    ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    std::string text;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        // Keeps the operation attributes, such as the answer's charset and language, and the
        // nameless separators out of the text.
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) continue;
        char value[4096];
        ippAttributeString(attr, value, sizeof(value));
        text += std::string(ippGetName(attr) != nullptr ? ippGetName(attr) : "") + "=" + value + "\n";
    }
    ippDelete(response);
    return text;
}

namespace {

// Reads the whole answer to the request just sent.
WebReply readReply(http_t* http) {
    WebReply reply;
    http_status_t status = HTTP_STATUS_CONTINUE;
    // httpUpdate gives CONTINUE while there are more header lines to read; any other value, an
    // error included, is the final status. The body can only be read after that.
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    reply.status = status;
    char buffer[8192];
    // Ends at 0, the end of the body, or at a negative value for an error; what had arrived by
    // then is kept.
    for (ssize_t got; (got = httpRead2(http, buffer, sizeof(buffer))) > 0;)
        reply.body.append(buffer, static_cast<size_t>(got));
    return reply;
}

// Builds a form body, escaping the values only: the value a b&c becomes a%20b%26c. Names are
// written as they are, so they must not hold characters that need escaping.
std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& form) {
    std::string body;
    for (const auto& [name, value] : form) {
        if (!body.empty()) body += '&';
        body += name + '=';
        for (const char byte : value) {
            // Bytes above 127 may be negative as char, which isalnum does not accept and which
            // would print as more than two hex digits.
            const auto c = static_cast<unsigned char>(byte);
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                body += static_cast<char>(c);
            } else {
                // Room for the percent sign, two hex digits and the closing null.
                char escaped[4];
                std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
                body += escaped;
            }
        }
    }
    return body;
}

}  // namespace

// Fetches a page, or submits a form to it if fields are given, without signing in. With withToken
// false the form goes out lacking the session field, to test how the server answers that.
WebReply PrinterAppServer::web(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form,
                               bool withToken, const std::string& range) const {
    return webRequest(path, form, withToken, range, "");
}

WebReply PrinterAppServer::webSignedIn(const std::string& credentials, const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& form) const {
    return webRequest(path, form, true, "", credentials);
}

// Gets the page first, even when a form is to be sent, because the session token is read from it.
// The reply returned is the page's without a form and the post's with one; a connection or
// transfer that fails gives a default reply.
WebReply PrinterAppServer::webRequest(const std::string& path,
                                      const std::vector<std::pair<std::string, std::string>>& form, bool withToken,
                                      const std::string& range, const std::string& credentials) const {
    // HTTP Basic authentication's field value, where credentials are given.
    std::string basic;
    if (!credentials.empty()) {
        // Base64 makes four characters of three bytes, so the buffer takes credentials of up to
        // 381 bytes: 508 characters and the null.
        char encoded[512];
        int size = sizeof(encoded);
        httpEncode64_2(encoded, size, credentials.data(), static_cast<int>(credentials.size()));
        basic = encoded;
    }
    Connection connection(port_);
    if (connection.http == nullptr) return {};
    // Clearing has to come before the fields are set, or it would drop them again. The range
    // applies to this fetch only, not to the post.
    httpClearFields(connection.http);
    if (!basic.empty()) httpSetField(connection.http, HTTP_FIELD_AUTHORIZATION, ("Basic " + basic).c_str());
    if (!range.empty()) httpSetField(connection.http, HTTP_FIELD_RANGE, range.c_str());
    if (httpGet(connection.http, path.c_str()) != 0) return {};
    WebReply page = readReply(connection.http);
    if (form.empty()) return page;

    std::vector<std::pair<std::string, std::string>> fields = form;
    const std::string marker = "name=\"session\" value=\"";
    const size_t at = page.body.find(marker);
    if (withToken && at != std::string::npos) {
        const size_t start = at + marker.size();
        // Takes the text from the marker to the next quote: value="ab12" gives ab12. On a page
        // without the marker nothing is added and the form is sent as it is.
        fields.emplace_back("session", page.body.substr(start, page.body.find('"', start) - start));
    }
    const std::string body = formEncoded(fields);
    // A connection of its own: the session token is the server's, not the connection's.
    Connection posting(port_);
    if (posting.http == nullptr) return {};
    httpClearFields(posting.http);
    if (!basic.empty()) httpSetField(posting.http, HTTP_FIELD_AUTHORIZATION, ("Basic " + basic).c_str());
    httpSetField(posting.http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
    // The length is sent among the headers, so it must be set before httpPost.
    httpSetLength(posting.http, body.size());
    if (httpPost(posting.http, path.c_str()) != 0 ||
        httpWrite2(posting.http, body.data(), body.size()) != static_cast<ssize_t>(body.size()))
        return {};
    return readReply(posting.http);
}

std::string PrinterAppServer::printed(const std::string& jobName) const {
    // The device file may be closed a moment after the job is reported completed.
    const std::string path = dir_.file("out/" + jobName + ".prn");
    waitFor([&] { return readFile(path).find("@PJL EOJ") != std::string::npos; }, std::chrono::seconds(5));
    // If the end mark does not come within five seconds, the file is returned as far as it was
    // written, and the test sees what is missing.
    return readFile(path);
}

// Names what is in the spool folder and below it, apart from .ipp files; subfolders count as
// entries too. The error code makes a folder that cannot be opened read as an empty one.
std::vector<std::string> PrinterAppServer::spoolFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(state_ + "/spool", ec))
        if (entry.path().extension() != ".ipp") files.push_back(entry.path().filename().string());
    return files;
}

int PrinterAppServer::printEndlessJob(const std::string& jobName) const {
    const std::string path = dir_.file(jobName + ".ps");
    // The loop pushes a number and pops it again, so it runs on without filling the stack and
    // ending in an error.
    writeFile(path, "%!PS\n{ 1 pop } loop\n");
    const int job = printJob(path, "application/postscript", jobName);
    // The number is returned only once the job is seen processing, so a test can cancel it or stop
    // the server in the middle of a conversion. A job that was refused or did not get there within
    // 30 seconds gives 0.
    if (job <= 0 || !waitFor([&] { return jobStatus(job).state == IPP_JSTATE_PROCESSING; }, std::chrono::seconds(30)))
        return 0;
    return job;
}

// Checks that the server still works, by printing a one-page document to its end. The spool is
// polled because its files may go a little after the job is reported completed, and files left by
// earlier jobs make the check fail as well.
bool PrinterAppServer::printsAndLeavesTheSpoolEmpty() const {
    const std::string path = dir_.file("still-serving.ps");
    writeFile(path, labelledDocument(1));
    return waitForJob(printJob(path, "application/postscript", "still-serving")).state == IPP_JSTATE_COMPLETED &&
           waitFor([&] { return spoolFiles().empty(); }, std::chrono::seconds(10));
}

// Gives the request in its encoded form, for tests that send or alter the bytes themselves. The
// request is not freed and stays the caller's.
std::string ippBytes(ipp_t* request) {
    std::string bytes;
    ippWriteIO(
        &bytes,
        [](void* context, ipp_uchar_t* buffer, size_t length) -> ssize_t {
            // The lambda captures nothing, as ippWriteIO takes a plain function pointer, so the
            // string reaches it as the context. Returning the full length tells libcups that the
            // whole piece was written.
            static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), length);
            return static_cast<ssize_t>(length);
        },
        1, nullptr, request);
    return bytes;
}

}  // namespace vltest
