// SPDX-License-Identifier: Apache-2.0
// A job's settings read from its IPP attributes as PAPPL keeps them: the standard ones PAPPL
// puts in its print options, the ones it keeps unchecked on the job (number-up, covers,
// finishings, imposition-template) and the vendor attributes of the driver.
#pragma once

#include <pappl/pappl.h>

#include "printerapp/app_context.hpp"
#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// The ticket of a job. error is set when an attribute has a value of the wrong kind or a
// secure print PIN that was sent cannot be found again.
JobTicket readJobTicket(pappl_job_t* job, const pappl_pr_options_t* options, AppContext& app, std::string& error);

// The names of the driver's vendor attributes.
inline constexpr const char* kVendorBooklet = "vellora-booklet";
inline constexpr const char* kVendorPoster = "vellora-poster";
inline constexpr const char* kVendorPosterFrame = "vellora-poster-frame";
inline constexpr const char* kVendorPageBorder = "vellora-page-border";
inline constexpr const char* kVendorCoverFront = "vellora-cover-front";
inline constexpr const char* kVendorCoverFrontSource = "vellora-cover-front-source";
inline constexpr const char* kVendorCoverBack = "vellora-cover-back";
inline constexpr const char* kVendorCoverBackSource = "vellora-cover-back-source";
inline constexpr const char* kVendorInterleave = "vellora-interleave";
inline constexpr const char* kVendorInterleaveSource = "vellora-interleave-source";
inline constexpr const char* kVendorRotate180 = "vellora-rotate-180";
inline constexpr const char* kVendorOffset = "vellora-offset";
inline constexpr const char* kVendorOutputMethod = "vellora-output-method";
inline constexpr const char* kVendorSecurePin = "vellora-secure-pin";
// The job attribute that carried a PIN's token in an older version.
inline constexpr const char* kFormerSecureToken = "vellora-secure-token";
inline constexpr const char* kVendorEmail = "vellora-email-address";

}  // namespace vlprinterapp
