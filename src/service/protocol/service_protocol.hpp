// SPDX-License-Identifier: Apache-2.0
// The service's exported interface, the exported object that implements it for each
// connection, and the listener delegate that hands every connection its object.
#pragma once

#include <string>
#include <string_view>

#include "service/xpc/listener.hpp"

namespace vlfiles {
class QueryCancel;
}

// The six-method protocol the print dialog extension calls. Each method takes the request text
// and a reply block, which it calls exactly once with the reply text.
class ServiceProtocol : public xpc::ExportedObject {
public:
    using Reply = xpc::ReplyBlock;

    virtual void isFilePathWritable_XPC(const std::string& request, Reply reply) = 0;
    virtual void writeDictionaryToPlistFile_XPC(const std::string& request, Reply reply) = 0;
    virtual void sendMagicPacket_XPC(const std::string& request, Reply reply) = 0;
    virtual void sendEchoAndRecvReply_XPC(const std::string& request, Reply reply) = 0;
    virtual void pdeSnmpGet_XPC(const std::string& request, Reply reply) = 0;
    virtual void cancelFileWrite_XPC(const std::string& request, Reply reply) = 0;

    // Delivers a message to the method its selector names ("isFilePathWritable_XPC:reply:" and
    // so on); false for a selector the protocol does not have.
    bool invoke(std::string_view selector, const std::string& request, Reply reply) final;
};

// The exported object: one per connection. It knows the connection's socket only to notice a
// peer that has gone while a request waits (echo, SNMP); it never reads or writes it.
class ServiceExportedObject final : public ServiceProtocol {
public:
    // peerFd: the connection's socket, or -1 for an object that serves no connection.
    explicit ServiceExportedObject(int peerFd = -1) : peerFd_(peerFd) {}
    void isFilePathWritable_XPC(const std::string& request, Reply reply) override;
    void writeDictionaryToPlistFile_XPC(const std::string& request, Reply reply) override;
    void sendMagicPacket_XPC(const std::string& request, Reply reply) override;
    void sendEchoAndRecvReply_XPC(const std::string& request, Reply reply) override;
    // Starts the watcher of a query's cancel file; it lives as long as the query.
    void cancelFileReadThread(vlfiles::QueryCancel& cancel);
    void pdeSnmpGet_XPC(const std::string& request, Reply reply) override;
    void cancelFileWrite_XPC(const std::string& request, Reply reply) override;

private:
    int peerFd_;
};

// Accepts every connection that reached it and gives it a fresh exported object.
class ServiceListenerDelegate final : public xpc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(xpc::Listener& listener, xpc::Connection& connection) override;
};
