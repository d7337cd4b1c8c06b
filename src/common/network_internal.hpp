// Internals of the Wake-on-LAN and ICMP echo primitives, exposed for tests and fuzzing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vlnet {

inline constexpr size_t kMagicPacketSize = 108;
inline constexpr size_t kEchoRequestSize = 28;
inline constexpr uint16_t kWakeOnLanPort = 9;

// The six address bytes of a colon-separated MAC text; all zero unless it has exactly six parts.
std::array<uint8_t, 6> parseMacAddress(const char* mac);

// The magic packet for mac and password (either may be null).
std::array<uint8_t, kMagicPacketSize> buildMagicPacket(const char* mac, const char* password);

// SendMagicPacket with the UDP destination port as a parameter.
int sendMagicPacketToPort(const char* destination, const char* mac, const char* password, uint16_t port);

// The echo request with its checksum filled in.
std::array<uint8_t, kEchoRequestSize> buildEchoRequest();

// Whether a datagram received on the ICMP datagram socket (which strips the IPv4 header) is an
// echo reply.
bool isEchoReply(std::span<const uint8_t> datagram);

}  // namespace vlnet
