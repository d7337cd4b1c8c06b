// SPDX-License-Identifier: Apache-2.0
#include "printerapp/request_authorization.hpp"

#include "printerapp/access_policy.hpp"
#include "printerapp/app_context.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/secure_intake.hpp"

namespace vlprinterapp {

namespace {

// Set once the authorization callback ran on this thread (see seenByAuthorization).
thread_local bool authorizationRan = false;

// Validate-Job is left out because it creates no job, so it is still answered while the app is
// stopping.
bool createsJob(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB || op == IPP_OP_PRINT_URI;
}

}  // namespace

http_status_t authorize(pappl_client_t* client, const char* /*group*/, gid_t /*gid*/, void* data) {
    AppContext& app = *static_cast<AppContext*>(data);
    // Set before the decision, so a refused request counts as seen too; nothing here clears it
    // again on this thread.
    authorizationRan = true;
    const http_status_t status = decideAccess(client, app);
    ipp_t* request = papplClientGetRequest(client);
    // Only HTTP_STATUS_CONTINUE lets a request go further, and without an IPP message there is no
    // operation to look at.
    if (status != HTTP_STATUS_CONTINUE || request == nullptr) return status;
    const ipp_op_t op = ippGetOperation(request);
    if (op == IPP_OP_SHUTDOWN_ALL_PRINTERS) shutDownOnRequest(client);
    if (createsJob(op) && app.stopping.load()) return HTTP_STATUS_SERVICE_UNAVAILABLE;
    return takeSecurePin(client, request);
}

bool seenByAuthorization() {
    return authorizationRan;
}

}  // namespace vlprinterapp
