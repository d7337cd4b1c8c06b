// SPDX-License-Identifier: Apache-2.0
// The built service inside network namespaces of the tests' own: requests whose peers vanish
// free their slots at once, headers alone hold no budget, and wake requests send magic packets
// only for well-formed input.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "netns.hpp"
#include "platform/cf/unique_fd.hpp"
#include "service/xpc/client.hpp"
#include "service/xpc/framing.hpp"
#include "service_fixtures.hpp"
#include "snmp_agents.hpp"
#include "test_support.hpp"
#include "wake_capture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using svctest::kEcho;
using svctest::kProbe;
using svctest::kSnmp;
using svctest::kWake;

// The service started in the namespace the body runs in, stopped (and its status checked) when
// the body is done.
class NamespacedService {
public:
    // The child inherits the network namespace of its creator, so the object must be built inside
    // the test body. Check ready() before use, since a service that never listens is reported only
    // there.
    explicit NamespacedService(const std::string& dir)
        : socket_(dir + "/s.sock"),
          log_(dir + "/service.log"),
          process_({svctest::serviceBinary(), "--listen", socket_}, log_) {
        ready_ = svctest::waitForSocket(socket_);
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return process_.pid(); }
    const std::string& socket() const { return socket_; }
    // A client whose replies must come within wait (nullopt past it).
    std::optional<xpc::Client> connect(std::chrono::seconds wait = 10s) const {
        auto client = xpc::Client::connect(socket_);
        if (!client) return std::nullopt;
        // The limit applies to receiving on the socket, so a service that does not answer makes a
        // call fail and cannot hang the test.
        const timeval limit{static_cast<time_t>(wait.count()), 0};
        ::setsockopt(client->fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return client;
    }
    // "" when the service stops with status 0 (in a sanitizer build: no leak), else its log.
    std::string stop() {
        // A service that crashed earlier is caught here too, because ChildProcess keeps the status
        // it ended with.
        const int status = process_.stop();
        return status == 0 ? "" : "service ended with " + std::to_string(status) + ": " + vltest::readFile(log_);
    }

private:
    // Members are initialised in the order of declaration, and starting process_ needs both paths,
    // so they must stay above it.
    std::string socket_;
    std::string log_;
    svctest::ChildProcess process_;
    bool ready_ = false;
};

// The ICMP echo sockets open in the namespace the caller is in.
int echoSockets() {
    // The table lists sockets of one network namespace only, so other processes on the machine do
    // not disturb the count.
    std::istringstream table(vltest::readFile("/proc/net/icmp"));
    int lines = 0;
    for (std::string line; std::getline(table, line);) ++lines;
    // With 128 sockets the table has 129 lines. An empty table gives 0, not -1.
    return lines > 0 ? lines - 1 : 0;  // below the heading
}

// An SNMP request to agent that would wait a minute, with its own cancel file.
std::string slowSnmpRequest(const std::string& agent, const std::string& cancelFile) {
    // Ten seconds per try and five retries make six tries, 60 seconds in all. The cancel file must
    // differ for each request, since the test below counts these files to count the requests.
    return "5:argCount:4:iType:0:cancelFlag:" + cancelFile +
           ":CancelFileName:10000000:gSnmpTimeout:5:gSnmpRetries:0:rtnCharFlag:snmpget:arg:-v2c:arg:-cpublic:arg:" +
           agent + ":arg:.1.3.6.1.2.1.1.1.0:arg:";
}

TEST(ServiceInNamespace, VanishingEchoAndSnmpRequestsFreeTheirSlots) {
    vltest::TempDir dir;
    // The body reports by its returned text: an empty string is success, and anything else
    // describes what went wrong.
    vltest::expectInNamespace(vltest::silentLink(), [&]() -> std::string {
        // Linux lets unprivileged ICMP echo sockets be opened only by groups in ping_group_range,
        // and a new namespace starts with a range that admits none.
        if (!vltest::allowPingSockets()) return "cannot set ping_group_range";
        vltest::SilentAgent agent;
        NamespacedService service(dir.path());
        if (!agent.ok() || !service.ready()) return "no agent or no service";

        // Every one of the 256 slots taken by a request that would wait an hour (echo) or a
        // minute (SNMP), then every peer gone.
        constexpr int kEach = 128;
        // The clients are kept here because destroying one closes its connection, and none may
        // vanish before all requests are running.
        std::vector<xpc::Client> peers;
        for (int i = 0; i < 2 * kEach; ++i) {
            auto client = service.connect();
            if (!client) return "connection " + std::to_string(i) + " refused";
            // Even numbers send echo requests and odd ones SNMP requests, 128 of each. They are
            // only sent, with no wait for a reply; 3600000 milliseconds is the hour.
            const bool sent =
                i % 2 == 0 ? client->send(kEcho, "10.214.0.2:sIpAddr:END3600000")
                           : client->send(kSnmp, slowSnmpRequest(agent.address(), dir.file("c" + std::to_string(i))));
            if (!sent) return "request " + std::to_string(i) + " not sent";
            peers.push_back(std::move(*client));
        }
        // The SNMP requests waiting are their cancel files, the echo requests their ICMP sockets.
        auto cancelFiles = [&] {
            return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator())) -
                   2;  // the socket and the log
        };
        // Both counts must be reached before the peers go. Otherwise some requests might never
        // have started, and the test would pass without having filled the slots.
        if (!vltest::waitFor([&] { return cancelFiles() == kEach && echoSockets() == kEach; }, 60s))
            return "the requests did not all start: " + std::to_string(cancelFiles()) + " cancel files, " +
                   std::to_string(echoSockets()) + " echo sockets";
        // Closes all 256 connections at once, while none of the requests has been answered.
        peers.clear();

        // The clock starts after the peers are gone and covers connecting as well as the reply.
        // All slots were taken, so an answer within a second means that one was freed long before
        // its request would have timed out.
        const auto start = Clock::now();
        auto probe = service.connect(5s);
        const std::optional<std::string> reply = probe ? probe->call(kProbe, dir.file("new")) : std::nullopt;
        const auto elapsed = Clock::now() - start;
        std::string problems;
        // A failed connection leaves reply empty, which also differs from "TRUE" and is reported
        // as "nothing".
        if (reply != "TRUE") problems += "probe answered " + reply.value_or("nothing") + "\n";
        if (elapsed > 1s)
            problems += "probe took " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
                        " ms\n";
        probe.reset();
        // A fast probe needs only one free slot; this checks that all 256 requests ended. The
        // count of zero files also requires that the probe left no file "new" behind.
        if (!vltest::waitFor([&] { return cancelFiles() == 0 && echoSockets() == 0; }, 10s))
            problems += "requests left: " + std::to_string(cancelFiles()) + " cancel files, " +
                        std::to_string(echoSockets()) + " echo sockets\n";
        // Stopping comes last, and its result is added to the problems found so far, so that one
        // failure does not hide another.
        return problems + service.stop();
    });
}

