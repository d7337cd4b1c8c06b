// SPDX-License-Identifier: Apache-2.0
// The driver of the VELLORA 540: what PAPPL advertises for the printer (sizes, trays, media
// types, two-sided printing, resolutions, the job attributes PAPPL does not know and the
// vendor attributes), and the callbacks that print.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "printerapp/model_catalog.hpp"

namespace vlprinterapp {

// PAPPL's driver callback; data is the AppContext.
bool setUpDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                 pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data);

// PAPPL's media record of one of the model's sizes (with its margins), from a tray, of a media
// type.
pappl_media_col_t mediaCol(const CatalogSize& size, const std::string& source, const std::string& type);

// Puts the media PAPPL loaded from the saved state with the trays they were saved for: the state
// keeps them by position, and a state saved when "auto" was the first of the trays (or the trays
// were in another order) would give each tray the media of another. For
// papplSystemIteratePrinters, once the state is loaded.
void alignReadyMedia(pappl_printer_t* printer, void* data);

// A supply level that is not known, as the Printer MIB writes it (prtMarkerSuppliesLevel).
inline constexpr int kSupplyLevelUnknown = -2;

// PAPPL's printer creation callback: the printer's supplies (their levels not known until its
// SNMP agent gives them) and its own web pages.
void printerCreated(pappl_printer_t* printer, void* data);

// The names of the driver's vendor attributes, each offered as NAME-supported and NAME-default.
std::vector<std::string> vendorAttributeNames();

}  // namespace vlprinterapp
