// SPDX-License-Identifier: Apache-2.0
// PdeSnmpGet against a real snmpd on 127.0.0.1 and against a silent agent that never answers.
#include "common/snmp/snmp_query.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/cf/unique_fd.hpp"
#include "snmp_agents.hpp"
#include "test_support.hpp"

namespace {

using namespace vlsnmp;

using namespace std::chrono_literals;
using vltest::runSnmpGet;
using Clock = std::chrono::steady_clock;

// Tests that talk to the fixture snmpd; one agent per test suite run.
class SnmpQueryAgent : public ::testing::Test {
protected:
    // Starting snmpd once for the whole suite saves a start for each test. The outcome is kept in
    // startError_ for SetUp to check, and agent_ stays null when snmpd is not installed.
    static void SetUpTestSuite() {
        if (!vltest::SnmpdAgent::available()) return;
        agent_ = new vltest::SnmpdAgent;
        startError_ = agent_->start();
    }
    // Deleting the agent stops its snmpd process; a null agent_ needs no special case.
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
    }
    void SetUp() override {
        if (agent_ == nullptr) VLQUILL_SKIP_OR_FAIL("snmpd is not installed (/usr/sbin/snmpd)");
        // A fatal failure in SetUp keeps the test body from running, so each test of the suite
        // reports why the agent did not start instead of failing on its queries.
        ASSERT_EQ(startError_, "");
    }
    // A v2c query of the fixture agent (v1 where asked) with a generous timeout.
    static std::vector<std::string> args(std::vector<std::string> oids, const char* version = "-v2c") {
        // Options come first, then the agent, then the object identifiers. Tests can therefore add
        // an option by inserting it at the front. agent_ must not be null here.
        std::vector<std::string> a = {version, "-c", "public", "-t", "2", "-r", "1", agent_->address()};
        a.insert(a.end(), oids.begin(), oids.end());
        return a;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the agent has to
    // outlast them.
    static inline vltest::SnmpdAgent* agent_ = nullptr;
    static inline std::string startError_;
};

// Covers both character flags and the text form of object identifiers, with values that are
// shorter and longer than the form or the buffer holds.
TEST_F(SnmpQueryAgent, StoresEachValueForm) {
    struct Case {
        const char* oid;
        int type;
        int charFlag;
        std::string text;  // expected text, for strings and object identifiers
    };
    // The 300-character string must be cut to kSnmpResultSize - 1 characters, leaving room for the
    // terminator. The sub-identifier 4294967295 is the largest 32-bit value and would come out as
    // -1 if it were formatted as signed.
    const std::vector<Case> cases = {
        {vltest::kOidSysDescr, kSnmpTypeOctetString, 0, "VLQuill test agent"},
        {vltest::kOidHardwareAddress, kSnmpTypeOctetString, 1, "00:1b:2c:03:04:05"},
        // The hardware-address form takes the first six bytes of a longer value...
        {vltest::kOidSysDescr, kSnmpTypeOctetString, 1, "56:4c:51:75:69:6c"},
        // ...and formats only the bytes a shorter one has.
        {vltest::kOidShortString, kSnmpTypeOctetString, 1, "00:1b:2c"},
        {vltest::kOidLongString, kSnmpTypeOctetString, 0, std::string(kSnmpResultSize - 1, 'L')},
        {vltest::kOidSysObjectId, kSnmpTypeObjectId, 0, "1.3.6.1.4.1.99999.540"},
        {vltest::kOidLargeSubid, kSnmpTypeObjectId, 0, "1.3.6.1.4.1.4294967295.0.7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oid) + " charFlag " + std::to_string(c.charFlag));
        const vltest::SnmpReply r = runSnmpGet(args({c.oid}), c.type, c.charFlag);
        EXPECT_EQ(r.code, kSnmpOk);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.text(), c.text);
        // For the long string this is the terminator right after the last stored character; for
        // the others it shows that the end of the zeroed buffer was not written.
        EXPECT_EQ(r.buffer[kSnmpResultSize - 1], 0);
    }
}

// The value is read back with integer(), from the first four bytes of the buffer. The negative
// case goes over SNMPv1, so both versions of the request are used.
TEST_F(SnmpQueryAgent, StoresIntegersAsSigned32Bit) {
    const vltest::SnmpReply services = runSnmpGet(args({vltest::kOidSysServices}), kSnmpTypeInteger);
    EXPECT_EQ(services.code, kSnmpOk);
    EXPECT_EQ(services.type, kSnmpTypeInteger);
    EXPECT_EQ(services.integer(), 72);

    const vltest::SnmpReply negative = runSnmpGet(args({vltest::kOidNegative}, "-v1"), kSnmpTypeInteger);
    EXPECT_EQ(negative.code, kSnmpOk);
    EXPECT_EQ(negative.integer(), -5);
}

// text() would be empty here because the first byte is 00, so the raw bytes are compared. The
// seventh expected byte is the zero after the six stored ones.
TEST_F(SnmpQueryAgent, StoresBinaryStringsAsTheyAre) {
    const vltest::SnmpReply r = runSnmpGet(args({vltest::kOidHardwareAddress}), kSnmpTypeOctetString, 0);
    EXPECT_EQ(r.code, kSnmpOk);
    const unsigned char expected[] = {0x00, 0x1b, 0x2c, 0x03, 0x04, 0x05, 0x00};
    EXPECT_EQ(std::memcmp(r.buffer.data(), expected, sizeof expected), 0);
}

// In these cases the agent does answer, but the value does not have the requested type. The result
// is the same code as for unusable arguments, with no type reported and the buffer still empty.
TEST_F(SnmpQueryAgent, OtherTypeThanExpectedStoresNothing) {
    struct Case {
        std::vector<std::string> args;
        int expectedType;
    };
    const std::vector<Case> cases = {
        {args({vltest::kOidSysDescr}), kSnmpTypeInteger},
        {args({vltest::kOidSysServices}), kSnmpTypeOctetString},
        {args({vltest::kOidSysObjectId}), kSnmpTypeOctetString},
        {args({vltest::kOidSysServices}), 3},  // not a type a query can store
        // SNMPv2c answers an unknown object with a noSuchObject value, not an error status.
        {args({vltest::kOidUnknown}), kSnmpTypeOctetString},
    };
    for (const Case& c : cases) {
        // The last argument is the object identifier, which names the failing case.
        SCOPED_TRACE(c.args.back() + " expecting " + std::to_string(c.expectedType));
        const vltest::SnmpReply r = runSnmpGet(c.args, c.expectedType);
        EXPECT_EQ(r.code, kSnmpBadArguments);
        EXPECT_EQ(r.type, kSnmpTypeNone);
        EXPECT_EQ(r.buffer[0], 0);
    }
}

// An SNMPv1 agent rejects the whole request and names the failed variable by its index. The query
// drops that variable and asks again, so the description arrives while the code still tells of the
// failure.
TEST_F(SnmpQueryAgent, NoSuchNameIsRetriedWithoutTheFailedVariable) {
    const vltest::SnmpReply r =
        runSnmpGet(args({vltest::kOidUnknown, vltest::kOidSysDescr}, "-v1"), kSnmpTypeOctetString);
    EXPECT_EQ(r.code, kSnmpNoSuchName);
    EXPECT_EQ(r.type, kSnmpTypeOctetString);
    EXPECT_EQ(r.text(), "VLQuill test agent");

    // Nothing remains to ask for after dropping the only variable.
    const vltest::SnmpReply alone = runSnmpGet(args({vltest::kOidUnknown}, "-v1"), kSnmpTypeOctetString);
    // The same code as above, so only the type tells a caller whether a value was stored.
    EXPECT_EQ(alone.code, kSnmpNoSuchName);
    EXPECT_EQ(alone.type, kSnmpTypeNone);
}

// The order of the queries matters, because each -Cf flips a setting that outlives the query. The
// checks are EXPECTs, so a failed one does not keep the later queries from switching the setting
// back for the tests that follow.
TEST_F(SnmpQueryAgent, CfTogglesTheProcessWideNoFixSetting) {
    auto withCf = [](bool cf) {
        std::vector<std::string> a = args({vltest::kOidUnknown, vltest::kOidSysDescr}, "-v1");
        // Inserted at the front, since options have to precede the agent address.
        if (cf) a.insert(a.begin(), "-Cf");
        return runSnmpGet(a, kSnmpTypeOctetString);
    };
    const vltest::SnmpReply first = withCf(true);
    EXPECT_EQ(first.code, kSnmpNoSuchName);
    // With the setting on, the request is not repeated without the unknown object, so the
    // description is not fetched either.
    EXPECT_EQ(first.type, kSnmpTypeNone);
    EXPECT_EQ(first.buffer[0], 0);

    // The setting stays on for later queries of the process until -Cf toggles it back.
    const vltest::SnmpReply later = withCf(false);
    EXPECT_EQ(later.code, kSnmpNoSuchName);
    EXPECT_EQ(later.type, kSnmpTypeNone);

    const vltest::SnmpReply toggledBack = withCf(true);
    EXPECT_EQ(toggledBack.code, kSnmpNoSuchName);
    EXPECT_EQ(toggledBack.text(), "VLQuill test agent");

    // "-Cff" toggles twice: no change.
    std::vector<std::string> a = args({vltest::kOidUnknown, vltest::kOidSysDescr}, "-v1");
    // Two flips in one argument leave the setting off, so the repair still takes place and the
    // description is returned.
    a.insert(a.begin(), "-Cff");
    EXPECT_EQ(runSnmpGet(a, kSnmpTypeOctetString).text(), "VLQuill test agent");
}

// The second object could be read, yet one name that cannot be resolved fails the query as a whole
// and stores nothing. The following query checks that the failure leaves nothing behind in the
// process.
TEST_F(SnmpQueryAgent, UnresolvableNameFailsOnlyItsOwnQuery) {
    const vltest::SnmpReply bad =
        runSnmpGet(args({"NO-SUCH-MIB::nothing.0", vltest::kOidSysDescr}), kSnmpTypeOctetString);
    EXPECT_EQ(bad.code, kSnmpBadOidOrError);
    EXPECT_EQ(bad.type, kSnmpTypeNone);

    const vltest::SnmpReply next = runSnmpGet(args({vltest::kOidSysDescr}), kSnmpTypeOctetString);
    EXPECT_EQ(next.code, kSnmpOk);
    EXPECT_EQ(next.text(), "VLQuill test agent");
}

TEST_F(SnmpQueryAgent, RequestWithTooManySecretsIsRefused) {
    // The library's parser keeps -c/-u/-A/-X values in a four-entry table.
    std::vector<std::string> a = args({vltest::kOidSysDescr});
    // args() already holds one -c, so five more make six, beyond the four entries.
    for (int i = 0; i < 5; ++i) a.insert(a.begin(), {"-c", "public"});
    EXPECT_EQ(runSnmpGet(a, kSnmpTypeOctetString).code, kSnmpBadArguments);

    std::vector<std::string> four = args({vltest::kOidSysDescr});
    // Three more make four in total, which just fits and must still work.
    for (int i = 0; i < 3; ++i) four.insert(four.begin(), {"-c", "public"});
    EXPECT_EQ(runSnmpGet(four, kSnmpTypeOctetString).code, kSnmpOk);
}

// -V ends the query with success but without a value. The 'd' after it is left unread in the
// option scanner's static state, where it could be taken for the start of the next query's
// options.
TEST_F(SnmpQueryAgent, UnfinishedOptionScanDoesNotReachTheNextQuery) {
    // -V ends the parser in the middle of "-Vd"; the next query must start a fresh scan.
    const vltest::SnmpReply version =
        runSnmpGet({"-Vd", agent_->address(), vltest::kOidSysDescr}, kSnmpTypeOctetString);
    EXPECT_EQ(version.code, kSnmpOk);
    EXPECT_EQ(version.type, kSnmpTypeNone);

    const vltest::SnmpReply next = runSnmpGet(args({vltest::kOidSysDescr}), kSnmpTypeOctetString);
    EXPECT_EQ(next.code, kSnmpOk);
    EXPECT_EQ(next.text(), "VLQuill test agent");
}

// One query hangs on the silent agent while another runs to its end against snmpd. If queries
// shared a lock during the exchange, the fast one could finish only after the slow one.
TEST_F(SnmpQueryAgent, QueriesFromTwoThreadsDoNotWaitForEachOther) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    std::atomic<int32_t> cancel{0};
    std::atomic<bool> slowDone{false};
    // The destructor of a future from std::async waits for its task, so silent, cancel and
    // slowDone are declared before it and outlive the task even when an assertion returns early.
    auto slow = std::async(std::launch::async, [&] {
        vltest::SnmpReply r =
            runSnmpGet({"-v2c", "-c", "public", "-t", "30", "-r", "0", silent.address(), vltest::kOidSysDescr},
                       kSnmpTypeOctetString, 0, &cancel);
        slowDone = true;
        return r;
    });
    // Once the request has arrived, the slow query is known to be under way; without this the fast
    // query might simply run first.
    ASSERT_TRUE(silent.waitForRequest(20s));

