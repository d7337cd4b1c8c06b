// SPDX-License-Identifier: Apache-2.0
// The server's control socket, where its subcommands connect. PAPPL lets a request from a
// local socket in without asking the authorization callback, so a job-password sent there
// would be lost; instead every connection to this socket is passed through, byte for byte, to
// the server's own IPP listener on the loopback interface, where its requests meet the
// authorization callback as every other client's do. The callback knows the passed-through
// connections by their loopback port and grants them what PAPPL grants its local socket.
#pragma once

#include <cups/cups.h>

#include <mutex>
#include <set>
#include <string>

namespace vlprinterapp {

class ControlSocket {
public:
    // Listens on path (mode 0600), first thing in the server so that no subcommand finds the
    // server missing and starts a private one; a socket left there by a server that is gone is
    // replaced. False, with error set, when it cannot be made or a server answers there.
    bool listen(const std::string& path, std::string& error);
    // Starts the thread that passes each connection through to the loopback listener on port;
    // connections made before wait in the socket's backlog.
    void start(int port);
    // Whether peer, the address of a client PAPPL accepted, is one of the passed-through
    // connections.
    bool isPassedThrough(const http_addr_t* peer) const;

private:
    void relay(int listener);
    void track(int port, bool live);

    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::set<int> localPorts_;  // the loopback ports of the connections passed through now
};

}  // namespace vlprinterapp
