// SPDX-License-Identifier: Apache-2.0
// One SNMP GET with the net-snmp library, in the manner of snmpget: the library's own argument
// parser, session defaults from gSnmpRetries / gSnmpTimeout, a synchronous wait that a cancel
// flag can end, and the first returned value stored in the caller's buffer.
//
// The library keeps process-wide state (the default store, getopt, the MIB tree, error texts,
// request ids) and takes no locks of its own. Every library call here is therefore made under
// one mutex; only the wait for the agent's answer runs outside it, on a single-session handle,
// so a slow agent for one connection never holds up a query of another.
#include "common/snmp/snmp_query.hpp"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// after the two above, which it needs first
#include <net-snmp/library/large_fd_set.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "common/snmp/snmp_value.hpp"

namespace vlsnmp {

std::atomic<int64_t> gSnmpTimeout{250};
std::atomic<int32_t> gSnmpRetries{3};

namespace {

// Application boolean 0 of the default store: when on, an error response is not repaired and sent again.
constexpr int kNoFixSetting = 0;

// The option letters snmp_parse_args accepts, followed by the query's own "C:".
constexpr char kParserOptions[] = "Y:VhHm:M:O:I:P:D:dv:r:t:c:Z:e:E:n:u:l:x:X:a:A:p:T:-:3:s:S:L:C:";

// The parser copies the values of -c, -u, -A and -X into a static table of this many entries
// without checking its bound; a request with more of them is refused before it gets there.
constexpr int kParserSecretSlots = 4;

// While a cancel flag is watched, no single wait lasts longer than this, so a cancel set during
// a long session timeout still ends the query promptly.
constexpr long kCancelPollNanoseconds = 20L * 1000L * 1000L;

// The lock every call into the library is made under.
std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Initializes the library once per process (configuration files and MIBs as configured);
// persistent state is neither read nor written, since the service keeps none.
void vInitLibraryLocked() {
    static std::once_flag once;
    std::call_once(once, [] {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        init_snmp("snmpapp");
    });
}

// Clears getopt's scan state. A scan the parser left unfinished (it returns at -h or -V in the
// middle of "-Vd") would otherwise point into an argument vector that no longer exists.
void vResetGetoptLocked() {
    static char name[] = "snmpget";
    char* argv[] = {name, nullptr};
    const int savedOpterr = opterr;
    opterr = 0;
    optind = 0;
    (void)getopt(1, argv, "");
    optind = 1;
    opterr = savedOpterr;
}

// Counts the options whose values the parser stores in its table of secrets.
int iCountSecretOptionsLocked(int argc, char** argv) {
    vResetGetoptLocked();
    const int savedOpterr = opterr;
    opterr = 0;
    int count = 0;
    for (int opt = getopt(argc, argv, kParserOptions); opt != -1; opt = getopt(argc, argv, kParserOptions)) {
        if (opt == 'c' || opt == 'u' || opt == 'A' || opt == 'X') ++count;
    }
    opterr = savedOpterr;
    vResetGetoptLocked();
    return count;
}

// The parser's hook for the query's own options: each "f" in the argument of -C toggles the
// process-wide no-fix setting.
void optProc(int /*argc*/, char* const* /*argv*/, int opt) {
    if (opt != 'C' || optarg == nullptr) return;
    for (const char* p = optarg; *p != '\0'; ++p) {
        if (*p == 'f') netsnmp_ds_toggle_boolean(NETSNMP_DS_APPLICATION_ID, kNoFixSetting);
    }
}

struct PduDeleter {
    void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduDeleter>;

// Owner of a single-session handle; closes it under the library lock.
class SessionHandle {
public:
    SessionHandle() = default;
    explicit SessionHandle(void* handle) : handle_(handle) {}
    SessionHandle(const SessionHandle&) = delete;
    SessionHandle& operator=(const SessionHandle&) = delete;
    SessionHandle(SessionHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    SessionHandle& operator=(SessionHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~SessionHandle() {
        if (handle_ == nullptr) return;
        std::lock_guard<std::mutex> lock(libraryMutex());
        snmp_sess_close(handle_);
    }
    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Owner of a netsnmp_large_fd_set.
class LargeFdSet {
public:
    LargeFdSet() { netsnmp_large_fd_set_init(&set_, FD_SETSIZE); }
    ~LargeFdSet() { netsnmp_large_fd_set_cleanup(&set_); }
    LargeFdSet(const LargeFdSet&) = delete;
    LargeFdSet& operator=(const LargeFdSet&) = delete;
    netsnmp_large_fd_set* get() { return &set_; }
    void clear() { NETSNMP_LARGE_FD_ZERO(&set_); }

private:
    netsnmp_large_fd_set set_{};
};

// What the synchronous wait learns from the library's callback. It must outlive the session:
// closing a session with a request still outstanding reports that request to its callback.
struct SynchState {
    bool waiting = false;
    int status = STAT_SUCCESS;
    int reqid = 0;
    PduPtr response;
};

// The session callback of the synchronous wait, as the library's own: a response to our
// request is copied (the library frees its own after the call), a timeout or an abort ends the
// wait with that status, anything else leaves it waiting.
int iSynchInput(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic) {
    auto* state = static_cast<SynchState*>(magic);
    if (reqid != state->reqid && pdu != nullptr && pdu->command != SNMP_MSG_REPORT) return 0;
    switch (op) {
        case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
            if (pdu == nullptr) return 0;
            if (pdu->command == SNMP_MSG_REPORT) {
                const int reportType = snmpv3_get_report_type(pdu);
                // Out of the time window: the library sends the request again by itself.
                state->waiting = reportType == SNMPERR_NOT_IN_TIME_WINDOW;
                state->status = STAT_ERROR;
                session->s_snmp_errno = reportType;
                return 1;
            }
            state->waiting = false;
            if (pdu->command != SNMP_MSG_RESPONSE) {
                state->status = STAT_ERROR;
                session->s_snmp_errno = SNMPERR_PROTOCOL;
                return 0;
            }
            state->response.reset(snmp_clone_pdu(pdu));
            state->status = state->response ? STAT_SUCCESS : STAT_ERROR;
            session->s_snmp_errno = state->response ? SNMPERR_SUCCESS : SNMPERR_MALLOC;
            return 1;
        case NETSNMP_CALLBACK_OP_TIMED_OUT:
            state->waiting = false;
            state->status = STAT_TIMEOUT;
            session->s_snmp_errno = SNMPERR_TIMEOUT;
            return 1;
        case NETSNMP_CALLBACK_OP_DISCONNECT:
        case NETSNMP_CALLBACK_OP_SEND_FAILED:
        case NETSNMP_CALLBACK_OP_SEC_ERROR:
            state->waiting = false;
            state->status = STAT_ERROR;
            if (session->s_snmp_errno == SNMPERR_SUCCESS) session->s_snmp_errno = SNMPERR_ABORT;
            return 1;
        default:
            return 1;
    }
}

// Whether a cancel flag is given and asks the query to stop.
bool bCancelled(const std::atomic<int32_t>* cancelFlag) {
    return cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed) == 1;
}

// Whether poll reported that the peer's connection hung up or failed.
bool bHungUp(const pollfd& p) {
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Sends request on the session and waits for its response, ending early when the cancel flag
// holds 1 before a wait or hangupFd (when not -1) hangs up. Returns STAT_SUCCESS (with
// state.response set), STAT_TIMEOUT or STAT_ERROR. The request is consumed.
int iSynchResponse(void* sessp, PduPtr request, SynchState& state, const std::atomic<int32_t>* cancelFlag,
                   int hangupFd) {
    netsnmp_session* session = nullptr;
    snmp_callback savedCallback = nullptr;
    void* savedMagic = nullptr;
    state.waiting = false;
    state.status = STAT_SUCCESS;
    state.response.reset();
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        session = snmp_sess_session(sessp);
        savedCallback = session->callback;
        savedMagic = session->callback_magic;
        session->callback = iSynchInput;
        session->callback_magic = &state;
        state.reqid = snmp_sess_send(sessp, request.get());
        if (state.reqid == 0) {
            state.status = STAT_ERROR;  // not sent: the request is still ours and freed below
        } else {
            (void)request.release();  // the session owns it now
            state.waiting = true;
        }
    }

    LargeFdSet wanted;
    LargeFdSet ready;
    std::vector<pollfd> fds;
    while (state.waiting) {
        int numfds = 0;
        int block = NETSNMP_SNMPBLOCK;
        timeval libraryTimeout{};
        {
            std::lock_guard<std::mutex> lock(libraryMutex());
            wanted.clear();
            snmp_sess_select_info2_flags(sessp, &numfds, wanted.get(), &libraryTimeout, &block,
                                         NETSNMP_SELECT_NOALARMS);
        }
        if (bCancelled(cancelFlag)) {
            std::lock_guard<std::mutex> lock(libraryMutex());
            session->s_snmp_errno = SNMPERR_ABORT;
            state.status = STAT_ERROR;
            state.waiting = false;
            break;
        }
        fds.clear();
        // The peer's connection first, asking for no event: POLLHUP and POLLERR always come.
        fds.push_back(pollfd{hangupFd, 0, 0});
        for (int fd = 0; fd < numfds; ++fd) {
            if (NETSNMP_LARGE_FD_ISSET(fd, wanted.get())) fds.push_back(pollfd{fd, POLLIN, 0});
        }
        timespec wait{};
        timespec* waitPointer = nullptr;
        if (block == 0) {
            wait.tv_sec = libraryTimeout.tv_sec;
            wait.tv_nsec = static_cast<long>(libraryTimeout.tv_usec) * 1000L;
            waitPointer = &wait;
        }
        if (cancelFlag != nullptr &&
            (waitPointer == nullptr || wait.tv_sec > 0 || wait.tv_nsec > kCancelPollNanoseconds)) {
            wait.tv_sec = 0;
            wait.tv_nsec = kCancelPollNanoseconds;
            waitPointer = &wait;
        }
        const int count = ppoll(fds.data(), fds.size(), waitPointer, nullptr);
        if (count > 0 && bHungUp(fds.front())) {
            std::lock_guard<std::mutex> lock(libraryMutex());
            session->s_snmp_errno = SNMPERR_ABORT;
            state.status = STAT_ERROR;
            state.waiting = false;
        } else if (count > 0) {
            std::lock_guard<std::mutex> lock(libraryMutex());
            ready.clear();
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents != 0) NETSNMP_LARGE_FD_SET(fds[i].fd, ready.get());
            }
            snmp_sess_read2(sessp, ready.get());
        } else if (count == 0) {
            // Also reached when only the cancel poll interval ran out: the library acts on
            // expired requests only.
            std::lock_guard<std::mutex> lock(libraryMutex());
            snmp_sess_timeout(sessp);
        } else if (errno != EINTR) {
            const int error = errno;
            std::lock_guard<std::mutex> lock(libraryMutex());
            session->s_snmp_errno = SNMPERR_GENERR;
            session->s_errno = error;
            state.status = STAT_ERROR;
            state.waiting = false;
        }
    }

