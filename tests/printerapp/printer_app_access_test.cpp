// SPDX-License-Identifier: Apache-2.0
// Who may do what on the running Printer Application: an ordinary local account over loopback
// TCP, a client from another host (an address of a network namespace the test makes), and
// accounts that sign in through a PAM service of the test's own.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "netns.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;

#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

// What the server answered to one request.
struct Answer {
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    std::string text;  // every attribute of the answer, one "name=value" a line
    int jobId = 0;
    bool ok() const { return status <= IPP_STATUS_OK_CONFLICTING; }
};

// Where a client sends its requests, and as whom.
struct Client {
    std::string host = "localhost";
    int port = 0;
    std::string user = "tester";  // requesting-user-name
    std::string signIn;           // "user:password" sent as HTTP Basic; empty for none

    // Sends one request for the printer vl540 (fill adds its attributes; document, when given, is
    // sent with it) and reads the answer. The client never prompts for a password.
    Answer ask(ipp_op_t op, const std::function<void(ipp_t*)>& fill = {}, const std::string& document = "") const {
        cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
                           nullptr);
        Answer answer;
        http_t* http =
            httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
        if (http == nullptr) {
            answer.text = "no connection";
            return answer;
        }
        if (!signIn.empty()) {
            char encoded[512];
            httpEncode64_2(encoded, sizeof(encoded), signIn.c_str(), static_cast<int>(signIn.size()));
            httpSetAuthString(http, "Basic", encoded);
        }
        ipp_t* request = ippNewRequest(op);
        const std::string uri = "ipp://" + host + ":" + std::to_string(port) + "/ipp/print/vl540";
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
        if (fill) fill(request);
        ipp_t* response = document.empty() ? cupsDoRequest(http, request, "/ipp/print/vl540")
                                           : cupsDoFileRequest(http, request, "/ipp/print/vl540", document.c_str());
        answer.status = cupsLastError();
        answer.text = std::string(cupsLastErrorString()) + "\n";
        for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
            char value[2048];
            ippAttributeString(attr, value, sizeof(value));
            answer.text += std::string(ippGetName(attr) != nullptr ? ippGetName(attr) : "--") + "=" + value + "\n";
        }
        answer.jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
        ippDelete(response);
        httpClose(http);
        return answer;
    }

    // A job that waits, held, until it is released: its id, 0 when it was refused.
    int printHeld(const std::string& document, const std::string& name) const {
        return ask(
                   IPP_OP_PRINT_JOB,
                   [&](ipp_t* request) {
                       ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
                       ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                                    "application/postscript");
                       ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
                   },
                   document)
            .jobId;
    }

    Answer onJob(ipp_op_t op, int jobId, const std::function<void(ipp_t*)>& fill = {}) const {
        return ask(op, [&](ipp_t* request) {
            ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
            if (fill) fill(request);
        });
    }

    // Get-Jobs of every job, or with "my-jobs" of the client's own.
    Answer jobs(bool mine = false) const {
        return ask(IPP_OP_GET_JOBS, [&](ipp_t* request) {
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
            if (mine) ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
        });
    }

    Answer setOutputMethodDefault(const char* value) const {
        return ask(IPP_OP_SET_PRINTER_ATTRIBUTES, [&](ipp_t* request) {
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "vellora-output-method-default", nullptr, value);
        });
    }
};

// A page of the web interface as a browser on host gets it (encrypted when the server asks);
// the status and the page.
std::string webPage(const std::string& host, int port, const std::string& path) {
    http_t* http =
        httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
    if (http == nullptr) return "no connection";
    std::string page;
    httpClearFields(http);
    if (httpGet(http, path.c_str()) == 0) {
        http_status_t status = HTTP_STATUS_CONTINUE;
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        page = std::to_string(status) + "\n";
        char buffer[8192];
        for (ssize_t got; (got = httpRead2(http, buffer, sizeof(buffer))) > 0;)
            page.append(buffer, static_cast<size_t>(got));
    }
    httpClose(http);
    return page;
}