    const vltest::SnmpReply fast = runSnmpGet(args({vltest::kOidSysObjectId}), kSnmpTypeObjectId);
    // Read right after the fast query returned and before the cancellation, while the slow one
    // must still be waiting.
    EXPECT_FALSE(slowDone.load());
    EXPECT_EQ(fast.code, kSnmpOk);
    EXPECT_EQ(fast.type, kSnmpTypeObjectId);
    EXPECT_EQ(fast.text(), "1.3.6.1.4.1.99999.540");

    // Ends the slow query now instead of letting get() block until its timeout.
    cancel = 1;
    const vltest::SnmpReply slowReply = slow.get();
    EXPECT_EQ(slowReply.code, kSnmpExchangeFailed);
    EXPECT_EQ(slowReply.type, kSnmpTypeNone);
}

// Tests that need no real agent.
TEST(SnmpQuery, UnusableArgumentsReturnMinus50) {
    // Each list lacks something a query needs or holds an option or option value that is refused,
    // so none of them may lead to a value.
    const std::vector<std::vector<std::string>> cases = {
        {"-v2c", "-c", "public", "127.0.0.1:9"},  // only the agent address
        {"-v2c", "-c", "public"},                 // no agent at all
        {"-v", "7", "-c", "public", "127.0.0.1:9", ".1.3.6.1.2.1.1.1.0"},
        {"-Q", "-c", "public", "127.0.0.1:9", ".1.3.6.1.2.1.1.1.0"},  // unknown option
        {"-h", "127.0.0.1:9", ".1.3.6.1.2.1.1.1.0"},
        {"-v2c", "-t", "0", "-c", "public", "127.0.0.1:9", ".1.3.6.1.2.1.1.1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const vltest::SnmpReply r = runSnmpGet(c, kSnmpTypeOctetString);
        EXPECT_EQ(r.code, kSnmpBadArguments);
        EXPECT_EQ(r.type, kSnmpTypeNone);
    }
    unsigned char buffer[kSnmpResultSize] = {};
    // Starts at 4 so that the expected kSnmpTypeNone must have been written by the call, even
    // though it got no arguments at all.
    int type = 4;
    EXPECT_EQ(PdeSnmpGet(0, nullptr, buffer, kSnmpTypeOctetString, nullptr, 0, &type), kSnmpBadArguments);
    EXPECT_EQ(type, kSnmpTypeNone);
}

// Success alone does not mean that a value was stored: in these cases the code is kSnmpOk while
// the type stays kSnmpTypeNone. A caller has to look at both.
TEST(SnmpQuery, ArgumentsTheParserHandlesItselfReturn0WithoutValue) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    const std::string agent = silent.address();
    const std::string oid = ".1.3.6.1.2.1.1.1.0";
    const std::vector<std::vector<std::string>> cases = {
        {"-V", agent, oid},
        {"-H", agent, oid},
        // Pass phrases below the USM's minimum length: no key can be derived from them.
        {"-v3", "-l", "authNoPriv", "-u", "user", "-a", "SHA", "-A", "short", agent, oid},
        {"-v3", "-l", "authPriv", "-u", "user", "-a", "SHA", "-A", "long enough", "-x", "AES", "-X", "short", agent,
         oid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const vltest::SnmpReply r = runSnmpGet(c, kSnmpTypeOctetString);
        EXPECT_EQ(r.code, kSnmpOk);
        EXPECT_EQ(r.type, kSnmpTypeNone);
        EXPECT_EQ(r.buffer[0], 0);
        // The agent address is valid, so a request sent by mistake would be found waiting here.
        EXPECT_EQ(silent.drainRequests(), 0);
    }
}

// With two objects, the first answer blames index 1 and sysDescr is dropped. The second request
// asks for sysServices alone, is answered the same way, and nothing remains: two requests. With a
// single object the query ends after one.
TEST(SnmpQuery, ErrorStatusOtherThanNoSuchNameIsMinus30887AndRepairedAlike) {
    // genErr (5) at the first variable: the request is sent again without it while any remain.
    const struct {
        std::vector<std::string> oids;
        // How many requests the query has to send, counted by the answers given.
        int requests;
    } cases[] = {
        {{vltest::kOidSysDescr}, 1},
        {{vltest::kOidSysDescr, vltest::kOidSysServices}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.oids));
        vltest::SilentAgent agent;
        ASSERT_TRUE(agent.ok());
        // No retries, so a repeated request can only come from the repair; the long timeout keeps
        // the query waiting until this thread has answered.
        std::vector<std::string> args = {"-v2c", "-c", "public", "-t", "10", "-r", "0", agent.address()};
        args.insert(args.end(), c.oids.begin(), c.oids.end());
        // The query blocks until it is answered, so it runs on another thread while this one plays
        // the agent.
        auto query = std::async(std::launch::async, [&] { return runSnmpGet(args, kSnmpTypeOctetString); });
        int answered = 0;
        while (query.wait_for(0s) != std::future_status::ready) {
            // Waiting at most 50 ms per round lets the loop notice soon that the query has
            // finished.
            if (agent.answerWithError(5, 1, 50ms)) ++answered;
        }
        const vltest::SnmpReply r = query.get();
        EXPECT_EQ(r.code, kSnmpBadOidOrError);
        EXPECT_EQ(r.type, kSnmpTypeNone);
        EXPECT_EQ(answered, c.requests);
    }
}

