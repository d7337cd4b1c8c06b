// SPDX-License-Identifier: Apache-2.0
// Fuzzes the decoders of outside text: the version comparison (versions come from the system
// version file), the decimal reader and the hexadecimal decoder (texts of the customization file).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Two versions, cut at the first newline; each ends at its first zero byte.
    const size_t cut = text.find('\n');
    const std::string a = text.substr(0, cut);
    const std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    const int ab = CompareVersionStr(a.c_str(), b.c_str());
    const int ba = CompareVersionStr(b.c_str(), a.c_str());
    if (ab < -1 || ab > 1 || ab != -ba || CompareVersionStr(a.c_str(), a.c_str()) != 0) std::abort();

    (void)str2num(a.c_str());

    // The decoder writes exactly length / 2 bytes and the zero byte, and nothing else.
    const size_t length = a.size();
    std::vector<unsigned char> out(length / 2 + 2, 0xA5);
    VLCStringDecode(a.c_str(), out.data(), length);
    if (length % 2 == 0) {
        if (out[length / 2] != 0 || out[length / 2 + 1] != 0xA5) std::abort();
    } else {
        for (unsigned char byte : out) {
            if (byte != 0xA5) std::abort();
        }
    }
    return 0;
}
