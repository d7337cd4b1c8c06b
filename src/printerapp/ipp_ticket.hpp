// SPDX-License-Identifier: Apache-2.0
// A job's settings read from its IPP attributes as PAPPL keeps them: the standard ones PAPPL
// puts in its print options, the ones it keeps unchecked on the job (number-up, covers,
// finishings, imposition-template) and the vendor attributes of the driver (vendor_options.hpp).
#pragma once

#include <pappl/pappl.h>

#include "printerapp/app_context.hpp"
#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// The ticket of a job. error is set when an attribute has a value of the wrong kind or a
// secure print PIN that was sent cannot be found again.
JobTicket readJobTicket(pappl_job_t* job, const pappl_pr_options_t* options, AppContext& app, std::string& error);

// The job attribute that carries a secure print PIN (as job-password does); never a printer
// default, so it is not among the vendor options.
inline constexpr const char* kVendorSecurePin = "vellora-secure-pin";
// The job attribute that carried a PIN's token in an older version.
inline constexpr const char* kFormerSecureToken = "vellora-secure-token";
// number-up is among PAPPL's vendor attributes too, though not a row of the table, so that PAPPL
// keeps its default (printer_driver.cpp).
inline constexpr const char* kVendorNumberUp = "number-up";
// So is presentation-direction-number-up, for its default to be kept and applied as number-up's.
inline constexpr const char* kVendorNumberUpDirection = "presentation-direction-number-up";

}  // namespace vlprinterapp