// The first object is valid, but all names are resolved before anything is sent, so the agent must
// not see even a partial request.
TEST(SnmpQuery, UnresolvableNameSendsNothing) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    const vltest::SnmpReply r = runSnmpGet(
        {"-v2c", "-c", "public", silent.address(), ".1.3.6.1.2.1.1.1.0", "notAnObject"}, kSnmpTypeOctetString);
    EXPECT_EQ(r.code, kSnmpBadOidOrError);
    EXPECT_EQ(silent.drainRequests(), 0);
}

TEST(SnmpQuery, SessionThatCannotOpenReturnsMinus9780) {
    // Nothing listens on this TCP port, so opening the (connecting) session fails.
    const int port = vltest::freeLoopbackPort(false);
    // The tcp: prefix makes the library connect when it opens the session. A refused connection
    // gives the same code as an agent that does not answer.
    const vltest::SnmpReply r = runSnmpGet(
        {"-v2c", "-c", "public", "tcp:127.0.0.1:" + std::to_string(port), ".1.3.6.1.2.1.1.1.0"}, kSnmpTypeOctetString);
    EXPECT_EQ(r.code, kSnmpNoResponse);
}

// One retry after the first try makes two requests. They stay queued in the agent's socket, so
// they can be counted after the query has ended.
TEST(SnmpQuery, SilentAgentTimesOutAfterTheRetries) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    const vltest::SnmpReply r =
        runSnmpGet({"-v2c", "-c", "public", "-t", "0.05", "-r", "1", silent.address(), ".1.3.6.1.2.1.1.1.0"},
                   kSnmpTypeOctetString);
    EXPECT_EQ(r.code, kSnmpNoResponse);
    EXPECT_EQ(r.type, kSnmpTypeNone);
    EXPECT_EQ(silent.drainRequests(), 2);
}

