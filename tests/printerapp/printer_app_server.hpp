// SPDX-License-Identifier: Apache-2.0
// A Printer Application server for process tests: the built program on a fresh state folder
// and a free port on the local host, one printer "vl540" on a device (a folder for file output
// by default), the model's customization file under a private system root. Clients talk to it
// with libcups' IPP calls, as an IPP client would.
#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vltest {

// An answer of the web interface.
struct WebReply {
    int status = 0;  // http_status_t, 0 when there was no answer
    std::string body;
};

// How a job ended, as a client sees it.
struct JobOutcome {
    int state = 0;  // ipp_jstate_t, 0 when the job could not be asked about
    std::string message;
    std::string reasons;
};

// An unencrypted IPP connection to the server on the local host (timeoutMs for each answer),
// closed on destruction; http is nullptr when it could not be made.
struct Connection {
    explicit Connection(int port, int timeoutMs = 10000)
        : http(httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, timeoutMs, nullptr)) {}
    ~Connection() {
        if (http != nullptr) httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* http;
};

class PrinterAppServer {
public:
    // deviceUri empty: a folder of files under the test's directory (file://.../out). The server
    // looks up PAM services in file("pam"); serverOptions are more "-o NAME=VALUE" settings, and
    // environment sets or replaces variables of the server's environment.
    explicit PrinterAppServer(const std::string& deviceUri = "", int conversionSeconds = 60,
                              const std::vector<std::string>& serverOptions = {},
                              const std::map<std::string, std::string>& environment = {});
    ~PrinterAppServer();
    PrinterAppServer(const PrinterAppServer&) = delete;
    PrinterAppServer& operator=(const PrinterAppServer&) = delete;

    // Sends the server signal and waits for it to end: its exit status (128 + the signal when
    // a signal ended it), -1 when it did not end within timeout (it is then killed).
    int stop(int signal, std::chrono::seconds timeout = std::chrono::seconds(30));
    // Waits for a server that was asked to stop some other way to end, as stop does.
    int awaitExit(std::chrono::seconds timeout = std::chrono::seconds(30));
    // Starts the server again on the same state folder and port; false when it does not come up
    // (failure() says why).
    bool restart();
    pid_t pid() const { return pid_; }
    // The path of the control socket, where the subcommands connect.
    std::string controlSocket() const;

    // Empty once the server runs with the printer added; otherwise what went wrong.
    const std::string& failure() const { return failure_; }
    bool running() const;

    int port() const { return port_; }
    std::string printerUri() const;
    const std::string& stateDir() const { return state_; }
    std::string outDir() const { return dir_.file("out"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string log() const;
    // Whether the server's log says it listens on TCP (on its port, as it ends when it cannot).
    bool saysItListens() const;

    // Runs the program with a subcommand against this server (same state folder), with more
    // environment variables where given.
    ProcessResult command(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& moreEnvironment = {}) const;

    // Sends a Print-Job with the document, its format and the job attributes that attrs adds
    // (in the job group); returns the job id, 0 when the request failed (error says why).
    int printJob(const std::string& document, const std::string& format, const std::string& jobName,
                 const std::function<void(ipp_t*)>& attrs = {}, std::string* error = nullptr) const;
    // The same Print-Job sent through the control socket, as a local client would.
    int printJobThroughControlSocket(const std::string& document, const std::string& format, const std::string& jobName,
                                     const std::function<void(ipp_t*)>& attrs = {}, std::string* error = nullptr) const;
    // Waits until the job is completed, canceled or aborted.
    JobOutcome waitForJob(int jobId, std::chrono::seconds timeout = std::chrono::seconds(120)) const;
    JobOutcome jobStatus(int jobId) const;
    // Every attribute of a job as a client (user) may read them, one "name=value" a line.
    std::string jobAttributes(int jobId, const std::string& user = "tester") const;
    // Every attribute of every job (Get-Jobs, which-jobs all) as user may read them, one
    // "name=value" a line.
    std::string jobsAttributes(const std::string& user) const;
    bool cancelJob(int jobId) const;
    // Sends a PostScript job that never ends (named jobName) and waits until it prints; its id,
    // 0 when it does not get that far.
    int printEndlessJob(const std::string& jobName = "endless") const;
    // Whether the server still prints a plain job and then holds no job files in its spool.
    bool printsAndLeavesTheSpoolEmpty() const;
    // The printer's printer-up-time (seconds); -1 when it cannot be asked.
    int printerUpTime() const;
    // Sets printer defaults (keyword values) with Set-Printer-Attributes, as the web interface does.
    bool setPrinterDefaults(const std::vector<std::pair<std::string, std::string>>& defaults) const;
    // Every value of the named printer attributes, one "name=value" a line, as Get-Printer-Attributes
    // returns them.
    std::string printerAttributes(const std::vector<std::string>& names) const;
    // GETs a page of the web interface (with a Range field where one is given); with form
    // fields, POSTs them to it as a browser sends a form, with the page's session token unless
    // withToken is false.
    WebReply web(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form = {},
                 bool withToken = true, const std::string& range = "") const;
    // The same as user:password signed in with HTTP Basic authentication (with an auth-service).
    WebReply webSignedIn(const std::string& credentials, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& form = {}) const;
    // What a job wrote to the file device (the folder's file named after the job).
    std::string printed(const std::string& jobName) const;
    // The files left in the spool folder but the job attribute files (.ipp) that PAPPL keeps for
    // its job history.
    std::vector<std::string> spoolFiles() const;

private:
    std::map<std::string, std::string> environment() const;
    WebReply webRequest(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form,
                        bool withToken, const std::string& range, const std::string& credentials) const;
    bool start();
    int sendPrintJob(http_t* http, const std::string& document, const std::string& format, const std::string& jobName,
                     const std::function<void(ipp_t*)>& attrs, std::string* error) const;

    int conversionSeconds_ = 60;
    std::vector<std::string> serverOptions_;
    std::map<std::string, std::string> extraEnvironment_;
    TempDir dir_;
    std::string state_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string failure_;
};

// The bytes of an IPP request, as a client writes them after the HTTP header.
std::string ippBytes(ipp_t* request);

}  // namespace vltest
