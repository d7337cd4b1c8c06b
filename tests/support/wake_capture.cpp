// SPDX-License-Identifier: Apache-2.0
#include "wake_capture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace vltest {

// Sets up, builds and receives Wake-on-LAN traffic for tests. The commands here make a link that
// carries limited broadcasts, with the device created before it is brought up, addressed and
// routed. WakeCapture then binds a UDP socket, next() takes one datagram with its destination, and
// describe() turns that into comparable text.
std::vector<std::vector<std::string>> broadcastLink() {
    return {
        {"link", "add", "wol0", "type", "veth", "peer", "name", "wol1"},
        {"link", "set", "wol0", "up"},
        {"link", "set", "wol1", "up"},
        {"addr", "add", "10.213.0.1/24", "dev", "wol0"},
        {"route", "add", "255.255.255.255/32", "dev", "wol0"},
    };
}

// The password field is appended whatever its value, so the length is fixed at 6 + 16 * 6 + 6 =
// 108 bytes.
Bytes magicPacket(const std::array<uint8_t, 6>& mac, const std::array<uint8_t, 6>& password) {
    Bytes packet(6, 0xFF);
    for (int i = 0; i < 16; ++i) packet.append(mac.data(), mac.size());
    packet.append(password.data(), password.size());
    return packet;
}

WakeCapture::WakeCapture(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Binding to the wildcard address lets broadcasts in as well as datagrams sent to a local
    // address.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // A failed bind drops the descriptor, which is how ready() comes to report false.
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd_.reset();
}

std::optional<WakeCapture::Datagram> WakeCapture::next(std::chrono::milliseconds wait) {
    pollfd p{fd_.get(), POLLIN, 0};
    // A timeout (0) and a poll error (negative) both come back as no datagram.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    uint8_t buffer[2048];
    alignas(cmsghdr) char control[256];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd_.get(), &msg, 0);
    if (got < 0) return std::nullopt;
    Datagram d{"", Bytes(buffer, static_cast<size_t>(got))};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        d.destination = text;
    }
    return d;
}

std::string describe(const std::optional<WakeCapture::Datagram>& datagram) {
    if (!datagram) return "nothing";
    std::string text = datagram->destination + " ";
    for (uint8_t byte : datagram->payload) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

}  // namespace vltest