// Each of the four connections announces a frame of the largest size and then sends no body. If
// memory were reserved on the announcement alone, 64 MiB would be tied up for as long as they stay
// open.
TEST(ServiceInNamespace, FourSixteenMebibyteHeadersDoNotHoldUpSmallRequests) {
    vltest::TempDir dir;
    vltest::expectInNamespace({}, [&]() -> std::string {
        NamespacedService service(dir.path());
        if (!service.ready()) return "no service";
        unsigned char header[xpc::kFrameHeaderSize];
        xpc::encodeHeader(xpc::kMaxFrameSize, header);
        std::vector<cf::UniqueFd> announcers;
        for (int i = 0; i < 4; ++i) {
            // A raw connection is needed because the client library sends whole frames and could
            // not stop after the header.
            announcers.push_back(svctest::rawConnect(service.socket()));
            if (!xpc::writeAll(announcers.back().get(), std::string_view(reinterpret_cast<char*>(header), 4)))
                return "header not sent";
        }
        std::string problems;
        // Each small request has its own connection and its own limit of one second. The client
        // waits up to five, so a late answer is still received and appears in the report as
        // "TRUE", unlike a missing one.
        for (int i = 0; i < 8; ++i) {
            const auto start = Clock::now();
            auto client = service.connect(5s);
            const auto reply = client ? client->call(kProbe, dir.file("new")) : std::nullopt;
            if (reply != "TRUE" || Clock::now() - start > 1s)
                problems += "small request " + std::to_string(i) + ": " + reply.value_or("no reply") + "\n";
        }
        // The silent connections must stay open until here, or the small requests would have run
        // without them.
        announcers.clear();
        return problems + service.stop();
    });
}

