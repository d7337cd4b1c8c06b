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

struct BasicCredentials {
    std::string user;
    std::string password;
};

// The Basic credentials of the client's request: HTTP_STATUS_CONTINUE with credentials set,
// HTTP_STATUS_UNAUTHORIZED when it sent none, HTTP_STATUS_BAD_REQUEST for a header that is not
// Basic or holds no user name.
http_status_t basicCredentials(pappl_client_t* client, BasicCredentials& credentials);

// Whether the service accepts the credentials and the account may sign in now.
bool pamPasses(pappl_client_t* client, const PamService& service, const BasicCredentials& credentials);

// Whether the user is in the group, as primary or supplementary group.
bool userInGroup(const std::string& user, gid_t gid);

}  // namespace vlprinterapp
