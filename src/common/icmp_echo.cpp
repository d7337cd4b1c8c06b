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
#include <thread>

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

// Waits until fd is readable or timeoutMs passes (seconds and microseconds split as for select);
// an interrupted wait goes on with the time that is left.
bool waitReadable(int fd, int64_t timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    timespec wait{static_cast<time_t>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000 * 1000)};
    while (true) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::ppoll(&pfd, 1, &wait, nullptr);
        if (ready > 0) return true;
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

}  // namespace vlnet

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

bool sendEchoAndRecvReply(const char* address, int64_t timeoutMs) {
    if (address == nullptr || address[0] == '\0') return false;
    const int64_t timeout = std::clamp<int64_t>(timeoutMs, 0, vlnet::kMaxTimeoutMs);
    const auto failDeadline = vlnet::Clock::now() + std::chrono::milliseconds(timeout);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    const bool parsed = ::inet_pton(AF_INET, address, &target.sin_addr) == 1;
    cf::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!sock && errno == EACCES) vlnet::logUnavailableSocketOnce(errno);
    ssize_t sent = -1;
    if (sock && parsed) {
        const auto request = vlnet::buildEchoRequest();
        sent = ::sendto(sock.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                        sizeof target);
    }
    // A failure before the wait takes as long as an unanswered request.
    if (sent < 1) {
        std::this_thread::sleep_until(failDeadline);
        return false;
    }

    if (!vlnet::waitReadable(sock.get(), timeout)) return false;
    uint8_t buffer[vlnet::kReceiveBufferSize];
    ssize_t received = ::recv(sock.get(), buffer, sizeof buffer, 0);
    if (received <= 0) return false;
    return vlnet::isEchoReply(std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
}
