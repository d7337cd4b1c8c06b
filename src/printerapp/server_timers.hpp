// SPDX-License-Identifier: Apache-2.0
// The callbacks PAPPL's main loop runs on its own time: the start of serving once the server
// runs, and the saves of the state.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// Once the server runs (a one-time timer): PAPPL's own local socket loses its name, so that
// every local client comes through the control socket; and the jobs still queued from the last
// run start (PAPPL leaves them pending: see the mend). data is the AppContext.
bool startServing(pappl_system_t* system, void* data);

// PAPPL's save callback: saveAppState with the AppContext in data.
bool saveState(pappl_system_t* system, void* data);

}  // namespace vlprinterapp
