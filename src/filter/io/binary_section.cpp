// SPDX-License-Identifier: Apache-2.0
#include "filter/io/binary_section.hpp"

#include <cstring>

namespace vlfilter {

namespace {

constexpr std::string_view kBeginBinary = "%%BeginBinary:";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// The data of a section starts after the comment line's line end, so a line without one (cut by
// the line buffer, or the last of the file) has no count to follow.
int64_t binarySectionByteCount(const char* line, size_t length) {
    if (length > kLongestCountedBinaryLine || length <= kBeginBinary.size()) return -1;
    const std::string_view text(line, length);
    if (!text.starts_with(kBeginBinary)) return -1;
    size_t end = length;
    if (text[end - 1] == '\n') --end;
    if (end > 0 && text[end - 1] == '\r') --end;
    if (end == length) return -1;
    size_t i = kBeginBinary.size();
    while (i < end && isBlank(text[i])) ++i;
    if (i == end || text[i] < '0' || text[i] > '9') return -1;
    int64_t count = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (count > (INT64_MAX - digit) / 10) return -1;
        count = count * 10 + digit;
    }
    while (i < end && isBlank(text[i])) ++i;
    return i == end ? count : -1;
}

bool containsBytes(const char* line, size_t length, std::string_view marker) {
    if (marker.empty()) return true;
    return ::memmem(line, length, marker.data(), marker.size()) != nullptr;
}

}  // namespace vlfilter