// Posts a form of the web interface as a browser on this host does, with the session token of
// the page (fetched first on a connection of its own: PAPPL closes it after some pages); the
// status and the answer.
std::string postForm(int port, const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::string& host = "localhost") {
    const std::string page = webPage(host, port, path);
    const std::string marker = "name=\"session\" value=\"";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return "no session token in\n" + page;
    const size_t start = at + marker.size();
    std::string body = "session=" + page.substr(start, page.find('"', start) - start);
    for (const auto& [name, value] : fields) body += "&" + name + "=" + value;  // plain letters and digits
    http_t* http =
        httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
    if (http == nullptr) return "no connection";
    std::string answer;
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
    httpSetLength(http, body.size());
    if (httpPost(http, path.c_str()) == 0 &&
        httpWrite2(http, body.data(), body.size()) == static_cast<ssize_t>(body.size())) {
        http_status_t status = HTTP_STATUS_CONTINUE;
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        answer = std::to_string(status) + "\n";
        char buffer[8192];
        for (ssize_t got; (got = httpRead2(http, buffer, sizeof(buffer))) > 0;)
            answer.append(buffer, static_cast<size_t>(got));
    }
    httpClose(http);
    return answer;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int jobState(const Client& admin, int jobId) {
    const Answer answer = admin.onJob(IPP_OP_GET_JOB_ATTRIBUTES, jobId);
    const size_t at = answer.text.find("job-state=");
    if (at == std::string::npos) return 0;
    const std::string state = answer.text.substr(at + 10, answer.text.find('\n', at) - at - 10);
    for (int value = IPP_JSTATE_PENDING; value <= IPP_JSTATE_COMPLETED; ++value)
        if (state == ippEnumString("job-state", value)) return value;
    return 0;
}

// Runs body in a child process that runs as the account (its own groups only) and returns what
// went wrong there ("" for nothing).
std::string asAccount(const passwd& account, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        if (::initgroups(account.pw_name, account.pw_gid) != 0 || ::setgid(account.pw_gid) != 0 ||
            ::setuid(account.pw_uid) != 0)
            result = "cannot become the account";
        else
            result = body();
        const ssize_t written = ::write(fds[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof(buffer))) > 0;)
        result.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += "the child ended badly";
    return result;
}

std::string psDocument(const vltest::TempDir& dir) {
    const std::string path = dir.file("doc.ps");
    vltest::writeFile(path, vltest::labelledDocument(1));
    return path;
}

