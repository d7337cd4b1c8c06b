// SPDX-License-Identifier: Apache-2.0
// ICMP echo: the checksum, the reply check, and real echo requests inside a network namespace
// of the test's own.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/network.hpp"
#include "common/network_internal.hpp"
#include "netns.hpp"
#include "test_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vlnet::icmpChecksum;
using vlnet::sendEchoAndRecvReply;

// The checksum as it lies in the packet, in memory order.
std::array<uint8_t, 2> checksumBytes(const std::vector<uint8_t>& data) {
    // On a little-endian machine the pair 22 0D is the value 0x0D22. Copying the raw bytes instead
    // of shifting them out lets the same expected pairs hold in either byte order.
    uint16_t sum = icmpChecksum(data.data(), data.size());
    std::array<uint8_t, 2> bytes;
    std::memcpy(bytes.data(), &sum, 2);
    return bytes;
}

TEST(IcmpChecksum, KnownValues) {
    // The worked example of RFC 1071 (sum ddf2), an odd length and a sum that carries twice.
    EXPECT_EQ(checksumBytes({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}), (std::array<uint8_t, 2>{0x22, 0x0D}));
    // The odd last byte is padded with a zero on its right: 0x0102 + 0x0300 = 0x0402, whose
    // complement is 0xFBFD.
    EXPECT_EQ(checksumBytes({0x01, 0x02, 0x03}), (std::array<uint8_t, 2>{0xFB, 0xFD}));
    // 0xFFFF + 0xFFFF = 0x1FFFE; adding the carry back in gives 0xFFFF, and its complement is
    // zero.
    EXPECT_EQ(checksumBytes({0xFF, 0xFF, 0xFF, 0xFF}), (std::array<uint8_t, 2>{0x00, 0x00}));
    // Nothing to sum leaves 0, so the complement is 0xFFFF. The data pointer of an empty vector
    // may be null, so a length of zero must not lead to a read.
    EXPECT_EQ(checksumBytes({}), (std::array<uint8_t, 2>{0xFF, 0xFF}));
}

TEST(IcmpEcho, RequestLayout) {
    const auto request = vlnet::buildEchoRequest();
    std::array<uint8_t, 28> expected{};
    // Type 8 is an echo request. 0x0800 is the only word that is not zero besides the checksum,
    // which is therefore its complement, 0xF7FF; identifier, sequence number and the 20 bytes
    // after the 8-byte header stay zero.
    expected[0] = 8;
    expected[2] = 0xF7;
    expected[3] = 0xFF;
    EXPECT_EQ(request, expected);
    EXPECT_EQ(icmpChecksum(request.data(), request.size()), 0);  // a correct checksum sums to zero
}

TEST(IcmpEcho, OnlyTypeZeroIsAReply) {
    // The first byte decides, so these arrays begin with the ICMP type and carry no IP header in
    // front of it.
    const uint8_t reply[] = {0, 0, 0xFF, 0xFF, 0, 1, 0, 0};
    const uint8_t unreachable[] = {3, 1, 0, 0};
    const uint8_t request[] = {8, 0};
    EXPECT_TRUE(vlnet::isEchoReply(reply));
    EXPECT_FALSE(vlnet::isEchoReply(unreachable));
    EXPECT_FALSE(vlnet::isEchoReply(request));
    // An empty message has no type byte to look at and must count as no reply.
    EXPECT_FALSE(vlnet::isEchoReply({}));
}

