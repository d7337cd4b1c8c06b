// SPDX-License-Identifier: Apache-2.0
// Internals of the Wake-on-LAN and ICMP echo primitives, exposed for tests and fuzzing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/network.hpp"

namespace vlnet {

inline constexpr size_t kMagicPacketSize = 108;
inline constexpr size_t kEchoRequestSize = 28;
inline constexpr uint16_t kWakeOnLanPort = 9;

// The magic packet for a hardware address and password (null: none).
std::array<uint8_t, kMagicPacketSize> buildMagicPacket(const std::array<uint8_t, 6>& address, const char* password);

// sendWakePacket with the UDP destination port as a parameter.
WakeResult sendWakePacketToPort(const char* destination, const char* mac, const char* password, uint16_t port);

// The echo request with its checksum filled in.
std::array<uint8_t, kEchoRequestSize> buildEchoRequest();

// Whether a datagram received on the ICMP datagram socket (which strips the IPv4 header) is an
// echo reply.
bool isEchoReply(std::span<const uint8_t> datagram);

}  // namespace vlnet
