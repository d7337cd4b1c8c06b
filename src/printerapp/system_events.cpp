// SPDX-License-Identifier: Apache-2.0
#include "printerapp/system_events.hpp"

#include "printerapp/app_context.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/request_authorization.hpp"
#include "printerapp/secure_intake.hpp"

namespace vlprinterapp {

// Treats the event as a set of bits: completion forgets the job's PIN, and creation notes its
// number, stores a PIN for a marked job and then decides whether the job counts as unchecked.
void noteJobEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data) {
    if (job == nullptr || printer == nullptr) return;
    SecurePinStore& pins = static_cast<AppContext*>(data)->securePins;
    const int printerId = papplPrinterGetID(printer);
    const int jobId = papplJobGetID(job);
    if ((event & PAPPL_EVENT_JOB_COMPLETED) != 0) pins.forget(printerId, jobId);
    if ((event & PAPPL_EVENT_JOB_CREATED) == 0) return;
    noteJobNumber(printer, job);
    if (papplJobGetAttribute(job, kSecurePrintMark) != nullptr) keepSecurePin(pins, printerId, jobId);
    // Any one of these clears the job: its request was authorized, the system is not running yet,
    // or it carries a job-name attribute.
    if (seenByAuthorization() || !papplSystemIsRunning(system) || papplJobGetAttribute(job, "job-name") != nullptr)
        return;
    pins.markUnchecked(printerId, jobId);
}

}  // namespace vlprinterapp