TEST(SnmpQuery, SessionDefaultsApplyUnlessArgumentsSetThem) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    // The defaults are global to the process, so they are saved here and put back at the end for
    // the other tests.
    const int64_t savedTimeout = gSnmpTimeout;
    const int32_t savedRetries = gSnmpRetries;
    // The unit is microseconds: 20000 is 20 ms for each try.
    gSnmpTimeout = 20000;
    gSnmpRetries = 2;
    const std::vector<std::string> base = {"-v2c", "-c", "public", silent.address(), ".1.3.6.1.2.1.1.1.0"};

    EXPECT_EQ(runSnmpGet(base, kSnmpTypeOctetString).code, kSnmpNoResponse);
    // The first try and the two default retries.
    EXPECT_EQ(silent.drainRequests(), 3);

    std::vector<std::string> noRetries = base;
    // Only the retries are overridden; the timeout still comes from gSnmpTimeout.
    noRetries.insert(noRetries.begin(), {"-r", "0"});
    EXPECT_EQ(runSnmpGet(noRetries, kSnmpTypeOctetString).code, kSnmpNoResponse);
    EXPECT_EQ(silent.drainRequests(), 1);

    // The initial defaults give up on a silent agent after about a millisecond.
    gSnmpTimeout = 250;
    gSnmpRetries = 3;
    const auto start = Clock::now();
    EXPECT_EQ(runSnmpGet(base, kSnmpTypeOctetString).code, kSnmpNoResponse);
    // Four tries of 250 microseconds take about a millisecond, so two seconds leaves ample room
    // for a slow machine while still catching a much longer built-in timeout.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(silent.drainRequests(), 4);

    // Reached even after a failed check, because only EXPECTs stand between changing the defaults
    // and this line.
    gSnmpTimeout = savedTimeout;
    gSnmpRetries = savedRetries;
}

