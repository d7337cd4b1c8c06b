// SPDX-License-Identifier: Apache-2.0
// Wake-on-LAN: builds the 108-byte magic packet and sends it as one UDP datagram to port 9.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/network.hpp"
#include "common/network_internal.hpp"
#include "platform/cf/unique_fd.hpp"

namespace vlnet {
namespace {

constexpr size_t kMaxPasswordLength = 6;
constexpr size_t kMaxDestinationLength = 254;
constexpr size_t kAddressBytes = 6;

// The value of one hex digit, or -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of one or two hex digits, or -1 for anything else.
int hexByte(std::string_view digits) {
    if (digits.empty() || digits.size() > 2) return -1;
    int value = 0;
    for (char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The length of a UTF-8 text counted in UTF-16 code units, as the client's string object counts
// characters: continuation bytes count nothing, four-byte sequences count two.
size_t utf16Length(std::string_view text) {
    size_t units = 0;
    for (char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The IPv4 destination: the limited broadcast when none is given, else the dotted address;
// nullopt for a text that is not one.
std::optional<in_addr> destinationAddress(const char* destination) {
    in_addr address{};
    if (destination == nullptr) {
        address.s_addr = htonl(INADDR_BROADCAST);
        return address;
    }
    if (std::strlen(destination) > kMaxDestinationLength || ::inet_pton(AF_INET, destination, &address) != 1)
        return std::nullopt;
    return address;
}

}  // namespace

bool wakePasswordFits(std::string_view password) {
    const size_t characters = utf16Length(password);
    return characters >= 1 && characters <= kMaxPasswordLength;
}

const char* wakeResultText(WakeResult result) {
    switch (result) {
        case WakeResult::kSent:
            return "magic packet sent";
        case WakeResult::kBadHardwareAddress:
            return "not a hardware address (six hex pairs separated by colons or hyphens, or twelve hex digits, "
                   "not all zero)";
        case WakeResult::kBadDestination:
            return "the destination is not an IPv4 address";
        case WakeResult::kNoSocket:
            return "no broadcast-capable UDP socket";
        case WakeResult::kSendFailed:
            return "the magic packet could not be sent";
    }
    return "unknown result";
}

std::optional<std::array<uint8_t, 6>> parseHardwareAddress(std::string_view text) {
    std::array<uint8_t, kAddressBytes> address{};
    if (text.size() == 2 * kAddressBytes && text.find_first_of(":-") == std::string_view::npos) {
        for (size_t i = 0; i < kAddressBytes; ++i) {
            const int byte = hexByte(text.substr(2 * i, 2));
            if (byte < 0) return std::nullopt;
            address[i] = static_cast<uint8_t>(byte);
        }
    } else {
        const size_t first = text.find_first_of(":-");
        if (first == std::string_view::npos) return std::nullopt;
        const char separator = text[first];
        size_t start = 0;
        for (size_t i = 0; i < kAddressBytes; ++i) {
            const size_t end = i + 1 < kAddressBytes ? text.find(separator, start) : text.size();
            if (end == std::string_view::npos) return std::nullopt;
            const int byte = hexByte(text.substr(start, end - start));
            if (byte < 0) return std::nullopt;
            address[i] = static_cast<uint8_t>(byte);
            start = end + 1;
        }
    }
    if (std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
    return address;
}

std::array<uint8_t, kMagicPacketSize> buildMagicPacket(const std::array<uint8_t, 6>& address, const char* password) {
    std::array<uint8_t, kMagicPacketSize> packet{};
    std::memset(packet.data(), 0xFF, kAddressBytes);
    for (size_t copy = 0; copy < 16; ++copy)
        std::memcpy(packet.data() + kAddressBytes + copy * kAddressBytes, address.data(), kAddressBytes);
    if (password != nullptr) {
        std::string_view text(password);
        // As many UTF-8 bytes as the password has characters (never more than it has bytes).
        if (wakePasswordFits(text))
            std::memcpy(packet.data() + 102, text.data(), std::min(utf16Length(text), text.size()));
    }
    return packet;
}

WakeResult sendWakePacketToPort(const char* destination, const char* mac, const char* password, uint16_t port) {
    const auto address = mac != nullptr ? parseHardwareAddress(mac) : std::nullopt;
    if (!address) return WakeResult::kBadHardwareAddress;
    const auto to = destinationAddress(destination);
    if (!to) return WakeResult::kBadDestination;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = *to;

    cf::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return WakeResult::kNoSocket;
    int on = 1;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return WakeResult::kNoSocket;

    // Nothing answers a magic packet, so only the local send can be checked.
    const std::array<uint8_t, kMagicPacketSize> packet = buildMagicPacket(*address, password);
    ssize_t sent;
    do {
        sent = ::sendto(sock.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                        sizeof target);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(packet.size()) ? WakeResult::kSent : WakeResult::kSendFailed;
}

WakeResult sendWakePacket(const char* destination, const char* mac, const char* password) {
    return sendWakePacketToPort(destination, mac, password, kWakeOnLanPort);
}

int SendMagicPacket(const char* destination, const char* mac, const char* password) {
    return sendWakePacket(destination, mac, password) == WakeResult::kSent ? 0 : -1;
}

}  // namespace vlnet