TEST(ServiceInNamespace, WakeRequestsSendPacketsOnlyForWellFormedInput) {
    vltest::TempDir dir;
    vltest::expectInNamespace(vltest::broadcastLink(), [&]() -> std::string {
        // The capture exists before the first request is sent, so no packet can go out unobserved.
        vltest::WakeCapture capture;
        NamespacedService service(dir.path());
        if (!capture.ready() || !service.ready()) return "no capture or no service";
        // The address of every accepted row, written there with colons, with hyphens and without
        // separators; all three must give the same packet.
        const std::array<uint8_t, 6> printer = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        // An empty to marks a row that must be refused and send nothing. An absent address means
        // broadcast, and a short password is filled up with zero bytes: "pw" becomes p, w and four
        // zeros. The refused rows have seven octets, a non-hex digit, a zero address, no MAC, or a
        // host name in place of a numeric address.
        const struct {
            std::string request, reply, to;
            std::array<uint8_t, 6> password;
        } cases[] = {
            {"127.0.0.1:ARGipAddressStr:00:1b:2c:3d:4e:5f:ARGmacAddressStr:NULL:ARGpasswordStr:", "0", "127.0.0.1", {}},
            {"NULL:ARGipAddressStr:00-1B-2C-3D-4E-5F:ARGmacAddressStr:pw:ARGpasswordStr:",
             "0",
             "255.255.255.255",
             {'p', 'w', 0, 0, 0, 0}},
            {"127.0.0.1:ARGipAddressStr:001b2c3d4e5f:ARGmacAddressStr:NULL:ARGpasswordStr:", "0", "127.0.0.1", {}},
            {"127.0.0.1:ARGipAddressStr:00-11-22-33-44-55-66:ARGmacAddressStr:NULL:ARGpasswordStr:", "-1", "", {}},
            {"127.0.0.1:ARGipAddressStr:zz:1b:2c:3d:4e:5f:ARGmacAddressStr:NULL:ARGpasswordStr:", "-1", "", {}},
            {"127.0.0.1:ARGipAddressStr:00:00:00:00:00:00:ARGmacAddressStr:NULL:ARGpasswordStr:", "-1", "", {}},
            {"127.0.0.1:ARGipAddressStr:NULL:ARGmacAddressStr:NULL:ARGpasswordStr:", "-1", "", {}},
            {"printer.local:ARGipAddressStr:00:1b:2c:3d:4e:5f:ARGmacAddressStr:NULL:ARGpasswordStr:", "-1", "", {}},
        };
        auto client = service.connect();
        if (!client) return std::string("cannot connect");
        std::string problems;
        for (const auto& c : cases) {
            const auto reply = client->call(kWake, c.request);
            if (reply != c.reply) problems += c.request + ": " + reply.value_or("no reply") + "\n";
            // No packet is awaited for a refused row. One sent by mistake would stay queued and be
            // met by a later read.
            if (c.to.empty()) continue;
            // Reading one packet directly after each accepted reply keeps packets and rows in
            // step.
            const std::string got = vltest::describe(capture.next());
            if (got != vltest::describe(vltest::WakeCapture::Datagram{c.to, vltest::magicPacket(printer, c.password)}))
                problems += c.request + ": captured " + got + "\n";
        }
        // Nothing came of the refused requests: the next packet is the marker sent after them.
        (void)client->call(kWake, "127.0.0.1:ARGipAddressStr:02:00:00:00:00:01:ARGmacAddressStr:NULL:ARGpasswordStr:");
        // The marker's MAC address differs from the printer's, so a packet from a refused row, or
        // a second one from an accepted row, would be read here first and not match. This proves
        // that nothing was sent without waiting for a silence.
        const std::string marker = vltest::describe(capture.next());
        if (marker !=
            vltest::describe(vltest::WakeCapture::Datagram{"127.0.0.1", vltest::magicPacket({2, 0, 0, 0, 0, 1})}))
            problems += "first packet after the refused ones: " + marker + "\n";
        client.reset();
        return problems + service.stop();
    });
}

}  // namespace
