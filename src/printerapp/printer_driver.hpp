// SPDX-License-Identifier: Apache-2.0
// The driver of the VELLORA 540: what PAPPL advertises for the printer (sizes, trays, media
// types, two-sided printing, resolutions, the job attributes PAPPL does not know and the
// vendor attributes), and the callbacks that print.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// PAPPL's driver callback; data is the AppContext.
bool setUpDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                 pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data);

// PAPPL's printer creation callback: the printer's supplies, so that clients see its toner.
void printerCreated(pappl_printer_t* printer, void* data);

}  // namespace vlprinterapp
