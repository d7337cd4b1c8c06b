// SPDX-License-Identifier: Apache-2.0
// The server's state folder: where it is, how it is made private, and the saving of the state
// file in it.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace vlprinterapp {

struct AppContext;

// The state folder: $VLQUILL_PRINTERAPP_STATE_DIR when set, else /var/lib/VLQuillPrinterApp
// for root and $XDG_STATE_HOME/VLQuillPrinterApp (~/.local/state/...) for other users.
std::string stateDirectory();

// Makes the state folder (and its parents) when missing and gives it mode 0700; false, with
// error set, when it cannot be made or is not a folder of this user.
bool prepareStateDirectory(const std::string& path, std::string& error);

// Saves the printers, their settings and jobs to the state file, one save at a time and never
// leaving the file half written; false when it could not be saved.
bool saveAppState(pappl_system_t* system, AppContext& app);

}  // namespace vlprinterapp
