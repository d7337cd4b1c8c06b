// SPDX-License-Identifier: Apache-2.0
// The printer's own status and device settings in PAPPL: the driver's status callback, which
// hands what the printer's SNMP agent last said to PAPPL's printer-state-reasons and supplies,
// and two pages of the web interface, the SNMP status and the device settings form.
#pragma once

#include <pappl/pappl.h>

#include <optional>

#include "printerapp/snmp_status.hpp"

namespace vlprinterapp {

struct AppContext;

// PAPPL's status callback: applies the latest SNMP status of a network printer and asks for a
// newer one in the background; never waits for the agent.
bool printerStatus(pappl_printer_t* printer);

// Adds the printer's SNMP status page and device settings page (and their links), and notes its
// device URI with its settings.
void addPrinterPages(pappl_printer_t* printer, AppContext& app);

// The SNMP target of a printer on a socket:// or wakesocket:// device; nullopt for other devices.
std::optional<SnmpTarget> snmpTargetOf(pappl_printer_t* printer, const AppContext& app);

}  // namespace vlprinterapp