// The flag is set before the call, so the query has to notice it without waiting for an answer.
// The code differs from the one for a timeout, which shows what ended the query.
TEST(SnmpQuery, CancelFlagAlreadySetEndsBeforeAnyWait) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    const std::atomic<int32_t> cancel{1};
    const auto start = Clock::now();
    const vltest::SnmpReply r =
        runSnmpGet({"-v2c", "-c", "public", "-t", "30", "-r", "0", silent.address(), ".1.3.6.1.2.1.1.1.0"},
                   kSnmpTypeOctetString, 0, &cancel);
    EXPECT_EQ(r.code, kSnmpExchangeFailed);
    EXPECT_EQ(r.type, kSnmpTypeNone);
    // Ten seconds is the longest a single try may wait, so a query that ignored the flag would
    // miss this bound.
    EXPECT_LT(Clock::now() - start, 10s);
}

// The flag changes while the query is already waiting, so it has to be looked at during the wait
// and not only before it.
TEST(SnmpQuery, CancelDuringTheWaitEndsWithinOneTimeout) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    std::atomic<int32_t> cancel{0};
    const auto start = Clock::now();
    auto query = std::async(std::launch::async, [&] {
        return runSnmpGet({"-v2c", "-c", "public", "-t", "5", "-r", "0", silent.address(), ".1.3.6.1.2.1.1.1.0"},
                          kSnmpTypeOctetString, 0, &cancel);
    });
    // Setting the flag only after the request has arrived makes sure that the query did not see it
    // before sending.
    ASSERT_TRUE(silent.waitForRequest(20s));
    cancel.store(1, std::memory_order_relaxed);
    const vltest::SnmpReply r = query.get();
    EXPECT_EQ(r.code, kSnmpExchangeFailed);
    // An ignored flag would let the single try run its full five seconds and miss this bound.
    EXPECT_LT(Clock::now() - start, 5s);
}

