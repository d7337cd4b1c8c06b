// SPDX-License-Identifier: Apache-2.0
// Fuzzes the hardware address reader and the magic packet: the input is the address text, a zero
// byte, then the password text. An address read is never all zero, reads the same in each of the
// three written forms, and fills all sixteen copies of the packet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/network.hpp"
#include "common/network_internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string mac = input.substr(0, zero);
    const std::string password = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    const auto address = vlnet::parseHardwareAddress(mac);
    if (!address) return 0;
    bool allZero = true;
    for (uint8_t byte : *address) allZero = allZero && byte == 0;
    if (allZero) std::abort();
    // The address written back as colon pairs, upper-case hyphen pairs and twelve digits.
    for (const char* separator : {":", "-", ""}) {
        std::string text;
        for (size_t i = 0; i < 6; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, *separator == '-' ? "%02X" : "%02x", (*address)[i]);
            text += (i > 0 ? separator : "") + std::string(pair);
        }
        if (vlnet::parseHardwareAddress(text) != address) std::abort();
    }
    const auto packet = vlnet::buildMagicPacket(*address, zero == std::string::npos ? nullptr : password.c_str());
    for (size_t i = 0; i < 6; ++i)
        if (packet[i] != 0xFF) std::abort();
    for (size_t copy = 0; copy < 16; ++copy)
        for (size_t i = 0; i < 6; ++i)
            if (packet[6 + copy * 6 + i] != (*address)[i]) std::abort();
    return 0;
}
