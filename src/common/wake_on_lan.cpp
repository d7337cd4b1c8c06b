// Wake-on-LAN: builds the 108-byte magic packet and sends it as one UDP datagram to port 9.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/network.hpp"
#include "common/network_internal.hpp"
#include "platform/cf/unique_fd.hpp"

namespace vlnet {
namespace {

constexpr size_t kMaxMacPartLength = 9;
constexpr size_t kMaxPasswordLength = 6;
constexpr size_t kMaxDestinationLength = 254;

// One MAC part read as hexadecimal the way strtoul reads it; its low eight bits.
uint8_t macPartValue(std::string_view part) {
    if (part.size() > kMaxMacPartLength) return 0;
    char text[kMaxMacPartLength + 1] = {};
    std::memcpy(text, part.data(), part.size());
    return static_cast<uint8_t>(std::strtoul(text, nullptr, 16) & 0xFF);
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

// The IPv4 destination: dotted text, or the all-ones address when absent or unparseable.
in_addr destinationAddress(const char* destination) {
    in_addr address{};
    address.s_addr = htonl(INADDR_BROADCAST);
    if (destination == nullptr || std::strlen(destination) > kMaxDestinationLength) return address;
    in_addr parsed{};
    if (::inet_pton(AF_INET, destination, &parsed) == 1) address = parsed;
    return address;
}

}  // namespace

std::array<uint8_t, 6> parseMacAddress(const char* mac) {
    std::array<uint8_t, 6> address{};
    if (mac == nullptr) return address;
    std::string_view text(mac);
    std::array<std::string_view, 6> parts;
    size_t count = 0;
    size_t start = 0;
    while (true) {
        size_t colon = text.find(':', start);
        std::string_view part = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        if (count == parts.size()) return address;  // more than six parts
        parts[count++] = part;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (count != parts.size()) return address;
    for (size_t i = 0; i < parts.size(); ++i) address[i] = macPartValue(parts[i]);
    return address;
}

std::array<uint8_t, kMagicPacketSize> buildMagicPacket(const char* mac, const char* password) {
    std::array<uint8_t, kMagicPacketSize> packet{};
    std::memset(packet.data(), 0xFF, 6);
    const std::array<uint8_t, 6> address = parseMacAddress(mac);
    for (size_t copy = 0; copy < 16; ++copy) std::memcpy(packet.data() + 6 + copy * 6, address.data(), 6);
    if (password != nullptr) {
        std::string_view text(password);
        size_t characters = utf16Length(text);
        // As many UTF-8 bytes as the password has characters (never more than it has bytes).
        if (characters >= 1 && characters <= kMaxPasswordLength)
            std::memcpy(packet.data() + 102, text.data(), std::min(characters, text.size()));
    }
    return packet;
}

int sendMagicPacketToPort(const char* destination, const char* mac, const char* password, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = destinationAddress(destination);

    cf::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    int on = 1;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return -1;

    const std::array<uint8_t, kMagicPacketSize> packet = buildMagicPacket(mac, password);
    // Delivery is not checked: the printer may be asleep, and nothing answers a magic packet.
    (void)::sendto(sock.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                   sizeof target);
    return 0;
}

}  // namespace vlnet

int SendMagicPacket(const char* destination, const char* mac, const char* password) {
    return vlnet::sendMagicPacketToPort(destination, mac, password, vlnet::kWakeOnLanPort);
}
