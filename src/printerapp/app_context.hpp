// SPDX-License-Identifier: Apache-2.0
// What every part of the Printer Application shares once the server runs: where things are,
// the limits jobs run under and the model's catalog. Made once by the system callback and
// reached from PAPPL's callbacks through their data pointers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "printerapp/child_pipeline.hpp"
#include "printerapp/control_socket.hpp"
#include "printerapp/layout_preview.hpp"
#include "printerapp/model_catalog.hpp"
#include "printerapp/pam_login.hpp"
#include "printerapp/printer_settings.hpp"
#include "printerapp/secure_pins.hpp"
#include "printerapp/sign_in_throttle.hpp"
#include "printerapp/snmp_status.hpp"

namespace vlprinterapp {

struct AppContext {
    std::string stateDir;   // mode 0700: the state file, the spool and the control socket
    std::string stateFile;  // what PAPPL saves the printers and settings to
    std::string spoolDir;
    std::string ppdPath;     // the model's PPD
    std::string filterPath;  // psToVLQuillPS
    std::string pstopsPath;  // CUPS's pstops
    std::string gsPath;      // Ghostscript
    ChildLimits limits;
    std::string conversionUser;  // the conversion-user option: the account conversions run as
    ModelCatalog catalog;
    SecurePinStore securePins;
    PamService authService;  // empty name: no authentication service
    SignInThrottle signIns;  // the delay wrong passwords meet
    PrinterSettings settings;
    SnmpMonitor snmp;
    bool isServer = false;  // this process runs the server, not a subcommand
    ControlSocket controlSocket;
    std::string controlSocketPath;      // where the subcommands connect
    std::string papplSocketPath;        // PAPPL's own local socket, unnamed once the server runs
    std::mutex saveMutex;               // one save of the state file at a time
    std::atomic<bool> stopping{false};  // the server is stopping: job chains end now
    std::atomic<int> jobsInProgress{0};
    // The printers' layout previews; last, so that its render ends before the rest goes.
    LayoutPreviews previews;
};

// The program's name, as its state folder, log, state file and sockets are named.
inline constexpr const char* kAppName = "VLQuillPrinterApp";

// The name of the driver and its IEEE 1284 device ID.
inline constexpr const char* kDriverName = "vellora_540";
inline constexpr const char* kDriverDescription = "VELLORA 540 PS";
inline constexpr const char* kDeviceId = "MFG:VELLORA;MDL:540;CMD:PJL,POSTSCRIPT;";

}  // namespace vlprinterapp