    std::lock_guard<std::mutex> lock(libraryMutex());
    session->callback = savedCallback;
    session->callback_magic = savedMagic;
    if (state.status == STAT_SUCCESS && !state.response) state.status = STAT_ERROR;
    return state.status;
}

// A query ready for its exchange: the open session, the request and the no-fix setting as it
// was when the arguments were parsed.
struct PreparedQuery {
    SessionHandle session;
    PduPtr request;
    bool noFix = false;
};

// Whether the library's parser copies the SNMPv3 security name and protocol OIDs it sets for the
// session (net-snmp 5.9.4 and later), leaving them to the caller.
bool bParserCopiesSecurityFieldsLocked() {
    static const bool copies = [] {
        int major = 0, minor = 0, patch = 0;
        if (std::sscanf(netsnmp_get_version(), "%d.%d.%d", &major, &minor, &patch) < 2) return false;
        return std::tuple(major, minor, patch) >= std::tuple(5, 9, 4);
    }();
    return copies;
}

// Parses the arguments, opens the session and builds the GET request, all under the library
// lock. Returns kSnmpOk with prepared filled in, or the result code of the query (an early
// kSnmpOk, without a session, when the parser handled the arguments itself).
int iPrepareQuery(int argc, char** argv, PreparedQuery& prepared, bool& handledByParser) {
    std::lock_guard<std::mutex> lock(libraryMutex());
    vInitLibraryLocked();
    if (iCountSecretOptionsLocked(argc, argv) > kParserSecretSlots) return kSnmpBadArguments;

    netsnmp_session session{};
    // The parser gives the session a community string of its own (strdup'ed) and leaves it to the
    // caller, and so it does from net-snmp 5.9.4 on (Debian 13) with the peer name, the SNMPv3
    // security name and the authentication and privacy protocols, where 5.9.3 (Debian 12) points
    // them at its arguments and its own tables; a name that lies in none of the arguments is the
    // parser's copy. The session opened from them keeps copies of its own, so the parser's go when
    // the query is set up.
    struct ParsedStrings {
        netsnmp_session& session;
        int argc;
        char** argv;
        bool inArguments(const char* p) const {
            const std::less<const char*> before;
            for (int i = 0; i < argc; ++i)
                if (!before(p, argv[i]) && !before(argv[i] + std::strlen(argv[i]), p)) return true;
            return false;
        }
        ~ParsedStrings() {
            std::free(session.community);
            session.community = nullptr;
            if (session.peername != nullptr && !inArguments(session.peername)) std::free(session.peername);
            session.peername = nullptr;
            if (bParserCopiesSecurityFieldsLocked()) {
                if (session.securityName != nullptr && !inArguments(session.securityName))
                    std::free(session.securityName);
                std::free(session.securityAuthProto);
                std::free(session.securityPrivProto);
                session.securityName = nullptr;
                session.securityAuthProto = nullptr;
                session.securityPrivProto = nullptr;
            }
        }
    } parsedStrings{session, argc, argv};
    vResetGetoptLocked();
    const int arg = snmp_parse_args(argc, argv, &session, "C:", optProc);
    vResetGetoptLocked();
    // The parser ends the query itself, without any exchange, for the configuration help and the
    // version, and for the errors it reports itself apart from a bad command line: above all a pass
    // phrase from which no key can be derived (this library version's NETSNMP_PARSE_ARGS_ERROR).
    if (arg == NETSNMP_PARSE_ARGS_SUCCESS_EXIT || arg == NETSNMP_PARSE_ARGS_ERROR) {
        handledByParser = true;
        return kSnmpOk;
    }
    if (arg < 0 || arg >= argc) return kSnmpBadArguments;
    prepared.noFix = netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kNoFixSetting) != 0;

