// Wake-on-LAN: the magic packet as a listener receives it, over loopback and, for port 9 and the
// broadcast destination, inside a network namespace of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "common/network.hpp"
#include "common/network_internal.hpp"
#include "netns.hpp"
#include "platform/cf/unique_fd.hpp"
#include "test_support.hpp"

namespace {

using Bytes = std::basic_string<uint8_t>;

// One received datagram with the destination address its IP header carried.
struct Datagram {
    std::string destination;
    Bytes payload;
};

// A UDP socket bound to address:port that reports each datagram's destination address.
cf::UniqueFd bindListener(const char* address, uint16_t port) {
    cf::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    timeval wait{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd.reset();
    return fd;
}

// The next datagram on fd, or nothing after the receive timeout.
std::optional<Datagram> receive(int fd) {
    uint8_t buffer[2048];
    alignas(cmsghdr) char control[256];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(fd, &msg, 0);
    if (got < 0) return std::nullopt;
    Datagram d{"", Bytes(buffer, static_cast<size_t>(got))};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        d.destination = text;
    }
    return d;
}

// The packet expected for a hardware address and password field.
Bytes expectedPacket(const std::array<uint8_t, 6>& mac, const std::array<uint8_t, 6>& password) {
    Bytes packet(6, 0xFF);
    for (int i = 0; i < 16; ++i) packet.append(mac.data(), mac.size());
    packet.append(password.data(), password.size());
    return packet;
}

struct PacketCase {
    const char* name;
    const char* mac;
    const char* password;
    std::array<uint8_t, 6> macBytes;
    std::array<uint8_t, 6> passwordBytes;
};

const PacketCase kPacketCases[] = {
    {"mixed case, short parts", "0:1B:2c:3:4:5", nullptr, {0x00, 0x1B, 0x2C, 0x03, 0x04, 0x05}, {}},
    {"three digits keep the low byte", "1FF:0:0:0:0:a", nullptr, {0xFF, 0, 0, 0, 0, 0x0A}, {}},
    {"five parts", "0:1B:2c:3:4", nullptr, {}, {}},
    {"seven parts", "1:2:3:4:5:6:7", nullptr, {}, {}},
    {"no address", nullptr, nullptr, {}, {}},
    {"empty address", "", nullptr, {}, {}},
    {"non-number and overlong part", "zz:0000000001:2:3:4:5", nullptr, {0, 0, 2, 3, 4, 5}, {}},
    {"empty parts", "::::a:", nullptr, {0, 0, 0, 0, 0x0A, 0}, {}},
    {"short password", "1:2:3:4:5:6", "abc", {1, 2, 3, 4, 5, 6}, {'a', 'b', 'c', 0, 0, 0}},
    {"six-character password", "1:2:3:4:5:6", "123456", {1, 2, 3, 4, 5, 6}, {'1', '2', '3', '4', '5', '6'}},
    {"seven-character password", "1:2:3:4:5:6", "secret7", {1, 2, 3, 4, 5, 6}, {}},
    {"empty password", "1:2:3:4:5:6", "", {1, 2, 3, 4, 5, 6}, {}},
    // One character, two UTF-8 bytes: as many bytes as characters are taken.
    {"non-ASCII password", "1:2:3:4:5:6", "\xC3\xA9", {1, 2, 3, 4, 5, 6}, {0xC3, 0, 0, 0, 0, 0}},
};

TEST(WakeOnLan, PacketReachesLoopbackListenerByteForByte) {
    const int port = vltest::freeLoopbackPort(true);
    cf::UniqueFd listener = bindListener("127.0.0.1", static_cast<uint16_t>(port));
    ASSERT_TRUE(listener);
    for (const PacketCase& c : kPacketCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vlnet::sendMagicPacketToPort("127.0.0.1", c.mac, c.password, static_cast<uint16_t>(port)), 0);
        std::optional<Datagram> got = receive(listener.get());
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->payload.size(), vlnet::kMagicPacketSize);
        EXPECT_EQ(got->payload, expectedPacket(c.macBytes, c.passwordBytes));
    }
}

// The result of one send inside a namespace: the return value, then what the listener got.
std::string sendAndListen(const char* listenAddress, const char* destination) {
    cf::UniqueFd listener = bindListener(listenAddress, vlnet::kWakeOnLanPort);
    if (!listener) return "bind failed";
    int rc = SendMagicPacket(destination, "0:1B:2c:3:4:5", "pw");
    std::optional<Datagram> got = receive(listener.get());
    if (!got) return "rc=" + std::to_string(rc) + " nothing received";
    return "rc=" + std::to_string(rc) + " to=" + got->destination + " " +
           std::string(got->payload.begin(), got->payload.end());
}

// Runs sendAndListen in a fresh namespace whose veth pair carries the limited broadcast.
void expectReceivedInNamespace(const char* listenAddress, const char* destination, const std::string& to) {
    const std::vector<std::vector<std::string>> setup = {
        {"link", "add", "wol0", "type", "veth", "peer", "name", "wol1"},
        {"link", "set", "wol0", "up"},
        {"link", "set", "wol1", "up"},
        {"addr", "add", "10.213.0.1/24", "dev", "wol0"},
        {"route", "add", "255.255.255.255/32", "dev", "wol0"},
    };
    vltest::NetnsRun run =
        vltest::runInNetworkNamespace(setup, [&] { return sendAndListen(listenAddress, destination); });
    if (run.outcome == vltest::NetnsRun::Outcome::Unavailable) VLQUILL_SKIP_OR_FAIL(run.detail);
    ASSERT_EQ(run.outcome, vltest::NetnsRun::Outcome::Ran) << run.detail;
    const Bytes packet = expectedPacket({0x00, 0x1B, 0x2C, 0x03, 0x04, 0x05}, {'p', 'w', 0, 0, 0, 0});
    EXPECT_EQ(run.detail, "rc=0 to=" + to + " " + std::string(packet.begin(), packet.end()));
}

TEST(WakeOnLan, SendsToPortNine) {
    expectReceivedInNamespace("127.0.0.1", "127.0.0.1", "127.0.0.1");
}

TEST(WakeOnLan, NoDestinationBroadcasts) {
    expectReceivedInNamespace("0.0.0.0", nullptr, "255.255.255.255");
}

TEST(WakeOnLan, UnparseableDestinationBroadcasts) {
    expectReceivedInNamespace("0.0.0.0", "printer.local", "255.255.255.255");
    expectReceivedInNamespace("0.0.0.0", "1.2.3", "255.255.255.255");
}

}  // namespace
