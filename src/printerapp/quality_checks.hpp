// SPDX-License-Identifier: Apache-2.0
// The print quality a job may ask for. The model prints one way (its PPD has no quality or
// resolution option), so print-quality-supported lists normal alone. A job that asks for draft
// or high with ipp-attribute-fidelity is refused; one without it is given normal, as IPP has a
// printer substitute a value it does not support.
#pragma once

#include <cups/ipp.h>

#include <string>

namespace vlprinterapp {

// The one print quality the printer has.
inline constexpr int kOnlyPrintQuality = IPP_QUALITY_NORMAL;

// Checks the print-quality of a job request (Print-Job, Print-URI, Create-Job, Validate-Job).
// When it is not the printer's quality, response (PAPPL's answer to the request, still empty)
// with ipp-attribute-fidelity true gets client-error-attributes-or-values-not-supported, a status
// message and the attribute in its unsupported group, and the result is false (PAPPL then acts
// on nothing in the request); without, the request's value becomes normal.
bool acceptPrintQuality(ipp_t* request, ipp_t* response);

// Why a print-quality-default of quality cannot be saved; empty when it can.
std::string printQualityDefaultProblem(int quality);

}  // namespace vlprinterapp
