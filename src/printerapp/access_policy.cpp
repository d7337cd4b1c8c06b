// SPDX-License-Identifier: Apache-2.0
#include "printerapp/access_policy.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "printerapp/app_context.hpp"
#include "printerapp/pam_login.hpp"
#include "printerapp/peer_account.hpp"

namespace vlprinterapp {

namespace {

// cupsd's account, which its backends run as: it authenticates its own users and passes each
// job on with the user's name, so a job from a queue on this host belongs to that user.
constexpr const char* kSpoolerAccount = "lp";

// What a request needs of its client.
enum class Need { Anyone, JobOwner, Administrator };

Need needOf(ipp_op_t op) {
    switch (op) {
        case IPP_OP_PRINT_JOB:
        case IPP_OP_PRINT_URI:
        case IPP_OP_VALIDATE_JOB:
        case IPP_OP_CREATE_JOB:
        case IPP_OP_GET_JOB_ATTRIBUTES:
        case IPP_OP_GET_JOBS:
        case IPP_OP_GET_PRINTER_ATTRIBUTES:
        case IPP_OP_GET_PRINTER_SUPPORTED_VALUES:
        case IPP_OP_GET_PRINTERS:
        case IPP_OP_GET_SYSTEM_ATTRIBUTES:
        case IPP_OP_CUPS_GET_DEFAULT:
        case IPP_OP_CUPS_GET_PRINTERS:
        case IPP_OP_IDENTIFY_PRINTER:
        case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
        case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
        case IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS:
        case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
        case IPP_OP_GET_SUBSCRIPTIONS:
        case IPP_OP_RENEW_SUBSCRIPTION:
        case IPP_OP_CANCEL_SUBSCRIPTION:
        case IPP_OP_GET_NOTIFICATIONS:
            return Need::Anyone;
        case IPP_OP_CANCEL_JOB:
        case IPP_OP_HOLD_JOB:
        case IPP_OP_RELEASE_JOB:
        case IPP_OP_RESTART_JOB:
        case IPP_OP_SET_JOB_ATTRIBUTES:
        case IPP_OP_SEND_DOCUMENT:
        case IPP_OP_SEND_URI:
        case IPP_OP_CLOSE_JOB:
            return Need::JobOwner;
        default:
            // Among them Cancel-Current-Job (whoever's job prints), Cancel-Jobs, and
            // Cancel-My-Jobs, which PAPPL 1.3.1 answers by cancelling every job of the printer.
            return Need::Administrator;
    }
}

bool createsJob(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB || op == IPP_OP_PRINT_URI;
}

// Who the client is, as far as it proved it.
struct Requester {
    std::string name;      // the account, or the requesting-user-name of a client that proved none
    bool proven = false;   // name is the client's account
    bool admin = false;    // an administrator
    bool relay = false;    // may make jobs for the user its requesting-user-name names
    bool remote = false;   // on another host (not the loopback interface)
    bool pamUser = false;  // signed in through the authentication service
    std::string host;      // the client's address
};

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<Account> accountOf(uid_t uid) {
    passwd entry = {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return Account{entry.pw_name, entry.pw_uid, entry.pw_gid};
}

std::optional<Account> accountNamed(const std::string& name) {
    passwd entry = {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return Account{entry.pw_name, entry.pw_uid, entry.pw_gid};
}

// The gid of a group name; nullopt when there is no such group.
std::optional<gid_t> groupNamed(const char* name) {
    if (name == nullptr || *name == '\0') return std::nullopt;
    group entry = {};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return entry.gr_gid;
}

// Whether the account administers the server: root, the server's own account, or a member of
// the admin group (the server option admin-group, or the Security page's choice).
bool isAdministrator(const Account& account, pappl_system_t* system) {
    if (account.uid == 0 || account.uid == ::geteuid()) return true;
    std::array<char, 256> adminGroup{};
    const std::optional<gid_t> gid = groupNamed(papplSystemGetAdminGroup(system, adminGroup.data(), adminGroup.size()));
    return gid && userInGroup(account.name, *gid);
}

std::string addressOf(pappl_client_t* client) {
    std::array<char, 256> text{};
    const http_addr_t* peer = httpGetAddress(papplClientGetHTTP(client));
    return peer != nullptr && httpAddrString(peer, text.data(), static_cast<int>(text.size())) != nullptr ? text.data()
                                                                                                          : "";
}

// Whether two strings are equal, in a time that does not tell where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i % (b.size() + 1)]);
    return difference == 0;
}

// Whether password is the one whose hash the Security page stored ("NONCE~HEX", HEX the
// SHA-256 of "NONCE:password", as papplSystemHashPassword makes it). PAPPL 1.3.1's own check
// takes the whole hash for the nonce, so that every password passes its login form: the check
// is made here instead.
bool passwordMatches(const std::string& stored, const std::string& password) {
    const size_t tilde = stored.find('~');
    if (tilde == std::string::npos) return false;
    const std::string salted = stored.substr(0, tilde) + ":" + password;
    std::array<unsigned char, 32> digest{};
    if (cupsHashData("sha2-256", salted.data(), salted.size(), digest.data(), digest.size()) < 0) return false;
    std::array<char, 65> hex{};
    cupsHashString(digest.data(), digest.size(), hex.data(), hex.size());
    return sameSecret(stored.substr(tilde + 1), hex.data());
}

// A sign-in through the authentication service, throttled: HTTP_STATUS_CONTINUE with who
// filled in, else the answer.
http_status_t signInWithPam(pappl_client_t* client, AppContext& app, pappl_system_t* system, Requester& who) {
    BasicCredentials credentials;
    const http_status_t sent = basicCredentials(client, credentials);
    if (sent != HTTP_STATUS_CONTINUE) return sent;
    if (!app.signIns.awaitTurn(who.host, credentials.user)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Sign-in of '%s' refused: too many wrong passwords in a row.",
                       credentials.user.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    const bool passed = pamPasses(client, app.authService, credentials);
    app.signIns.record(who.host, credentials.user, passed);
    if (!passed) return HTTP_STATUS_UNAUTHORIZED;
    who.name = credentials.user;
    who.proven = true;
    who.pamUser = true;
    const std::optional<Account> account = accountNamed(credentials.user);
    who.admin = account && isAdministrator(*account, system);
    return HTTP_STATUS_CONTINUE;
}

// The web interface's access password (set on its Security page) given as the password of
// HTTP Basic, whatever the user name: makes the client an administrator. HTTP_STATUS_CONTINUE
// when it passed or none was given; HTTP_STATUS_UNAUTHORIZED when it was wrong.
http_status_t checkAccessPassword(pappl_client_t* client, AppContext& app, pappl_system_t* system, Requester& who) {
    std::array<char, 128> stored{};
    papplSystemGetPassword(system, stored.data(), stored.size());
    BasicCredentials credentials;
    if (stored[0] == '\0' || basicCredentials(client, credentials) != HTTP_STATUS_CONTINUE) return HTTP_STATUS_CONTINUE;
    if (!app.signIns.awaitTurn(who.host, credentials.user)) return HTTP_STATUS_UNAUTHORIZED;
    const bool passed = passwordMatches(stored.data(), credentials.password);
    app.signIns.record(who.host, credentials.user, passed);
    if (!passed) return HTTP_STATUS_UNAUTHORIZED;
    who.admin = true;
    who.relay = true;
    who.proven = true;
    who.name = "web-admin";
    return HTTP_STATUS_CONTINUE;
}

// Finds out who the client is: HTTP_STATUS_CONTINUE with who filled in, else the answer.
http_status_t identify(pappl_client_t* client, AppContext& app, Requester& who) {
    pappl_system_t* system = papplClientGetSystem(client);
    http_t* http = papplClientGetHTTP(client);
    who.host = addressOf(client);
    who.remote = !httpAddrLocalhost(httpGetAddress(http));
    if (app.controlSocket.isPassedThrough(httpGetAddress(http))) {
        const std::optional<Account> self = accountOf(::geteuid());
        who.name = self ? self->name : "";
        who.proven = who.admin = who.relay = true;
        return HTTP_STATUS_CONTINUE;
    }
    if (!app.authService.name.empty()) return signInWithPam(client, app, system, who);
    if (const http_status_t status = checkAccessPassword(client, app, system, who); status != HTTP_STATUS_CONTINUE)
        return status;
    if (who.admin) return HTTP_STATUS_CONTINUE;
    if (!who.remote) {
        if (const std::optional<uid_t> uid = loopbackPeerUid(httpGetFd(http))) {
            const std::optional<Account> account = accountOf(*uid);
            who.name = account ? account->name : std::to_string(*uid);
            who.proven = true;
            who.admin = account ? isAdministrator(*account, system) : (*uid == 0 || *uid == ::geteuid());
            who.relay = who.admin || (account && account->name == kSpoolerAccount);
            return HTTP_STATUS_CONTINUE;
        }
    }
    // A client that proved nothing is the name it gives, as PAPPL names the owner of its jobs.
    ipp_t* request = papplClientGetRequest(client);
    const char* given = ippGetString(ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
    who.name = given != nullptr && *given != '\0' ? given : "guest";
    return HTTP_STATUS_CONTINUE;
}

std::atomic<AppContext*> accessContext{nullptr};

// The client this thread serves, as the last decision found it.
thread_local std::optional<Requester> servedClient;

constexpr const char* kOriginHost = "job-originating-host-name";
// The account that passed a job on for the user it names (cupsd's, for a queue on this host).
constexpr const char* kRelayAccount = "vellora-relayed-by";

// Whether the client owns the job: the job's owner by account, or, for a client that proved
// none, by the name it gives from the host that made the job. On the loopback interface every
// account shares the host, so there a name alone proves nothing.
bool ownsJob(const Requester& who, pappl_job_t* job) {
    // A relay that is no administrator acts on the jobs it passed on (cupsd cancels on the
    // printer what its user cancelled in the queue), and on no other.
    if (who.relay && who.proven && !who.admin) {
        const char* relayedBy = ippGetString(papplJobGetAttribute(job, kRelayAccount), 0, nullptr);
        if (relayedBy != nullptr && who.name == relayedBy) return true;
    }
    const char* owner = papplJobGetUsername(job);
    if (owner == nullptr || who.name != owner) return false;
    if (who.proven) return true;
    if (!who.remote) return false;
    const char* host = ippGetString(papplJobGetAttribute(job, kOriginHost), 0, nullptr);
    return host != nullptr && who.host == host;
}

}  // namespace

bool isPrivateJobAttribute(const char* name) {
    static constexpr const char* kPrivate[] = {"job-name",
                                               "job-originating-user-name",
                                               "job-originating-user-uri",
                                               "job-originating-host-name",
                                               "document-name-supplied",
                                               "client-info",
                                               "phone"};
    for (const char* hidden : kPrivate)
        if (std::strcmp(name, hidden) == 0) return true;
    return std::strncmp(name, "vellora-", 8) == 0;
}

namespace {

// Narrows the request's requested-attributes to those that are not private, so that PAPPL's
// answer leaves the private ones out.
void askForPublicAttributesOnly(ipp_t* request) {
    cups_array_t* wanted = ippCreateRequestedArray(request);
    if (wanted == nullptr) {
        // Every attribute: the job's description and template attributes, named one by one.
        ipp_t* all = ippNewRequest(IPP_OP_GET_JOBS);
        static const char* const kGroups[] = {"job-description", "job-template"};
        ippAddStrings(all, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kGroups);
        wanted = ippCreateRequestedArray(all);
        ippDelete(all);
    }
    std::vector<std::string> names;
    for (auto* name = static_cast<const char*>(cupsArrayFirst(wanted)); name != nullptr;
         name = static_cast<const char*>(cupsArrayNext(wanted)))
        if (!isPrivateJobAttribute(name)) names.emplace_back(name);
    cupsArrayDelete(wanted);
    if (names.empty()) names.emplace_back("job-id");
    std::vector<const char*> values;
    for (const std::string& name : names) values.push_back(name.c_str());
    ippDeleteAttribute(request, ippFindAttribute(request, "requested-attributes", IPP_TAG_ZERO));
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(values.size()),
                  nullptr, values.data());
}

// Marks a job the request makes with the host it came from; what a client says of its own
// origin is dropped.
void noteOrigin(ipp_t* request, const Requester& who) {
    for (const char* name : {kOriginHost, kRelayAccount, "job-originating-user-name", "job-originating-user-uri"})
        while (ipp_attribute_t* given = ippFindAttribute(request, name, IPP_TAG_ZERO))
            ippDeleteAttribute(request, given);
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, kOriginHost, nullptr, who.remote ? who.host.c_str() : "localhost");
    if (who.relay && who.proven && !who.admin)
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, kRelayAccount, nullptr, who.name.c_str());
}

// Drops "job-created" from the events a subscription asks for: PAPPL's notice of that event
// carries the new job's name and owner. PAPPL refuses a subscription left with no event.
void dropJobCreatedEvents(ipp_t* request) {
    for (;;) {
        ipp_attribute_t* found = nullptr;
        int index = -1;
        for (ipp_attribute_t* events = ippFindAttribute(request, "notify-events", IPP_TAG_ZERO);
             events != nullptr && found == nullptr;
             events = ippFindNextAttribute(request, "notify-events", IPP_TAG_ZERO)) {
            for (int i = 0; i < ippGetCount(events) && found == nullptr; ++i) {
                const char* event = ippGetString(events, i, nullptr);
                if (event != nullptr && std::strcmp(event, "job-created") == 0) {
                    found = events;
                    index = i;
                }
            }
        }
        if (found == nullptr) return;
        ippDeleteValues(request, &found, index, 1);
    }
}

// Whether the client is in the printer's print group, where one is set (PAPPL's Security page
// sets it for clients that sign in).
bool mayUsePrinter(pappl_client_t* client, const Requester& who) {
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (printer == nullptr || !who.pamUser || who.admin) return true;
    std::array<char, 256> printGroup{};
    const std::optional<gid_t> gid =
        groupNamed(papplPrinterGetPrintGroup(printer, printGroup.data(), printGroup.size()));
    return !gid || userInGroup(who.name, *gid);
}

}  // namespace

http_status_t decideAccess(pappl_client_t* client, AppContext& app) {
    Requester who;
    servedClient.reset();
    if (const http_status_t status = identify(client, app, who); status != HTTP_STATUS_CONTINUE) return status;
    servedClient = who;
    // The owner of the jobs the request makes: a proven account prints as itself; a relay as
    // the user it names (PAPPL takes requesting-user-name when no user is set).
    papplClientSetUsername(client, who.proven && !who.relay ? who.name.c_str() : nullptr);
    std::array<char, 128> stored{};
    papplSystemGetPassword(papplClientGetSystem(client), stored.data(), stored.size());
    const bool mightSignIn = !who.pamUser && (!app.authService.name.empty() || stored[0] != '\0');
    const http_status_t refused = mightSignIn ? HTTP_STATUS_UNAUTHORIZED : HTTP_STATUS_FORBIDDEN;

    ipp_t* request = papplClientGetRequest(client);
    // A page of the web interface asks only for its administration pages.
    if (request == nullptr) return who.admin ? HTTP_STATUS_CONTINUE : refused;
    const ipp_op_t op = ippGetOperation(request);
    const Need need = needOf(op);
    if (need == Need::Administrator) return who.admin ? HTTP_STATUS_CONTINUE : refused;
    if (!mayUsePrinter(client, who)) return HTTP_STATUS_FORBIDDEN;
    pappl_job_t* job = papplClientGetJob(client);
    const bool seesJobWhole = who.admin || (job != nullptr && ownsJob(who, job));
    if (need == Need::JobOwner) return job == nullptr || seesJobWhole ? HTTP_STATUS_CONTINUE : refused;

    if (createsJob(op)) noteOrigin(request, who);
    if (!who.admin && (op == IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS || op == IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS))
        dropJobCreatedEvents(request);
    if (op == IPP_OP_GET_JOB_ATTRIBUTES && job != nullptr && !seesJobWhole) askForPublicAttributesOnly(request);
    if (op == IPP_OP_GET_JOBS && !who.admin && who.proven) {
        // "my-jobs" lists the jobs of the account a client proved, not of any name it gives.
        // The private attributes of other users' jobs are left out job by job as PAPPL copies
        // them (pappl_mends/interposed.cpp).
        ippDeleteAttribute(request, ippFindAttribute(request, "requesting-user-name", IPP_TAG_ZERO));
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, who.name.c_str());
    }
    return HTTP_STATUS_CONTINUE;
}

void useAccessContext(AppContext& app) {
    accessContext.store(&app);
}

bool clientIsAdministrator(pappl_client_t* client) {
    AppContext* app = accessContext.load();
    if (app == nullptr || client == nullptr) return false;
    Requester who;
    if (identify(client, *app, who) != HTTP_STATUS_CONTINUE) return false;
    servedClient = who;
    return who.admin;
}

bool threadServesAnAdministrator() {
    return servedClient && servedClient->admin;
}

bool threadClientSeesJobWhole(pappl_job_t* job) {
    return servedClient && (servedClient->admin || ownsJob(*servedClient, job));
}

}  // namespace vlprinterapp
