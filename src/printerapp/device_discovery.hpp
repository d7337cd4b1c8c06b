// SPDX-License-Identifier: Apache-2.0
// Network printer discovery (DNS-SD through Avahi) only while Avahi runs. PAPPL 1.3.1 browses
// and resolves with a null Avahi client when the daemon cannot be reached, which fails an
// assertion in libavahi-client and ends the process: the web interface's Add Printer page, the
// "devices" subcommand, a printer on a dnssd: device. Where there is no running Avahi client,
// the dnssd scheme says why discovery is off and lists nothing; device URIs typed by hand
// (socket://host) still work.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// The list and open callbacks of a scheme as PAPPL registers it, guarded for "dnssd"; other
// schemes' unchanged.
void guardDeviceScheme(const char* scheme, pappl_devlist_cb_t& list, pappl_devopen_cb_t& open);

}  // namespace vlprinterapp
