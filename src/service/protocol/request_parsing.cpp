// SPDX-License-Identifier: Apache-2.0
#include "service/protocol/request_parsing.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/snmp/snmp_query.hpp"

namespace protocol {

namespace {

// The white space strtoll skips.
bool isSpace(char c) {
    // Compared byte by byte, so the locale plays no part and a byte above 0x7F, negative where
    // char is signed, is simply no space.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Fields handed on as C strings or paths must not hold a zero byte: it would cut them short
// and make the service act on another text than the one sent.
bool usableAsCString(std::string_view field) {
    return field.find('\0') == std::string_view::npos;
}

// A field, absent when it is "NULL".
std::optional<std::string> nullableField(std::string_view field) {
    // Only the exact text counts as absent; an empty field comes back as an empty string.
    if (field == kNullField) return std::nullopt;
    return std::string(field);
}

}  // namespace

// Reads decimal digits up to the first other character and saturates instead of overflowing:
// "12ab" gives 12, and text without leading digits gives 0.
int64_t parseInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // Takes one sign at most, so "--5" stops at the second one and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate towards the negative side, whose range is one larger.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (saturated) continue;
        // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero,
        // which makes the bound exact: at -922337203685477580 a digit 8 still fits and gives kMin,
        // while a 9 moves the bound to -922337203685477579 and saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // Without a minus sign, 9223372036854775808 reaches kMin unsaturated; negating that would
    // overflow, so it is clamped here.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

// Clamps rather than truncates: 4294967296 becomes 2147483647, not 0.
int32_t parseInt32(std::string_view text) {
    int64_t value = parseInt64(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Each marker is searched for from the end of the one before, so order matters and the first match
// ends a field. With markers ":x:" and ":y:", "a:x:b:y:c" gives fields a and b and rest c. The
// results are views into text, which must outlive them. On false, fields may be partly filled and
// rest is untouched.
bool cutFields(std::string_view text, const std::vector<std::string_view>& markers,
               std::vector<std::string_view>& fields, std::string_view& rest) {
    fields.clear();
    size_t start = 0;
    for (std::string_view marker : markers) {
        size_t at = text.find(marker, start);
        if (at == std::string_view::npos) return false;
        fields.push_back(text.substr(start, at - start));
        start = at + marker.size();
    }
    rest = text.substr(start);
    return true;
}

std::optional<ProbeRequest> parseProbeRequest(std::string_view text) {
    if (!usableAsCString(text)) return std::nullopt;
    return ProbeRequest{text};
}

std::optional<WriteRequest> parseWriteRequest(std::string_view text) {
    std::vector<std::string_view> fields;
    std::string_view rest;
    // Only the URL is checked for zero bytes: the text after the first marker has a length of its
    // own and may hold them, or the marker again.
    if (!cutFields(text, {kAddUrlMarker}, fields, rest) || !usableAsCString(fields[0])) return std::nullopt;
    return WriteRequest{std::string(fields[0]), rest};
}

std::optional<WakeRequest> parseWakeRequest(std::string_view text) {
    std::vector<std::string_view> fields;
    std::string_view rest;
    if (!cutFields(text, {kIpAddressMarker, kMacAddressMarker, kPasswordMarker}, fields, rest)) return std::nullopt;
    for (auto field : fields)
        if (!usableAsCString(field)) return std::nullopt;
    return WakeRequest{nullableField(fields[0]), nullableField(fields[1]), nullableField(fields[2])};
}

std::optional<EchoRequest> parseEchoRequest(std::string_view text) {
    std::vector<std::string_view> fields;
    std::string_view rest;
    if (!cutFields(text, {kEchoAddressMarker}, fields, rest) || !usableAsCString(fields[0])) return std::nullopt;
    return EchoRequest{std::string(fields[0]), parseInt64(rest)};
}

std::optional<SnmpRequest> parseSnmpRequest(std::string_view text) {
    std::vector<std::string_view> fields;
    std::string_view rest;
    // On success there are exactly seven fields, one before each marker, so the fixed indexes
    // below are in range; rest holds the arguments.
    if (!cutFields(text,
                   {kArgCountMarker, kTypeMarker, kCancelFlagMarker, kCancelFileMarker, kTimeoutMarker, kRetriesMarker,
                    kCharFlagMarker},
                   fields, rest))
        return std::nullopt;
    SnmpRequest request;
    // fields[0], the argument count, is not used: the arguments are counted as they are cut.
    request.expectedType = parseInt32(fields[1]);
    if (fields[2] != kNullField) request.cancelFlag = parseInt32(fields[2]);
    if (!usableAsCString(fields[3])) return std::nullopt;
    request.cancelFilePath = std::string(fields[3]);
    request.timeout = parseInt64(fields[4]);
    request.retries = parseInt32(fields[5]);
    request.charFlag = parseInt32(fields[6]);
    // Every argument is followed by ":arg:"; what follows the last one is dropped.
    size_t start = 0;
    for (;;) {
        size_t at = rest.find(kArgMarker, start);
        if (at == std::string_view::npos) break;
        // Tested before adding: exactly kMaxSnmpArguments are accepted, and one more refuses the
        // whole request instead of dropping the surplus.
        if (request.arguments.size() == kMaxSnmpArguments) return std::nullopt;
        std::string_view argument = rest.substr(start, at - start);
        if (!usableAsCString(argument)) return std::nullopt;
        request.arguments.emplace_back(argument);
        start = at + kArgMarker.size();
    }
    // At least the program name must be there, as in every command line.
    if (request.arguments.empty()) return std::nullopt;
    return request;
}

std::optional<CancelWriteRequest> parseCancelWriteRequest(std::string_view text) {
    std::vector<std::string_view> fields;
    std::string_view rest;
    // The whole text is checked, not just the path, since writeCancelFile logs the request text
    // with %.*s, which stops at a zero byte.
    if (!cutFields(text, {kCancelFileMarker}, fields, rest) || !usableAsCString(text)) return std::nullopt;
    return CancelWriteRequest{std::string(fields[0])};
}

std::string snmpReplyText(int resultCode, int storedType, const unsigned char* result) {
    char text[64 + vlsnmp::kSnmpResultSize];
    // A nonzero code is reported without looking at the type or reading result.
    if (resultCode != 0) {
        std::snprintf(text, sizeof text, "FALSE:rtn_ExitValue=%d", resultCode);
    } else if (storedType == vlsnmp::kSnmpTypeInteger) {
        int32_t value;
        // Copied because the byte buffer need not be aligned for an int32_t; the bytes are taken
        // in host order.
        std::memcpy(&value, result, sizeof value);
        std::snprintf(text, sizeof text, "TRUE:uResult.integer=%d", static_cast<int>(value));
    } else if (storedType == vlsnmp::kSnmpTypeOctetString || storedType == vlsnmp::kSnmpTypeObjectId) {
        const char* chars = reinterpret_cast<const char*>(result);
        // The length is bounded, so result needs no terminator when it fills the buffer; a zero
        // byte inside ends the string early.
        std::snprintf(text, sizeof text, "TRUE:uResult.string=%.*s",
                      static_cast<int>(strnlen(chars, vlsnmp::kSnmpResultSize)), chars);
    } else {
        return "FALSE";
    }
    return text;
}

}  // namespace protocol
