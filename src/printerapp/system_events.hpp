// SPDX-License-Identifier: Apache-2.0
// PAPPL's event callback: what the server does when a job is made and when it ends.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// PAPPL's event callback. The job creation event, which PAPPL sends on the thread that made the
// job: a job with the secure print mark gets the PIN its request gave; a job made on a
// connection the authorization callback never saw (one to PAPPL's local socket) is marked:
// whether it carried a job-password cannot be known, so it is not printed. A job PAPPL makes with
// no request at all (the raw socket's, or one loaded from the state) carries its name as a job
// attribute and cannot have had a password. A job that ended (printed, canceled or aborted)
// leaves no PIN behind. data is the AppContext.
void noteJobEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data);

}  // namespace vlprinterapp