    if (session.retries == SNMP_DEFAULT_RETRIES) session.retries = gSnmpRetries.load(std::memory_order_relaxed);
    if (session.timeout == SNMP_DEFAULT_TIMEOUT) {
        session.timeout =
            static_cast<long>(std::min(gSnmpTimeout.load(std::memory_order_relaxed), kMaxSessionTimeoutUs));
    }
    session.retries = std::min(session.retries, kMaxSessionRetries);
    session.timeout = std::min(session.timeout, static_cast<long>(kMaxSessionTimeoutUs));
    prepared.session = SessionHandle(snmp_sess_open(&session));
    if (!prepared.session) {
        snmp_sess_perror("snmpget", &session);
        return kSnmpNoResponse;
    }

    prepared.request.reset(snmp_pdu_create(SNMP_MSG_GET));
    if (!prepared.request) return kSnmpExchangeFailed;
    int failures = 0;
    for (int i = arg; i < argc; ++i) {
        oid name[MAX_OID_LEN];
        size_t nameLength = MAX_OID_LEN;
        if (snmp_parse_oid(argv[i], name, &nameLength) == nullptr) {
            snmp_perror(argv[i]);
            ++failures;
        } else {
            snmp_add_null_var(prepared.request.get(), name, nameLength);
        }
    }
    return failures > 0 ? kSnmpBadOidOrError : kSnmpOk;
}

// Writes len bytes of value in the colon-separated form of a hardware address; six bytes at most.
void vStoreHardwareAddress(const unsigned char* value, size_t len, unsigned char* result) {
    char* out = reinterpret_cast<char*>(result);
    if (len >= 6) {
        std::snprintf(out, kSnmpResultSize, "%02x:%02x:%02x:%02x:%02x:%02x", value[0], value[1], value[2], value[3],
                      value[4], value[5]);
        return;
    }
    size_t used = 0;
    out[0] = '\0';
    for (size_t i = 0; i < len; ++i) {
        const int n = std::snprintf(out + used, kSnmpResultSize - used, i == 0 ? "%02x" : ":%02x", value[i]);
        if (n < 0) return;
        used += static_cast<size_t>(n);
    }
}

// Writes the sub-identifiers in decimal joined by "."; stops before a sub-identifier that
// would not fit whole in the buffer.
void vStoreObjectId(const oid* subids, size_t count, unsigned char* result) {
    char* out = reinterpret_cast<char*>(result);
    size_t used = 0;
    out[0] = '\0';
    for (size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        const long value = static_cast<long>(subids[i]);
        const size_t room = kSnmpResultSize - used;
        const int n =
            last ? std::snprintf(out + used, room, "%ld", value) : std::snprintf(out + used, room, "%ld.", value);
        if (n < 0 || static_cast<size_t>(n) >= room) {
            out[used] = '\0';
            return;
        }
        used += static_cast<size_t>(n);
    }
}

}  // namespace

int iStoreSnmpValue(const netsnmp_variable_list* var, int expectedType, int charFlag, unsigned char* result,
                    int* storedType) {
    if (var == nullptr || result == nullptr || var->type != expectedType) return kSnmpBadArguments;
    switch (var->type) {
        case ASN_INTEGER: {
            if (var->val.integer == nullptr) return kSnmpBadArguments;
            const int32_t value = static_cast<int32_t>(*var->val.integer);
            std::memcpy(result, &value, sizeof value);
            break;
        }
        case ASN_OCTET_STR: {
            const unsigned char* bytes = var->val.string;
            const size_t len = bytes == nullptr ? 0 : var->val_len;
            if (charFlag != 0) {
                vStoreHardwareAddress(bytes, len, result);
            } else {
                const size_t kept = std::min(len, kSnmpResultSize - 1);
                if (kept > 0) std::memcpy(result, bytes, kept);
                result[kept] = '\0';
            }
            break;
        }
        case ASN_OBJECT_ID: {
            const size_t count = var->val.objid == nullptr ? 0 : var->val_len / sizeof(oid);
            vStoreObjectId(var->val.objid, count, result);
            break;
        }
        default:
            return kSnmpBadArguments;
    }
    if (storedType != nullptr) *storedType = var->type;
    return kSnmpOk;
}

int PdeSnmpGet(int argc, char** argv, unsigned char* result, int expectedType, const std::atomic<int32_t>* cancelFlag,
               int charFlag, int* storedType, int hangupFd) {
    if (storedType != nullptr) *storedType = kSnmpTypeNone;
    if (argc < 1 || argv == nullptr || result == nullptr) return kSnmpBadArguments;

    SynchState state;  // declared before the session, so it outlives the session's close
    PreparedQuery query;
    bool handledByParser = false;
    int code = iPrepareQuery(argc, argv, query, handledByParser);
    if (code != kSnmpOk || handledByParser) return code;

    // An error response is repaired (the failed variable dropped) and sent again unless the
    // no-fix setting is on; a value stored after that keeps the error's code, as snmpget keeps
    // its exit status.
    PduPtr request = std::move(query.request);
    while (request) {
        const int status = iSynchResponse(query.session.get(), std::move(request), state, cancelFlag, hangupFd);
        if (status == STAT_TIMEOUT) return kSnmpNoResponse;
        if (status != STAT_SUCCESS) {
            std::lock_guard<std::mutex> lock(libraryMutex());
            snmp_sess_perror("snmpget", snmp_sess_session(query.session.get()));
            return kSnmpExchangeFailed;
        }
        PduPtr response = std::move(state.response);
        if (response->errstat == SNMP_ERR_NOERROR) {
            const int stored = iStoreSnmpValue(response->variables, expectedType, charFlag, result, storedType);
            return stored != kSnmpOk ? stored : code;
        }
        code = response->errstat == SNMP_ERR_NOSUCHNAME ? kSnmpNoSuchName : kSnmpBadOidOrError;
        if (query.noFix) break;
        std::lock_guard<std::mutex> lock(libraryMutex());
        request.reset(snmp_fix_pdu(response.get(), SNMP_MSG_GET));
    }
    return code;
}

}  // namespace vlsnmp