TEST(IcmpEcho, MissingAddressFailsAtOnce) {
    // Two calls of 5000 ms each must together stay under 2 seconds, which shows that a missing
    // address skips the wait that a failed send goes through.
    const auto start = Clock::now();
    EXPECT_FALSE(sendEchoAndRecvReply(nullptr, 5000));
    EXPECT_FALSE(sendEchoAndRecvReply("", 5000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// One echo attempt and the window its duration must fall into. The result alone cannot tell a
// timeout from an early return, since both are false; minMs and maxMs separate them.
struct EchoCase {
    const char* name;
    bool allowPing;                                 // open ping_group_range in the namespace
    std::vector<std::vector<std::string>> ipSetup;  // beyond lo
    const char* address;
    int64_t timeoutMs;
    bool expected;
    int64_t minMs;  // the call takes at least this long
    int64_t maxMs;  // and at most this long (slow machines included)
};

const std::vector<std::vector<std::string>> kSilentLink = vltest::silentLink();

TEST(IcmpEcho, InNamespace) {
    // A send that fails and a socket that is refused both use up the whole 1500 ms, just as
    // silence does; only the address that cannot be parsed returns early. The lower bound of 1450
    // leaves 50 ms for timer rounding.
    const EchoCase cases[] = {
        {"loopback answers", true, {}, "127.0.0.1", 1500, true, 0, 1000},
        {"nobody answers", true, kSilentLink, "10.214.0.2", 1500, false, 1450, 2500},
        {"negative timeout counts as none", true, kSilentLink, "10.214.0.2", -20, false, 0, 1000},
        {"send fails", true, {{"route", "add", "blackhole", "10.215.0.0/24"}}, "10.215.0.9", 1500, false, 1450, 2500},
        {"unparseable address answers at once", true, {}, "printer.local", 1500, false, 0, 1000},
        {"socket cannot be opened", false, {}, "127.0.0.1", 1500, false, 1450, 2500},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The body reports through its returned text, for example "false 1502", which comes back
        // in run.detail. The clock is read around the call alone, so the time to set up the
        // namespace does not count.
        vltest::NetnsRun run = vltest::runInNetworkNamespace(c.ipSetup, [&]() -> std::string {
            // This text starts with neither "true" nor "false", so it cannot pass for a result
            // below.
            if (c.allowPing && !vltest::allowPingSockets()) return "cannot set ping_group_range";
            const auto start = Clock::now();
            bool answered = sendEchoAndRecvReply(c.address, c.timeoutMs);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            return std::string(answered ? "true " : "false ") + std::to_string(ms);
        });
        // A machine that cannot provide a namespace is kept apart from a body that ran and gave a
        // wrong answer.
        if (run.outcome == vltest::NetnsRun::Outcome::Unavailable) VLQUILL_SKIP_OR_FAIL(run.detail);
        ASSERT_EQ(run.outcome, vltest::NetnsRun::Outcome::Ran) << run.detail;
        // "false 1502" is split at its first space into the answer and the milliseconds.
        const size_t space = run.detail.find(' ');
        ASSERT_NE(space, std::string::npos) << run.detail;
        EXPECT_EQ(run.detail.substr(0, space), c.expected ? "true" : "false");
        const int64_t ms = std::stoll(run.detail.substr(space + 1));
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
    }
}

TEST(IcmpEcho, AHangUpOfThePeerEndsTheWait) {
    // Both the wait for a reply and the wait of a failed attempt end when the descriptor handed
    // over hangs up, long before the timeout.
    for (const bool allowPing : {true, false}) {
        SCOPED_TRACE(allowPing ? "waiting for a reply" : "waiting out a refused socket");
        vltest::NetnsRun run = vltest::runInNetworkNamespace(kSilentLink, [&]() -> std::string {
            if (allowPing && !vltest::allowPingSockets()) return "cannot set ping_group_range";
            // pair[0] is the descriptor that the call watches; pair[1] plays the peer, and closing
            // it after 200 ms is the hang-up.
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "no socket pair";
            std::thread peer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::close(pair[1]);
            });
            const auto start = Clock::now();
            // With a timeout of 60 seconds, a return within the 5 seconds allowed below can only
            // come from the hang-up.
            const bool answered = sendEchoAndRecvReply("10.214.0.2", 60000, pair[0]);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // The thread uses pair by reference and must be joined before the array goes out of
            // scope; destroying a thread that is still joinable would end the process.
            peer.join();
            ::close(pair[0]);
            // The peer's sleep may begin shortly before the clock is read, so 150 ms is accepted
            // although it sleeps for 200. Outside the window the number itself is returned, and
            // the failure message shows it.
            return std::string(answered ? "true " : "false ") +
                   (ms >= 150 && ms < 5000 ? "in time" : std::to_string(ms));
        });
        if (run.outcome == vltest::NetnsRun::Outcome::Unavailable) VLQUILL_SKIP_OR_FAIL(run.detail);
        ASSERT_EQ(run.outcome, vltest::NetnsRun::Outcome::Ran) << run.detail;
        EXPECT_EQ(run.detail, "false in time");
    }
}

// Runs code with standard error going to a temporary file and returns what was written there.
std::string standardErrorOf(const std::function<void()>& code) {
    // This has to be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/vlquill-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return "(no temporary file)";
    ::unlink(path);
    // Keeps the original standard error open under another number, so that it can be put back once
    // the code has run.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    code();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[1024];
    // Descriptors made by dup2 share one file offset, which stands at the end after the writes.
    // Reading at an explicit offset, the length gathered so far, starts at the beginning without a
    // seek.
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

TEST(IcmpEcho, RefusedSocketIsLoggedOnceNamingTheSysctl) {
    // A new namespace starts with the kernel's default range, which holds no group.
    vltest::NetnsRun run = vltest::runInNetworkNamespace({}, [] {
        // The captured log is the body's result and arrives in run.detail. The timeout is only 10
        // ms because a refused socket still waits it out on each call.
        return standardErrorOf([] {
            (void)sendEchoAndRecvReply("127.0.0.1", 10);
            (void)sendEchoAndRecvReply("127.0.0.1", 10);
        });
    });
    if (run.outcome == vltest::NetnsRun::Outcome::Unavailable) VLQUILL_SKIP_OR_FAIL(run.detail);
    ASSERT_EQ(run.outcome, vltest::NetnsRun::Outcome::Ran) << run.detail;
    // Two refused calls, one line end: the second call must stay quiet.
    EXPECT_EQ(std::count(run.detail.begin(), run.detail.end(), '\n'), 1) << run.detail;
    // The range "1 0" has its lower bound above its upper one, so it holds no group. The message
    // must quote the range in force and also the command that opens it.
    EXPECT_NE(run.detail.find("net.ipv4.ping_group_range is \"1 0\""), std::string::npos) << run.detail;
    EXPECT_NE(run.detail.find("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""), std::string::npos) << run.detail;
}

}  // namespace
