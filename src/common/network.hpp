// Wake-on-LAN magic packets and the ICMP echo test.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends the 108-byte magic packet to UDP port 9 of destination (null: 255.255.255.255).
// mac and password may be null. 0 once handed to the socket layer, -1 when no socket was made or
// broadcasting could not be enabled.
int SendMagicPacket(const char* destination, const char* mac, const char* password);

// The RFC 1071 Internet checksum of length bytes.
uint16_t icmpChecksum(const void* bytes, size_t length);

// Sends one ICMP echo request to an IPv4 address and says whether an echo reply arrived within
// timeoutMs milliseconds. When the unprivileged ICMP socket is refused (the caller's group is
// outside net.ipv4.ping_group_range), says so once per process on standard error.
bool sendEchoAndRecvReply(const char* address, int64_t timeoutMs);