// An ordinary account over loopback TCP (no authentication service): not an administrator,
// whatever it claims; the owner of its own jobs by its account, not by the name it gives; blind
// to the names of other users' jobs. The server's own account (root here) stays an
// administrator and prints for the user it names.
TEST(PrinterAppAccess, AnOrdinaryLocalAccountActsOnItsOwnJobsOnly) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("only root can run a client as another account");
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) VLQUILL_SKIP_OR_FAIL("there is no account nobody");
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string document = psDocument(dir);
    Client root{"localhost", server.port(), "alice", ""};
    const int alices = root.printHeld(document, "alice-payroll");
    ASSERT_GT(alices, 0) << server.log();
    EXPECT_TRUE(contains(root.onJob(IPP_OP_GET_JOB_ATTRIBUTES, alices).text, "job-originating-user-name=alice"));

    const passwd account = *nobody;
    const std::string problems = asAccount(account, [&] {
        std::string found;
        const Client local{"localhost", server.port(), "alice", ""};
        if (local.setOutputMethodDefault("store").ok()) found += "Set-Printer-Attributes was allowed\n";
        if (local.ask(IPP_OP_PAUSE_PRINTER).ok()) found += "Pause-Printer was allowed\n";
        if (local.ask(IPP_OP_SHUTDOWN_ALL_PRINTERS).ok()) found += "Shutdown-All-Printers was allowed\n";
        if (local.ask(IPP_OP_CANCEL_MY_JOBS).ok()) found += "Cancel-My-Jobs (all jobs in PAPPL) was allowed\n";
        for (const ipp_op_t op : {IPP_OP_CANCEL_JOB, IPP_OP_RELEASE_JOB, IPP_OP_HOLD_JOB})
            if (local.onJob(op, alices).ok()) found += std::string(ippOpString(op)) + " of alice's job was allowed\n";
        const Answer seen = local.onJob(IPP_OP_GET_JOB_ATTRIBUTES, alices);
        if (!seen.ok() || !contains(seen.text, "job-state=pending-held"))
            found += "alice's job state not shown:\n" + seen.text;
        if (contains(seen.text, "alice-payroll") || contains(seen.text, "=alice\n"))
            found += "alice's job shows private attributes:\n" + seen.text;
        if (contains(local.jobs().text, "alice-payroll")) found += "Get-Jobs shows alice's job name\n";
        for (const char* page :
             {"/config", "/vl540/printing", "/vl540/device", "/vl540/jobs", "/security", "/logs", "/logfile.txt"})
            if (webPage("localhost", server.port(), page).rfind("403\n", 0) != 0)
                found += std::string("the administration page ") + page + " was not refused\n";
        // Its own job: owned by the account, whatever requesting-user-name says.
        const int own = local.printHeld(document, "nobody-notes");
        if (own <= 0) return found + "its own job was refused";
        const Answer mine = local.onJob(IPP_OP_GET_JOB_ATTRIBUTES, own);
        if (!contains(mine.text, "job-originating-user-name=nobody\n") || !contains(mine.text, "nobody-notes"))
            found += "its own job is not shown as its own:\n" + mine.text;
        if (!local.onJob(IPP_OP_CANCEL_JOB, own).ok()) found += "it could not cancel its own job\n";
        return found;
    });
    EXPECT_EQ(problems, "") << server.log().substr(0, 20000);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(jobState(root, alices), IPP_JSTATE_HELD);
    EXPECT_FALSE(contains(server.printerAttributes({"vellora-output-method-default"}), "store"));
    // The server's account administers it over loopback TCP as before.
    EXPECT_TRUE(root.setOutputMethodDefault("proof").ok());
    EXPECT_TRUE(root.onJob(IPP_OP_CANCEL_JOB, alices).ok());
}

// The access password that an administrator sets on the Security page makes any client that
// gives it (as its HTTP Basic password) an administrator; a wrong one does not, and the page
// itself is for administrators only.
TEST(PrinterAppAccess, TheSecurityPagePasswordMakesAnAdministrator) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("only root can run a client as another account");
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) VLQUILL_SKIP_OR_FAIL("there is no account nobody");
    PrinterAppServer server("", 60, {"server-options=web-security"});
    START_SERVER(server);
    const passwd account = *nobody;
    const auto asNobody = [&](const std::string& signIn, bool admin) {
        return asAccount(account, [&] {
            const Client local{"localhost", server.port(), "nobody", signIn};
            const bool allowed = local.setOutputMethodDefault(admin ? "proof" : "store").ok();
            const std::string page = webPage("localhost", server.port(), "/security");
            std::string found;
            if (allowed != admin) found += "Set-Printer-Attributes " + std::string(allowed ? "allowed" : "refused");
            if (!admin && page.rfind("200\n", 0) == 0) found += "; the Security page was shown";
            return found;
        });
    };
    EXPECT_EQ(asNobody("", false), "");
    const std::string set =
        postForm(server.port(), "/security", {{"new_password", "Printer2go"}, {"new_password2", "Printer2go"}});
    ASSERT_TRUE(contains(set, "Password changed.")) << set;
    EXPECT_EQ(asNobody("", false), "");
    EXPECT_EQ(asNobody("anyone:Printer2g0", false), "");
    EXPECT_EQ(asNobody("anyone:Printer2go", true), "") << server.log().substr(0, 20000);
    EXPECT_TRUE(contains(server.printerAttributes({"vellora-output-method-default"}), "proof"));
    // The password is changed with the old one only.
    const std::vector<std::pair<std::string, std::string>> change = {{"new_password", "Printer3go"},
                                                                     {"new_password2", "Printer3go"}};
    auto withOld = [&](const char* old) {
        auto fields = change;
        fields.emplace_back("old_password", old);
        return postForm(server.port(), "/security", fields);
    };
    EXPECT_TRUE(contains(withOld("Printer2g0"), "Wrong old password."));
    EXPECT_TRUE(contains(withOld("Printer2go"), "Password changed."));
    EXPECT_EQ(asNobody("anyone:Printer2go", false), "");
    EXPECT_EQ(asNobody("anyone:Printer3go", true), "");
}

