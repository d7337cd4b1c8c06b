// SPDX-License-Identifier: Apache-2.0
// Reading the server options (the -o name=value of "VLQuillPrinterApp server") that the system
// callback turns into PAPPL's settings.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// A whole positive number from a server option, or fallback when it is absent; -1 when it is
// there but not such a number.
long long positiveOption(const char* value, long long fallback);

// The log-level option as PAPPL's level; warn when absent or not known.
pappl_loglevel_t logLevel(const char* value);

// The server options PAPPL's own system callback knows, in its spelling. A server on the local
// host only (the default) offers no TLS: PAPPL gives no ipps URI for "localhost", and TLS
// protects nothing that leaves the machine there.
// The Security page (the access password) and the Logs page are on, as in LPrint; PAPPL shows
// both to administrators only.
pappl_soptions_t serverOptions(const char* value, bool localOnly);

}  // namespace vlprinterapp
