// Fuzzes the MAC address and password readers of the magic packet: the input is the MAC text, a
// zero byte, then the password text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/network_internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string mac = input.substr(0, zero);
    const std::string password = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    const auto packet = vlnet::buildMagicPacket(mac.c_str(), zero == std::string::npos ? nullptr : password.c_str());
    for (size_t i = 0; i < 6; ++i)
        if (packet[i] != 0xFF) std::abort();
    for (size_t copy = 1; copy < 16; ++copy)
        for (size_t i = 0; i < 6; ++i)
            if (packet[6 + copy * 6 + i] != packet[6 + i]) std::abort();
    return 0;
}