// Runs body in a child process in a network namespace of its own, the other host: the veth end
// peer (of the namespace the caller is in) moves there with the address address. Returns what
// body returned, or why it could not run.
std::string onAnotherHost(const std::string& peer, const std::string& address,
                          const std::function<std::string()>& body) {
    int ready[2];
    int go[2];
    int result[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(result) != 0) return "no pipes";
    const pid_t pid = ::fork();
    if (pid == 0) {
        char byte = 0;
        const bool entered = ::unshare(CLONE_NEWNET) == 0;
        byte = entered ? 'R' : 'U';
        if (::write(ready[1], &byte, 1) != 1 || !entered || ::read(go[0], &byte, 1) != 1) ::_exit(1);
        std::string text;
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"link", "set", "lo", "up"},
                                                   {"addr", "add", address + "/24", "dev", peer},
                                                   {"link", "set", peer, "up"}}) {
            std::vector<std::string> argv{"/usr/sbin/ip"};
            argv.insert(argv.end(), args.begin(), args.end());
            if (vltest::runProcess(argv).exitStatus != 0) text = "cannot set up the other host's " + peer;
        }
        if (text.empty()) text = body();
        const ssize_t written = ::write(result[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ::close(result[1]);
    std::string text;
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1 && byte == 'R' &&
        vltest::runProcess({"/usr/sbin/ip", "link", "set", peer, "netns", std::to_string(pid)}).exitStatus == 0) {
        byte = 'G';
        if (::write(go[1], &byte, 1) == 1) {
            char buffer[4096];
            for (ssize_t got; (got = ::read(result[0], buffer, sizeof(buffer))) > 0;)
                text.append(buffer, static_cast<size_t>(got));
        }
    } else {
        text = "cannot make the other host";
    }
    ::close(ready[0]);
    ::close(go[1]);
    ::close(result[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// A client from another host (a network namespace of its own, linked to the server's) without
// an authentication service: it prints, and acts on the jobs it made (by the name it gives, from
// its own host) and on no others; the names of other users' jobs are hidden from it, in IPP
// answers and on the web interface's public pages.
TEST(PrinterAppAccess, AClientOfAnotherHostActsOnItsOwnJobsOnly) {
    vltest::expectInNamespace(
        {{"link", "add", "acc0", "type", "veth", "peer", "name", "acc1"},
         {"addr", "add", "10.214.7.1/24", "dev", "acc0"},
         {"link", "set", "acc0", "up"}},
        [] {
            vltest::TempDir home;
            ::setenv("HOME", home.path().c_str(), 1);  // where libcups keeps the server's certificate
            PrinterAppServer server("", 60, {"listen-hostname=10.214.7.1"});
            if (!server.failure().empty()) return server.failure();
            vltest::TempDir dir;
            const std::string document = psDocument(dir);
            const Client local{"localhost", server.port(), "alice", ""};
            const int alices = local.printHeld(document, "alice-payroll");
            if (alices <= 0) return std::string("alice's job was refused\n") + server.log();

            std::string found = onAnotherHost("acc1", "10.214.7.2", [&] {
                std::string wrong;
                const Client bob{"10.214.7.1", server.port(), "bob", ""};
                const Client mallory{"10.214.7.1", server.port(), "mallory", ""};
                const Client claimsAlice{"10.214.7.1", server.port(), "alice", ""};
                const int bobs = bob.printHeld(document, "bob-letter");
                if (bobs <= 0) return "the remote client could not print: " + bob.jobs().text;
                for (const Client* other : {&mallory, &claimsAlice}) {
                    if (other->onJob(IPP_OP_CANCEL_JOB, alices).ok()) wrong += other->user + " cancelled alice's job\n";
                    if (other->onJob(IPP_OP_RELEASE_JOB, alices).ok()) wrong += other->user + " released alice's job\n";
                    const std::string seen = other->onJob(IPP_OP_GET_JOB_ATTRIBUTES, alices).text;
                    if (contains(seen, "alice-payroll") || !contains(seen, "job-state=pending-held"))
                        wrong += other->user + " sees alice's job so:\n" + seen;
                    if (contains(other->jobs().text, "alice-payroll")) wrong += other->user + "'s Get-Jobs names it\n";
                }
                for (const char* path : {"/", "/vl540"}) {
                    const std::string page = webPage("10.214.7.1", server.port(), path);
                    const bool listsJobs = std::string(path) != "/";  // the home page counts the jobs only
                    if (page.rfind("200\n", 0) != 0 || contains(page, "alice-payroll") ||
                        (listsJobs && !contains(page, "(private)")))
                        wrong += std::string("the page ") + path + " shows so:\n" + page;
                }
                // A subscription to new jobs tells no names either.
                const Answer subscribed = mallory.ask(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, [](ipp_t* request) {
                    ippAddSeparator(request);
                    static const char* const kEvents[] = {"job-created", "job-state-changed"};
                    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 2, nullptr, kEvents);
                    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                                 "ippget");
                });
                const size_t idAt = subscribed.text.find("notify-subscription-id=");
                const int subscription = idAt != std::string::npos ? std::atoi(subscribed.text.c_str() + idAt + 23) : 0;
                if (subscription <= 0) return wrong + "no subscription:\n" + subscribed.text;
                if (claimsAlice.printHeld(document, "alice-second") <= 0)
                    return wrong + "alice's second job was refused";
                const std::string notices = mallory
                                                .ask(IPP_OP_GET_NOTIFICATIONS,
                                                     [&](ipp_t* request) {
                                                         ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                                                                       "notify-subscription-ids", subscription);
                                                     })
                                                .text;
                if (contains(notices, "alice-second")) wrong += "a notice names alice's job:\n" + notices;
                // The printer's page takes no action from it.
                const std::string paused =
                    postForm(server.port(), "/vl540/", {{"action", "pause-printer"}}, "10.214.7.1");
                const std::string state = mallory.ask(IPP_OP_GET_PRINTER_ATTRIBUTES).text;
                if (!contains(paused, "Invalid form submission.") || !contains(state, "printer-state=idle"))
                    wrong += "the printer's page paused it:\n" + paused.substr(0, 400) + state;
                if (mallory.onJob(IPP_OP_CANCEL_JOB, bobs).ok()) wrong += "mallory cancelled bob's job\n";
                if (mallory.ask(IPP_OP_SET_PRINTER_ATTRIBUTES).ok() || mallory.ask(IPP_OP_CANCEL_JOBS).ok())
                    wrong += "a remote client administers the printer\n";
                if (!contains(bob.onJob(IPP_OP_GET_JOB_ATTRIBUTES, bobs).text, "job-name=bob-letter"))
                    wrong += "bob does not see his own job whole\n";
                if (!bob.onJob(IPP_OP_CANCEL_JOB, bobs).ok()) wrong += "bob could not cancel his own job\n";
                return wrong;
            });
            if (jobState(local, alices) != IPP_JSTATE_HELD) found += "alice's job is no longer held\n";
            if (!contains(server.log(), "Accepted connection from '10.214.7.2'"))
                found += "no connection came from the other host\n";
            return found.empty() ? found : found + server.log().substr(0, 20000);
        });
}

