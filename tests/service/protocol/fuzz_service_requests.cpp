// SPDX-License-Identifier: Apache-2.0
// Fuzzes the request parsing: the input is a request message body (selector, zero byte, text);
// the text is cut into the fields of the selector's layout, without any handler running.
#include <cstdlib>
#include <string>

#include "service/protocol/request_parsing.hpp"
#include "service/xpc/framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = xpc::splitRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parts) return 0;
    std::string_view s = parts->selector;
    std::string_view text = parts->text;
    if (s == "isFilePathWritable_XPC:reply:") {
        (void)protocol::parseProbeRequest(text);
    } else if (s == "writeDictionaryToPlistFile_XPC:reply:") {
        auto w = protocol::parseWriteRequest(text);
        if (w && w->url.size() + protocol::kAddUrlMarker.size() + w->content.size() != text.size()) std::abort();
    } else if (s == "sendMagicPacket_XPC:reply:") {
        (void)protocol::parseWakeRequest(text);
    } else if (s == "sendEchoAndRecvReply_XPC:reply:") {
        (void)protocol::parseEchoRequest(text);
    } else if (s == "cancelFileWrite_XPC:reply:") {
        (void)protocol::parseCancelWriteRequest(text);
    } else {
        // pdeSnmpGet_XPC:reply: and anything else: the richest layout.
        auto snmp = protocol::parseSnmpRequest(text);
        if (snmp && (snmp->arguments.empty() || snmp->arguments.size() > protocol::kMaxSnmpArguments)) std::abort();
        if (snmp) {
            unsigned char result[256] = {};
            for (size_t i = 0; i < snmp->cancelFilePath.size() && i < sizeof result; ++i)
                result[i] = static_cast<unsigned char>(snmp->cancelFilePath[i]);
            (void)protocol::snmpReplyText(0, snmp->expectedType, result);
        }
    }
    return 0;
}
