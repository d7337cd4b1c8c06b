// SPDX-License-Identifier: Apache-2.0
// The printer defaults checked before they are saved, by the checks every job's settings pass:
// a default that would abort every job that leaves it to the printer (an e-mail address that is
// not one, secure print, which needs the job's own PIN, a tray the printer lacks) is refused
// with the reason, on the Printing Defaults page and by Set-Printer-Attributes alike.
#pragma once

#include <cups/cups.h>
#include <pappl/pappl.h>

#include <string>

namespace vlprinterapp {

// Why the vendor defaults (name and value, as PAPPL hands them to be saved) cannot be the
// printer's, with the printer's other defaults as they stand; empty when they can.
std::string defaultsProblem(pappl_printer_t* printer, int numVendor, cups_option_t* vendor);

}  // namespace vlprinterapp