// With an authentication service and an admin group: every account that signs in prints and
// sees its jobs; only the group's members (and root) administer; wrong passwords in a row meet a
// growing delay for that name, which slows no other client.
TEST(PrinterAppAccess, SignedInAccountsPrintAndTheAdminGroupAdministers) {
    // getpwnam answers in one buffer: each answer is taken before the next question.
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = nobody != nullptr ? ::getgrgid(nobody->pw_gid) : nullptr;
    const std::string adminGroup = nogroup != nullptr ? nogroup->gr_name : "";
    if (adminGroup.empty() || ::getpwnam("daemon") == nullptr)
        VLQUILL_SKIP_OR_FAIL("the accounts nobody and daemon are needed");
    PrinterAppServer server("", 60, {"auth-service=vlquill-test", "admin-group=" + adminGroup});
    START_SERVER(server);
    std::filesystem::create_directories(server.file("pam"));
    // Every existing account signs in with any password; a name without an account never does.
    vltest::writeFile(server.file("pam/vlquill-test"),
                      "auth required pam_succeed_if.so quiet uid >= 0\nauth required pam_permit.so\n"
                      "account required pam_permit.so\n");
    vltest::TempDir dir;
    const std::string document = psDocument(dir);
    const int port = server.port();
    const Client member{"localhost", port, "nobody", "nobody:any"};
    const Client user{"localhost", port, "daemon", "daemon:any"};
    const Client root{"localhost", port, "root", "root:any"};
    const Client anonymous{"localhost", port, "root", ""};

    const int job = user.printHeld(document, "daemon-report");
    ASSERT_GT(job, 0) << user.jobs().text << server.log();
    EXPECT_TRUE(contains(user.jobs(true).text, "daemon-report")) << user.jobs(true).text;
    EXPECT_TRUE(contains(user.jobs().text, "job-name=daemon-report")) << user.jobs().text;
    EXPECT_TRUE(contains(root.jobs().text, "daemon-report"));
    EXPECT_FALSE(user.setOutputMethodDefault("store").ok());
    EXPECT_FALSE(user.ask(IPP_OP_PAUSE_PRINTER).ok());
    EXPECT_FALSE(anonymous.setOutputMethodDefault("store").ok());
    EXPECT_FALSE(anonymous.jobs().ok());
    EXPECT_TRUE(member.setOutputMethodDefault("proof").ok()) << server.log();
    EXPECT_TRUE(root.setOutputMethodDefault("normal").ok());
    EXPECT_TRUE(member.onJob(IPP_OP_CANCEL_JOB, job).ok());

    const Client guesser{"localhost", port, "x", "no-such-account:guess"};
    const auto took = [](const std::function<void()>& run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::steady_clock::now() - start;
    };
    for (int i = 0; i < 9; ++i) EXPECT_LT(took([&] { EXPECT_FALSE(guesser.jobs().ok()); }), std::chrono::seconds(1));
    // The 10th and 11th wait 1 s and then 2 s more; a signed-in client goes on meanwhile.
    std::chrono::steady_clock::duration guessing{};
    std::atomic<bool> guessed{false};
    std::thread guesses([&] {
        guessing = took([&] { guesser.jobs(), guesser.jobs(); });
        guessed = true;
    });
    while (!guessed) EXPECT_LT(took([&] { EXPECT_TRUE(root.jobs().ok()); }), std::chrono::milliseconds(900));
    guesses.join();
    EXPECT_GE(guessing, std::chrono::milliseconds(2900));
    EXPECT_TRUE(server.running());
}

}  // namespace
