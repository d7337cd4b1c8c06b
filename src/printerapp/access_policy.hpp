// SPDX-License-Identifier: Apache-2.0
// Who may do what on the server. Every client may print, ask for the printers and follow jobs;
// only a job's owner or an administrator cancels, holds, releases or adds to a job, and sees its
// name, its owner and its host; everything else (printer settings, pausing, deleting, shutting
// down, the web interface's forms) is for administrators.
//
// Who a client is, strongest proof first: the server's own account for the control socket's
// connections (the socket is the owner's alone); with an authentication service, the account
// that signed in (HTTP Basic against PAM), on every TCP connection; without one, the account
// that made the client's socket on the loopback interface (the kernel names it), or an
// administrator who gives the access password of the web interface's Security page. A client
// from another host proves nothing without an authentication service: it gives a name
// (requesting-user-name) that counts for jobs made with that name from its own host only.
//
// Administrators are root, the server's own account and the members of the admin group; the
// first two may print for users they name (the subcommands pass the user on), and so may cupsd's
// account `lp`, which acts on the jobs it passed on besides its users' own.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

struct AppContext;

// Decides on the client's request (or web page, which the web interface asks only for its
// administration pages): HTTP_STATUS_CONTINUE to go on, else the answer to give (401 where a
// sign-in could change it, 403 where not). On the way it names the owner of a job the request
// makes and the host it came from, and asks PAPPL to leave out the private attributes of jobs
// the client may not see whole.
http_status_t decideAccess(pappl_client_t* client, AppContext& app);

// Makes app the context of the checks made outside PAPPL's authorization callback.
void useAccessContext(AppContext& app);

// Whether the client proves to be an administrator, found as decideAccess finds it: PAPPL's web
// forms are taken from administrators only (PAPPL 1.3.1 asks nobody before the actions of a
// printer's home page, pausing it among them).
bool clientIsAdministrator(pappl_client_t* client);

// Whether the client that this thread serves (PAPPL gives each connection a thread of its own)
// was last found to be an administrator: the web interface's job lists show job names and
// owners to administrators only.
bool threadServesAnAdministrator();

// Whether the client that this thread serves may see all of the job's attributes (its owner or
// an administrator); false when no decision was made on this thread.
bool threadClientSeesJobWhole(pappl_job_t* job);

// Whether a job attribute is one only the job's owner and administrators see.
bool isPrivateJobAttribute(const char* name);

}  // namespace vlprinterapp
