// Fuzzes the reading of a cancel request: the path must be a prefix of the request that holds no
// marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/files/file_services_internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string_view path = vlfiles::cancelFilePathFromRequest(request);
    if (path.data() != request.data() || path.size() > request.size()) std::abort();
    if (path.find(":CancelFileName:") != std::string_view::npos) std::abort();
    if (path.size() < request.size() && request.substr(path.size(), 16) != ":CancelFileName:") std::abort();
    return 0;
}
