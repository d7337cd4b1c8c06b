// SPDX-License-Identifier: Apache-2.0
// The "wakesocket" device: an AppSocket connection that first wakes the printer with a
// Wake-on-LAN magic packet when the device URI carries its hardware address.
//
//   wakesocket://HOST[:PORT][/?mac=HARDWARE-ADDRESS[&to=IPV4-ADDRESS]]
//
// Without "to" the packet goes to the limited broadcast, as the filter's wake-up does; the
// connection itself is PAPPL's socket device on socket://HOST:PORT (port 9100 by default).
#pragma once

namespace vlprinterapp {

class PrinterSettings;

inline constexpr const char* kWakeSocketScheme = "wakesocket";

// Registers the scheme with PAPPL beside its own ones; call it before the main loop. A printer's
// hardware address in settings (found by its device URI) is used before the URI's own "mac".
void registerWakeSocketScheme(const PrinterSettings& settings);

}  // namespace vlprinterapp
