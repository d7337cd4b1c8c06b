// SPDX-License-Identifier: Apache-2.0
// The ICMP echo test over Linux's unprivileged ICMP datagram socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/network.hpp"
#include "common/network_internal.hpp"
#include "platform/cf/unique_fd.hpp"

namespace vlnet {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kEchoReplyType = 0;
constexpr uint8_t kEchoRequestType = 8;
constexpr size_t kReceiveBufferSize = 2000;
// Longer timeouts are cut to about 68 years so that deadlines cannot overflow the clock.
constexpr int64_t kMaxTimeoutMs = int64_t{INT32_MAX} * 1000;

// Waits until fd is readable (true) or timeoutMs passes, or hangupFd (when not -1) reports a
// hang-up or an error (false for both). fd -1 waits for the time or the hang-up alone. An
// interrupted wait goes on with the time that is left.
bool waitReadable(int fd, int64_t timeoutMs, int hangupFd) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    timespec wait{static_cast<time_t>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000 * 1000)};
    while (true) {
        // Descriptors of -1 are left out by poll; the hang-up descriptor asks for no event, since
        // POLLHUP and POLLERR are always reported (and a peer's further requests are not ours).
        pollfd pfds[2] = {{fd, POLLIN, 0}, {hangupFd, 0, 0}};
        int ready = ::ppoll(pfds, 2, &wait, nullptr);
        if (ready > 0) return (pfds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0 && pfds[0].revents != 0;
        if (ready == 0 || errno != EINTR) return false;
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
}

// Says once per process, on standard error, why no echo request can be sent: the kernel hands
// out unprivileged ICMP sockets (to root as well) only to the groups in
// net.ipv4.ping_group_range, and its default range holds none.
void logUnavailableSocketOnce(int error) {
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) return;
    char range[64] = "unknown";
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ping_group_range", "re")) {
        if (std::fgets(range, sizeof range, f) == nullptr) std::snprintf(range, sizeof range, "%s", "unknown");
        std::fclose(f);
        range[std::strcspn(range, "\n")] = '\0';
        for (char& c : range)
            if (c == '\t') c = ' ';
    }
    char message[512];
    const int n = std::snprintf(message, sizeof message,
                                "MacQuillXPCService: echo requests answer FALSE: no unprivileged ICMP socket (%s); "
                                "net.ipv4.ping_group_range is \"%s\" and must include group %u: "
                                "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n",
                                std::strerror(error), range, static_cast<unsigned>(::getegid()));
    if (n > 0) (void)!::write(STDERR_FILENO, message, std::min(static_cast<size_t>(n), sizeof message - 1));
}

}  // namespace

std::array<uint8_t, kEchoRequestSize> buildEchoRequest() {
    std::array<uint8_t, kEchoRequestSize> request{};
    request[0] = kEchoRequestType;
    const uint16_t checksum = icmpChecksum(request.data(), request.size());
    std::memcpy(request.data() + 2, &checksum, sizeof checksum);
    return request;
}

bool isEchoReply(std::span<const uint8_t> datagram) {
    return !datagram.empty() && datagram[0] == kEchoReplyType;
}

uint16_t icmpChecksum(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t sum = 0;
    for (; length > 1; p += 2, length -= 2) {
        uint16_t word;
        std::memcpy(&word, p, sizeof word);
        sum += word;
    }
    if (length == 1) {
        uint16_t word = 0;
        std::memcpy(&word, p, 1);
        sum += word;
    }
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

bool sendEchoAndRecvReply(const char* address, int64_t timeoutMs, int hangupFd) {
    if (address == nullptr || address[0] == '\0') return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &target.sin_addr) != 1) return false;
    const int64_t timeout = std::clamp<int64_t>(timeoutMs, 0, kMaxTimeoutMs);

    cf::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!sock && errno == EACCES) logUnavailableSocketOnce(errno);
    ssize_t sent = -1;
    if (sock) {
        const auto request = buildEchoRequest();
        sent = ::sendto(sock.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                        sizeof target);
    }
    // A failure before the wait takes as long as an unanswered request (or until the peer goes).
    if (sent < 1) {
        (void)waitReadable(-1, timeout, hangupFd);
        return false;
    }

    if (!waitReadable(sock.get(), timeout, hangupFd)) return false;
    uint8_t buffer[kReceiveBufferSize];
    ssize_t received = ::recv(sock.get(), buffer, sizeof buffer, 0);
    if (received <= 0) return false;
    return isEchoReply(std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
}

}  // namespace vlnet