// No cancel flag is given, so the hang-up on hangupFd is the only thing that can end the query
// early. Left alone it would make six tries of ten seconds each, about a minute.
TEST(SnmpQuery, AHangUpOfThePeerEndsTheWait) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The query watches ours, which must stay open until it returns; closing peer is what makes
    // ours report the hang-up.
    cf::UniqueFd ours(pair[0]), peer(pair[1]);
    const auto start = Clock::now();
    auto query = std::async(std::launch::async, [&] {
        return runSnmpGet({"-v2c", "-c", "public", "-t", "10", "-r", "5", silent.address(), ".1.3.6.1.2.1.1.1.0"},
                          kSnmpTypeOctetString, 0, nullptr, ours.get());
    });
    ASSERT_TRUE(silent.waitForRequest(20s));
    peer.reset();
    const vltest::SnmpReply r = query.get();
    EXPECT_EQ(r.code, kSnmpExchangeFailed);
    EXPECT_EQ(r.type, kSnmpTypeNone);
    EXPECT_LT(Clock::now() - start, 8s) << "a query whose peer has gone must not run its tries";
}

// Both limits hold no matter whether the large value comes from the arguments or from the global
// defaults, which are saved and restored around the checks.
TEST(SnmpQuery, RetriesAndTimeoutsAreBounded) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    const int64_t savedTimeout = gSnmpTimeout;
    const int32_t savedRetries = gSnmpRetries;
    // However many retries the arguments or the defaults ask for, a query makes six tries.
    for (const bool fromArguments : {true, false}) {
        SCOPED_TRACE(fromArguments ? "-r 1000" : "default retries 1000");
        gSnmpRetries = 1000;
        std::vector<std::string> args = {"-v2c", "-c", "public", "-t", "0.01", silent.address(), ".1.3.6.1.2.1.1.1.0"};
        // Without this argument, the second round relies on gSnmpRetries alone.
        if (fromArguments) args.insert(args.begin(), {"-r", "1000"});
        EXPECT_EQ(runSnmpGet(args, kSnmpTypeOctetString).code, kSnmpNoResponse);
        // Every try leaves one datagram in the agent's socket: the first request plus
        // kMaxSessionRetries repeats.
        EXPECT_EQ(silent.drainRequests(), kMaxSessionRetries + 1);
    }
    // A try waits at most ten seconds, however long a timeout is asked for.
    gSnmpTimeout = int64_t{3600} * 1000 * 1000;
    const auto start = Clock::now();
    EXPECT_EQ(
        runSnmpGet({"-v2c", "-c", "public", "-r", "0", silent.address(), ".1.3.6.1.2.1.1.1.0"}, kSnmpTypeOctetString)
            .code,
        kSnmpNoResponse);
    const auto elapsed = Clock::now() - start;
    // The lower bound shows that the wait is not cut much below ten seconds, the upper one that
    // the hour is not used. With -r 0 there is only one try to measure.
    EXPECT_GE(elapsed, 9s);
    EXPECT_LT(elapsed, 20s);
    gSnmpTimeout = savedTimeout;
    gSnmpRetries = savedRetries;
}

