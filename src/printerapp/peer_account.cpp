// SPDX-License-Identifier: Apache-2.0
#include "printerapp/peer_account.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cstring>

#include "platform/cf/unique_fd.hpp"

namespace vlprinterapp {

namespace {

// One end of a TCP connection as the kernel's socket lookup takes it.
struct Endpoint {
    int family = AF_UNSPEC;
    std::array<uint32_t, 4> address{};  // network order; the first word for IPv4
    uint16_t port = 0;                  // network order
};

bool isLoopback(const Endpoint& end) {
    if (end.family == AF_INET) return (ntohl(end.address[0]) >> 24) == 127;
    in6_addr v6{};
    std::memcpy(&v6, end.address.data(), sizeof(v6));
    return end.family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The endpoint of a socket address; an IPv4 address mapped into IPv6 (a dual-stack listener's
// view of an IPv4 client) is given as the IPv4 address the other end's socket has.
std::optional<Endpoint> endpointOf(const sockaddr_storage& address) {
    Endpoint end;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        end.family = AF_INET;
        end.address[0] = v4.sin_addr.s_addr;
        end.port = v4.sin_port;
        return end;
    }
    if (address.ss_family != AF_INET6) return std::nullopt;
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    end.port = v6.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
        end.family = AF_INET;
        std::memcpy(end.address.data(), &v6.sin6_addr.s6_addr[12], 4);
    } else {
        end.family = AF_INET6;
        std::memcpy(end.address.data(), &v6.sin6_addr, sizeof(v6.sin6_addr));
    }
    return end;
}

// Whether a socket in this TCP state is a live connection that has its maker's user id. A socket
// in TIME_WAIT (its connection closed) is reported as user 0, so it never counts.
bool isLiveState(unsigned state) {
    switch (state) {
        case TCP_ESTABLISHED:
        case TCP_FIN_WAIT1:
        case TCP_FIN_WAIT2:
        case TCP_CLOSE_WAIT:
        case TCP_CLOSING:
        case TCP_LAST_ACK:
            return true;
        default:
            return false;
    }
}

// Asks the kernel for the socket whose own end is `local` and whose other end is `remote`.
std::optional<uid_t> ownerOf(const Endpoint& local, const Endpoint& remote) {
    const cf::UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink) return std::nullopt;
    const timeval wait{1, 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<uint8_t>(local.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = local.port;
    message.request.id.idiag_dport = remote.port;
    std::memcpy(message.request.id.idiag_src, local.address.data(), sizeof(message.request.id.idiag_src));
    std::memcpy(message.request.id.idiag_dst, remote.address.data(), sizeof(message.request.id.idiag_dst));
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) != static_cast<ssize_t>(sizeof(message)))
        return std::nullopt;
    alignas(nlmsghdr) std::array<char, 8192> answer{};
    const ssize_t got = ::recv(netlink.get(), answer.data(), answer.size(), 0);
    if (got <= 0) return std::nullopt;
    auto left = static_cast<unsigned int>(got);  // unsigned, as NLMSG_OK compares it with nlmsg_len
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The lookup may fall back to a listening socket: only the connection itself counts.
        if (!isLiveState(found->idiag_state) || found->id.idiag_sport != local.port ||
            found->id.idiag_dport != remote.port ||
            std::memcmp(found->id.idiag_dst, remote.address.data(), sizeof(found->id.idiag_dst)) != 0)
            return std::nullopt;
        return static_cast<uid_t>(found->idiag_uid);
    }
    return std::nullopt;
}

}  // namespace

std::optional<uid_t> loopbackPeerUid(int fd) {
    sockaddr_storage self{};
    sockaddr_storage peer{};
    socklen_t selfLength = sizeof(self);
    socklen_t peerLength = sizeof(peer);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return std::nullopt;
    const std::optional<Endpoint> server = endpointOf(self);
    const std::optional<Endpoint> client = endpointOf(peer);
    if (!server || !client || server->family != client->family || !isLoopback(*client)) return std::nullopt;
    // The client's end: its own address and port first, ours as the other end.
    return ownerOf(*client, *server);
}

}  // namespace vlprinterapp
