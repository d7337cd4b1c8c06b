// SPDX-License-Identifier: Apache-2.0
// Wake-on-LAN magic packets and the ICMP echo test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlnet {

// What became of a magic packet.
enum class WakeResult {
    kSent,                // handed to the socket layer
    kBadHardwareAddress,  // no hardware address, one of another form, or the all-zero address
    kBadDestination,      // a destination that is not a dotted IPv4 address
    kNoSocket,            // no UDP socket, or broadcasting could not be enabled on it
    kSendFailed,          // the socket layer refused the datagram
};

// A short English text for a result, for messages.
const char* wakeResultText(WakeResult result);

// The six bytes of a hardware address written as six hex pairs separated by colons or by hyphens
// (a part may have a single digit: 0:1b:2c:3:4:5), or as twelve hex digits, upper or lower case;
// nullopt for any other text and for the all-zero address, which wakes nothing.
std::optional<std::array<uint8_t, 6>> parseHardwareAddress(std::string_view text);

// Whether a SecureOn password fits the magic packet: 1 to 6 characters, counted as the dialog's
// string objects count them (UTF-16 code units).
bool wakePasswordFits(std::string_view password);

// Sends the 108-byte magic packet for the hardware address mac to UDP port 9 of destination, a
// dotted IPv4 address (null: 255.255.255.255). A password of 1 to 6 characters fills the
// SecureOn field (null, empty or longer: six zero bytes). Nothing is sent unless mac and
// destination are usable.
WakeResult sendWakePacket(const char* destination, const char* mac, const char* password);

// sendWakePacket as the dialog's wake request answers it: 0 once the packet was sent, -1 when
// nothing was sent or the send failed.
int SendMagicPacket(const char* destination, const char* mac, const char* password);

// The RFC 1071 Internet checksum of length bytes.
uint16_t icmpChecksum(const void* bytes, size_t length);

// Sends one ICMP echo request to an IPv4 address and says whether an echo reply arrived within
// timeoutMs milliseconds. An address that is not a dotted IPv4 address is false at once. When
// hangupFd is not -1, the wait also ends, false, as soon as that descriptor reports a hang-up or
// an error (the service passes the connection of the peer that asked, so a request whose peer
// has gone does not hold its slot). When the unprivileged ICMP socket is refused (the caller's
// group is outside net.ipv4.ping_group_range), says so once per process on standard error.
bool sendEchoAndRecvReply(const char* address, int64_t timeoutMs, int hangupFd = -1);

}  // namespace vlnet
