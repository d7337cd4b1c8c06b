// SPDX-License-Identifier: Apache-2.0
// Fuzzes the reading of a cancel request: a path is read only from a request that holds the
// marker, and it is the text before the marker's first occurrence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/protocol/request_parsing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const auto cancel = protocol::parseCancelWriteRequest(request);
    const size_t marker = request.find(protocol::kCancelFileMarker);
    if (marker == std::string_view::npos || request.find('\0') != std::string_view::npos) {
        if (cancel) std::abort();
        return 0;
    }
    if (!cancel || cancel->path != request.substr(0, marker)) std::abort();
    return 0;
}