// Signals sent during the wait make the system call return early with EINTR. The query must then
// go on waiting instead of reporting a failed exchange.
TEST(SnmpQuery, InterruptedWaitIsRepeated) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    struct sigaction action = {};
    struct sigaction saved = {};
    // An empty handler is enough to interrupt the call; the default action of SIGUSR1 would end
    // the process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

    // Atomic because the query's thread writes it and this one reads it; it is stored before
    // started is set.
    std::atomic<pthread_t> queryThread{};
    std::atomic<bool> started{false};
    std::atomic<int32_t> cancel{0};
    auto query = std::async(std::launch::async, [&] {
        queryThread = pthread_self();
        started = true;
        return runSnmpGet({"-v2c", "-c", "public", "-t", "0.3", "-r", "0", silent.address(), ".1.3.6.1.2.1.1.1.0"},
                          kSnmpTypeOctetString, 0, &cancel);
    });
    ASSERT_TRUE(silent.waitForRequest(20s));
    ASSERT_TRUE(started.load());
    // The signal goes to the query's own thread, since one sent to the process could be delivered
    // to any thread and miss the wait.
    for (int i = 0; i < 5; ++i) pthread_kill(queryThread.load(), SIGUSR1);
    const vltest::SnmpReply r = query.get();
    // Restored only after the query has returned, so that no late signal meets the default action.
    sigaction(SIGUSR1, &saved, nullptr);
    // An ordinary timeout; kSnmpExchangeFailed would mean that the interruption was taken for an
    // error.
    EXPECT_EQ(r.code, kSnmpNoResponse);
}

// Only the value 1 cancels. With 2 the query runs to its timeout and reports a missing answer,
// where a plain test for nonzero would have given kSnmpExchangeFailed.
TEST(SnmpQuery, FlagOtherThanOneDoesNotCancel) {
    vltest::SilentAgent silent;
    ASSERT_TRUE(silent.ok());
    const std::atomic<int32_t> flag{2};
    const vltest::SnmpReply r =
        runSnmpGet({"-v2c", "-c", "public", "-t", "0.05", "-r", "0", silent.address(), ".1.3.6.1.2.1.1.1.0"},
                   kSnmpTypeOctetString, 0, &flag);
    EXPECT_EQ(r.code, kSnmpNoResponse);
}

}  // namespace
