// SPDX-License-Identifier: Apache-2.0
// Fuzzes the JPEG frame reader with arbitrary bytes: it must never read outside them and must
// either report a frame within JPEG's limits or an error.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "printerapp/jpeg_postscript.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto info = vlprinterapp::parseJpegHeader(std::span<const unsigned char>(data, size), error);
    if (info && (info->width < 1 || info->height < 1 || info->width > 65535 || info->height > 65535 ||
                 (info->components != 1 && info->components != 3 && info->components != 4)))
        std::abort();
    if (!info && error.empty()) std::abort();
    return 0;
}
