#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "common/network.hpp"
#include "service/files/file_services.hpp"
#include "service/protocol/request_parsing.hpp"
#include "service/protocol/service_protocol.hpp"
#include "service/snmp/snmp_query.hpp"

namespace {

using Protocol = XPC_ProtocolFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8;
using Method = void (Protocol::*)(const std::string&, Protocol::Reply);

struct SelectorEntry {
    std::string_view selector;
    Method method;
};

constexpr std::array<SelectorEntry, 6> kSelectors = {{
    {"isFilePathWritable_XPC:reply:", &Protocol::isFilePathWritable_XPC},
    {"writeDictionaryToPlistFile_XPC:reply:", &Protocol::writeDictionaryToPlistFile_XPC},
    {"sendMagicPacket_XPC:reply:", &Protocol::sendMagicPacket_XPC},
    {"sendEchoAndRecvReply_XPC:reply:", &Protocol::sendEchoAndRecvReply_XPC},
    {"pdeSnmpGet_XPC:reply:", &Protocol::pdeSnmpGet_XPC},
    {"cancelFileWrite_XPC:reply:", &Protocol::cancelFileWrite_XPC},
}};

const char* boolText(bool value) {
    return value ? "TRUE" : "FALSE";
}

const char* optionalCString(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

}  // namespace

bool Protocol::invoke(std::string_view selector, const std::string& request, Reply reply) {
    for (const auto& entry : kSelectors) {
        if (entry.selector == selector) {
            (this->*entry.method)(request, std::move(reply));
            return true;
        }
    }
    return false;
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::isFilePathWritable_XPC(const std::string& request,
                                                                                    Reply reply) {
    auto probe = protocol::parseProbeRequest(request);
    reply(boolText(probe && ::isFilePathWritable_XPC(probe->path)));
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::writeDictionaryToPlistFile_XPC(const std::string& request,
                                                                                            Reply reply) {
    auto write = protocol::parseWriteRequest(request);
    reply(boolText(write && writeTextToUrl(write->url, write->content)));
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::sendMagicPacket_XPC(const std::string& request,
                                                                                 Reply reply) {
    auto wake = protocol::parseWakeRequest(request);
    if (!wake) {
        reply("-1");
        return;
    }
    int result =
        SendMagicPacket(optionalCString(wake->address), optionalCString(wake->mac), optionalCString(wake->password));
    char text[16];
    std::snprintf(text, sizeof text, "%d", result);
    reply(text);
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::sendEchoAndRecvReply_XPC(const std::string& request,
                                                                                      Reply reply) {
    auto echo = protocol::parseEchoRequest(request);
    reply(boolText(echo && sendEchoAndRecvReply(echo->address.c_str(), echo->timeoutMs)));
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::cancelFileReadThread(const std::string& cancelFilePath) {
    vStartCancelWatcher(cancelFilePath);
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::pdeSnmpGet_XPC(const std::string& request, Reply reply) {
    auto snmp = protocol::parseSnmpRequest(request);
    if (!snmp || !bCreateCancelFile(snmp->cancelFilePath)) {
        reply("FALSE");
        return;
    }
    if (snmp->cancelFlag) cancelFileReadThread(snmp->cancelFilePath);
    if (snmp->timeout > 0) gSnmpTimeout.store(snmp->timeout, std::memory_order_relaxed);
    if (snmp->retries > 0) gSnmpRetries.store(snmp->retries, std::memory_order_relaxed);

    // A command line for the query: argv[0] the program name, null-terminated.
    std::vector<char*> argv;
    argv.reserve(snmp->arguments.size() + 1);
    for (auto& argument : snmp->arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::atomic<int32_t>* flag = nullptr;
    if (snmp->cancelFlag) {
        gCancelFlag.store(*snmp->cancelFlag, std::memory_order_relaxed);
        flag = &gCancelFlag;
    }
    unsigned char result[kSnmpResultSize] = {};
    int storedType = kSnmpTypeNone;
    int code = PdeSnmpGet(static_cast<int>(snmp->arguments.size()), argv.data(), result, snmp->expectedType, flag,
                          snmp->charFlag, &storedType);
    reply(protocol::snmpReplyText(code, storedType, result));
}

void MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::cancelFileWrite_XPC(const std::string& request,
                                                                                 Reply reply) {
    auto cancel = protocol::parseCancelWriteRequest(request);
    reply(boolText(cancel && bCancelFileWrite(request)));
}

bool MacQuillXPCServiceDelegateFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8::shouldAcceptNewConnection(
    xpc::Listener& /*listener*/, xpc::Connection& connection) {
    connection.setExportedObject(std::make_unique<MacQuillServiceXPCFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8>());
    connection.resume();
    return true;
}
