// SPDX-License-Identifier: Apache-2.0
// The request texts of the service's six methods cut into their fields, and the SNMP reply
// texts. Pure functions: nothing here touches the network or the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Markers of the request layouts.
inline constexpr std::string_view kAddUrlMarker = ":AddURL:END";
inline constexpr std::string_view kIpAddressMarker = ":ARGipAddressStr:";
inline constexpr std::string_view kMacAddressMarker = ":ARGmacAddressStr:";
inline constexpr std::string_view kPasswordMarker = ":ARGpasswordStr:";
inline constexpr std::string_view kEchoAddressMarker = ":sIpAddr:END";
inline constexpr std::string_view kArgCountMarker = ":argCount:";
inline constexpr std::string_view kTypeMarker = ":iType:";
inline constexpr std::string_view kCancelFlagMarker = ":cancelFlag:";
inline constexpr std::string_view kCancelFileMarker = ":CancelFileName:";
inline constexpr std::string_view kTimeoutMarker = ":gSnmpTimeout:";
inline constexpr std::string_view kRetriesMarker = ":gSnmpRetries:";
inline constexpr std::string_view kCharFlagMarker = ":rtnCharFlag:";
inline constexpr std::string_view kArgMarker = ":arg:";
// The text standing for a field without a value.
inline constexpr std::string_view kNullField = "NULL";

// The most arguments (program name included) an SNMP request may carry.
inline constexpr size_t kMaxSnmpArguments = 512;

// A decimal integer read as strtoll reads it: leading white space (space, \t, \n, \v, \f, \r),
// an optional sign, then digits up to the first non-digit; 0 when there are no digits; the
// value saturates at the type's limits instead of overflowing.
int64_t parseInt64(std::string_view text);
// The same, saturating at the limits of a signed 32-bit integer.
int32_t parseInt32(std::string_view text);

// Cuts text at markers, each found at its first occurrence after the previous one. fields gets
// the text before each marker; rest the text after the last. False when a marker is missing.
bool cutFields(std::string_view text, const std::vector<std::string_view>& markers,
               std::vector<std::string_view>& fields, std::string_view& rest);

// isFilePathWritable_XPC:reply: — the whole text is the path.
struct ProbeRequest {
    std::string_view path;  // a view into the request text
};
std::optional<ProbeRequest> parseProbeRequest(std::string_view text);

// writeDictionaryToPlistFile_XPC:reply: — URL, ":AddURL:END", content (a view into the request
// text, which may be up to a frame long: it is not copied).
struct WriteRequest {
    std::string url;
    std::string_view content;
};
std::optional<WriteRequest> parseWriteRequest(std::string_view text);

// sendMagicPacket_XPC:reply: — address, MAC address and password; "NULL" fields are absent.
struct WakeRequest {
    std::optional<std::string> address;
    std::optional<std::string> mac;
    std::optional<std::string> password;
};
std::optional<WakeRequest> parseWakeRequest(std::string_view text);

// sendEchoAndRecvReply_XPC:reply: — address, ":sIpAddr:END", timeout in milliseconds.
struct EchoRequest {
    std::string address;
    int64_t timeoutMs = 0;
};
std::optional<EchoRequest> parseEchoRequest(std::string_view text);

// pdeSnmpGet_XPC:reply: — the fields before ":rtnCharFlag:", then the arguments.
struct SnmpRequest {
    int32_t expectedType = 0;
    std::optional<int32_t> cancelFlag;  // absent for "NULL"
    std::string cancelFilePath;
    int64_t timeout = 0;  // microseconds; applied only when above 0
    int32_t retries = 0;  // applied only when above 0
    int32_t charFlag = 0;
    std::vector<std::string> arguments;  // argument 0 is the program name
};
std::optional<SnmpRequest> parseSnmpRequest(std::string_view text);

// cancelFileWrite_XPC:reply: — cancel-file path, ":CancelFileName:".
struct CancelWriteRequest {
    std::string path;
};
std::optional<CancelWriteRequest> parseCancelWriteRequest(std::string_view text);

// The reply of an SNMP request from the query's result code, the type it stored and its
// kSnmpResultSize-byte result buffer.
std::string snmpReplyText(int resultCode, int storedType, const unsigned char* result);

}  // namespace protocol
