// SPDX-License-Identifier: Apache-2.0
// PAPPL's authorization callback: who may make each request, and the secure print PIN of a job
// creation request taken before PAPPL copies the job's attributes.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

namespace vlprinterapp {

// The authorization callback, there to see job creation requests before PAPPL copies their job
// attributes. PAPPL calls it instead of its own check; who may do what is decided in
// decideAccess (access_policy.hpp), for the control socket's connections as for every other.
// Only an authorized request has its secure print PIN kept (takeSecurePin), and every request
// loses any PIN it carries. data is the AppContext.
http_status_t authorize(pappl_client_t* client, const char* group, gid_t gid, void* data);

// Whether the authorization callback has run on this thread. PAPPL runs each connection on a
// thread of its own and asks the callback before it makes a job for any connection but one to
// its local socket, where it asks nobody.
bool seenByAuthorization();

}  // namespace vlprinterapp
