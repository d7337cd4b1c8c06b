// SPDX-License-Identifier: Apache-2.0
// Captures Wake-on-LAN magic packets inside a test's own network namespace: a UDP socket on
// port 9 of every address, reporting each datagram's destination address.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cf/unique_fd.hpp"

namespace vltest {

using Bytes = std::basic_string<uint8_t>;

// The ip commands for a namespace whose limited broadcast leaves through a veth pair (and so is
// delivered to the namespace's own sockets too).
std::vector<std::vector<std::string>> broadcastLink();

// The magic packet for a hardware address and password field.
Bytes magicPacket(const std::array<uint8_t, 6>& mac, const std::array<uint8_t, 6>& password = {});

class WakeCapture {
public:
    struct Datagram {
        std::string destination;  // the destination address its IP header carried
        Bytes payload;
    };
    explicit WakeCapture(uint16_t port = 9);
    bool ready() const { return static_cast<bool>(fd_); }
    // The next datagram, or nothing when none comes within wait.
    std::optional<Datagram> next(std::chrono::milliseconds wait = std::chrono::seconds(10));

private:
    cf::UniqueFd fd_;
};

// "TO PAYLOAD-HEX" of a datagram, "nothing" for none: for messages and comparisons.
std::string describe(const std::optional<WakeCapture::Datagram>& datagram);

}  // namespace vltest
