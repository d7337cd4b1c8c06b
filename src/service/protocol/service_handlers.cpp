// SPDX-License-Identifier: Apache-2.0
#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "common/network.hpp"
#include "common/snmp/snmp_query.hpp"
#include "service/files/file_services.hpp"
#include "service/protocol/request_parsing.hpp"
#include "service/protocol/service_protocol.hpp"

namespace {

using Protocol = ServiceProtocol;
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

// The reply text of a yes/no answer.
const char* boolText(bool value) {
    return value ? "TRUE" : "FALSE";
}

// A field as a C string, or null when it was "NULL".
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

// Replies "TRUE" when a file can be created or written at the path of the request.
void ServiceExportedObject::isFilePathWritable_XPC(const std::string& request, Reply reply) {
    auto probe = protocol::parseProbeRequest(request);
    reply(boolText(probe && vlfiles::isFilePathWritable_XPC(probe->path)));
}

// Replaces the content of the file at the request's URL with the text after ":AddURL:END".
void ServiceExportedObject::writeDictionaryToPlistFile_XPC(const std::string& request, Reply reply) {
    auto write = protocol::parseWriteRequest(request);
    reply(boolText(write && vlfiles::writeTextToUrl(write->url, write->content)));
}

// Sends the magic packet and replies with SendMagicPacket's result in decimal.
void ServiceExportedObject::sendMagicPacket_XPC(const std::string& request, Reply reply) {
    auto wake = protocol::parseWakeRequest(request);
    if (!wake) {
        reply("-1");
        return;
    }
    const int result = vlnet::SendMagicPacket(optionalCString(wake->address), optionalCString(wake->mac),
                                              optionalCString(wake->password));
    char text[16];
    std::snprintf(text, sizeof text, "%d", result);
    reply(text);
}

// Replies "TRUE" when the address answered an echo request within the timeout; a peer that goes
// away ends the wait.
void ServiceExportedObject::sendEchoAndRecvReply_XPC(const std::string& request, Reply reply) {
    auto echo = protocol::parseEchoRequest(request);
    reply(boolText(echo && vlnet::sendEchoAndRecvReply(echo->address.c_str(), echo->timeoutMs, peerFd_)));
}

// Starts the watcher of the query's cancel file; it ends with the query.
void ServiceExportedObject::cancelFileReadThread(vlfiles::QueryCancel& cancel) {
    cancel.startWatcher();
}

// Binds the query to its cancel file, applies the session defaults, runs the SNMP query and
// replies with its outcome. A cancel file that cannot be had ends the request with "FALSE" at
// once. The watcher and the cancel file end with the query, before the reply goes out; a peer that
// goes away ends the query's wait.
void ServiceExportedObject::pdeSnmpGet_XPC(const std::string& request, Reply reply) {
    auto snmp = protocol::parseSnmpRequest(request);
    std::unique_ptr<vlfiles::QueryCancel> cancel;
    if (snmp) cancel = vlfiles::QueryCancel::bind(snmp->cancelFilePath, snmp->cancelFlag);
    if (!cancel) {
        reply("FALSE");
        return;
    }
    if (snmp->cancelFlag) cancelFileReadThread(*cancel);
    if (snmp->timeout > 0) vlsnmp::gSnmpTimeout.store(snmp->timeout, std::memory_order_relaxed);
    if (snmp->retries > 0) vlsnmp::gSnmpRetries.store(snmp->retries, std::memory_order_relaxed);

    // A command line for the query: argv[0] the program name, null-terminated.
    std::vector<char*> argv;
    argv.reserve(snmp->arguments.size() + 1);
    for (auto& argument : snmp->arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    unsigned char result[vlsnmp::kSnmpResultSize] = {};
    int storedType = vlsnmp::kSnmpTypeNone;
    const int code = vlsnmp::PdeSnmpGet(static_cast<int>(snmp->arguments.size()), argv.data(), result,
                                        snmp->expectedType, cancel->flag(), snmp->charFlag, &storedType, peerFd_);
    std::string text = protocol::snmpReplyText(code, storedType, result);
    cancel.reset();
    reply(text);
}

// Appends the cancel byte to the cancel file named by the request.
void ServiceExportedObject::cancelFileWrite_XPC(const std::string& request, Reply reply) {
    auto cancel = protocol::parseCancelWriteRequest(request);
    reply(boolText(cancel && vlfiles::writeCancelFile(request, cancel->path)));
}

// Gives the connection a new exported object, resumes it and accepts it.
bool ServiceListenerDelegate::shouldAcceptNewConnection(xpc::Listener& /*listener*/, xpc::Connection& connection) {
    connection.setExportedObject(std::make_unique<ServiceExportedObject>(connection.fd()));
    connection.resume();
    return true;
}
