// SPDX-License-Identifier: Apache-2.0
// The job data the PJL job ticket takes from CUPS: the job's title and user from the filter's
// arguments, the secure-print PIN and the e-mail address as a print dialog sends a PPD's custom
// options, and the check that refuses a job the printer was asked to hold but would print at
// once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "filter/core/job_context.hpp"
#include "filter/jobticket/pjl_header.hpp"

namespace vlfilter {

inline constexpr char kJobNameOption[] = "com.apple.print.JobInfo.PMJobName";
inline constexpr char kJobOwnerOption[] = "com.apple.print.JobInfo.PMJobOwner";
inline constexpr char kOutputMethodOption[] = "OutputMethod";
inline constexpr char kSecurePinOption[] = "VLSecurePIN";
inline constexpr char kEMailAddressOption[] = "VLEMailAddress";
inline constexpr char kCopiesOption[] = "com.apple.print.PrintSettings.PMCopies..n.";

// The most copies a printer makes when its PPD does not say (*cupsMaxCopies).
inline constexpr int kDefaultMaxCopies = 9999;

// The printer's panel takes a secure-print PIN of 4 to 8 decimal digits.
inline constexpr size_t kSecurePinMinDigits = 4;
inline constexpr size_t kSecurePinMaxDigits = 8;

// The count text gives: decimal digits only, from 1 to max; nullopt for anything else ("1e3",
// "-7", "0x10", "5abc", blanks).
std::optional<int> wholeCopyCount(std::string_view text, int max);

// The digits of a PIN given as a PPD custom value ("Custom.1234") or as the digits alone;
// nullopt unless they are 4 to 8 decimal digits.
std::optional<std::string> secureHoldPin(const char* value);

// The environment variable through which a program that starts the filter itself (the Printer
// Application) hands it the secure-print PIN, the digits alone, so that no command line holds it.
inline constexpr char kSecurePinVariable[] = "VLQUILL_SECURE_PIN";

// A PIN handed in the environment makes the job secure print with that PIN, whatever its
// options say (an unusable one gets the job refused, never printed in the open); the variable
// is then removed, so that no program the filter starts inherits it.
void vApplyEnvironmentPin(JobInputs& ctx);

// Where the job lacks the print dialog's job-name and job-owner keys, sets them from the job
// title (argv[3]) and the user (argv[2]) that CUPS passes; empty texts are not used.
void vApplyJobArguments(JobInputs& ctx, const char* user, const char* title);

// Puts the ticket values into the form the customization templates take (the output method in
// the PPD's spelling, the PIN's digits hex-coded when the tables list the PIN as hex-coded, the
// e-mail address without its "Custom." prefix, and none for the PPD's "None"). Returns the reason to refuse the job, or
// an empty text when it can be printed: a secure-print job needs a valid PIN, and a job the printer is asked to hold
// (secure print, proof, store) needs the customization tables, without which nothing would tell the printer to hold it.
// customizationPath names the file in the reason.
std::string sPrepareJobTicket(JobInputs& ctx, const std::string& customizationPath);

}  // namespace vlfilter
