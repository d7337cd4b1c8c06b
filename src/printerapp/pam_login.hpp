// SPDX-License-Identifier: Apache-2.0
// HTTP Basic sign-in against a PAM service, as PAPPL does it for its "auth-service" setting.
// The Printer Application needs its own authorization callback to see job creation requests,
// and PAPPL calls that callback instead of its PAM check, so the check is made here.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace vlprinterapp {

// Where a PAM service is looked up: the system's folder (confDir empty) or another one.
struct PamService {
    std::string name;
    std::string confDir;
};

// Whether the client's Basic credentials pass the service and the user is in group (gid, when
// it is not -1): HTTP_STATUS_CONTINUE (the client's user name set), HTTP_STATUS_UNAUTHORIZED
// when it sent none or they failed, HTTP_STATUS_FORBIDDEN outside the group,
// HTTP_STATUS_BAD_REQUEST for a header that is not Basic.
http_status_t pamAuthorize(pappl_client_t* client, const PamService& service, gid_t gid);

}  // namespace vlprinterapp
