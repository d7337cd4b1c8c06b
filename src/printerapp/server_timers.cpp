// SPDX-License-Identifier: Apache-2.0
#include "printerapp/server_timers.hpp"

#include <unistd.h>

#include "printerapp/app_context.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/state_folder.hpp"

namespace vlprinterapp {

// Adapts PAPPL's callbacks to the server, taking the AppContext from data: the start callback
// returns false so that its timer does not run again, and the save callback passes on whether the
// save succeeded.
bool startServing(pappl_system_t* system, void* data) {
    const AppContext& app = *static_cast<AppContext*>(data);
    if (!app.papplSocketPath.empty()) ::unlink(app.papplSocketPath.c_str());
    startQueuedJobs(system);
    return false;
}

bool saveState(pappl_system_t* system, void* data) {
    return saveAppState(system, *static_cast<AppContext*>(data));
}

}  // namespace vlprinterapp
