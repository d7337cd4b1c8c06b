// SPDX-License-Identifier: Apache-2.0
// How a secure print PIN comes in. The authorization callback takes the PIN out of a job
// request (the IPP operation attribute job-password, or the vendor job attribute
// vellora-secure-pin), checks it and keeps it aside for the connection's thread; PAPPL's
// job-created event, which PAPPL sends on that same thread, hands it to the store under the new
// job's printer and number. The request keeps no PIN, so PAPPL copies none to the job, its
// attribute file or any answer; the job carries only a mark that it asked for one, so that a job
// whose PIN a restart lost is aborted, never printed in the open.
#pragma once

#include <pappl/pappl.h>

#include "printerapp/secure_pins.hpp"

namespace vlprinterapp {

// The job attribute (boolean true) that marks a job that asked for a PIN. The server alone
// sets it: a client's own is removed from its request.
inline constexpr const char* kSecurePrintMark = "vellora-secure-print";

// Takes every PIN, token and mark out of a request the authorization callback lets through. A
// job request's (Print-Job, Print-URI, Create-Job) PIN of 4 to 8 digits is kept aside for
// keepSecurePin and the request gets the mark; Validate-Job has its PIN checked only. A request
// with a PIN that cannot be kept (empty, short, long, not digits, hashed, two that differ, one
// sent with a job's document) is answered client-error-attributes-or-values-not-supported
// with the reason, its document read and dropped, and left so that PAPPL makes nothing of it.
// Returns the status for the callback to return (HTTP_STATUS_CONTINUE).
http_status_t takeSecurePin(pappl_client_t* client, ipp_t* request);

// On PAPPL's job-created event for a job with the mark: the PIN the request on this thread gave
// goes to the store under the job.
void keepSecurePin(SecurePinStore& store, int printerId, int jobId);

}  // namespace vlprinterapp
