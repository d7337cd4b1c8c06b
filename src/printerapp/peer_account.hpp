// SPDX-License-Identifier: Apache-2.0
// The account behind a TCP connection on the loopback interface. Linux tells any process which
// user made a socket (NETLINK_SOCK_DIAG, as `ss -e` shows it); a connection's two ends are both
// on this host there, so the client's own socket, found by the connection's four addresses,
// names the user who opened it. Only a socket's maker or a process it handed the socket to can
// use it, so the user is the one the client runs as, or one who lent it the connection.
#pragma once

#include <sys/types.h>

#include <optional>

namespace vlprinterapp {

// The user id that owns the client end of the connection on fd (the server's end of an accepted
// TCP connection over 127.0.0.0/8 or ::1); nullopt when it cannot be found (then nothing is
// known about the client, which is not to be trusted).
std::optional<uid_t> loopbackPeerUid(int fd);

}  // namespace vlprinterapp
