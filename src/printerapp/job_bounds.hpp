// SPDX-License-Identifier: Apache-2.0
// The bounds on what a client may ask of the server: how many jobs one user and all users may
// have waiting or printing, how large one document may be and how much the spool may hold, and
// how long a document streamed into the server (PWG raster, Apple raster) may take. Enforced
// where PAPPL takes a job request and reads a document's body (the mends of
// pappl_mends/interposed.cpp call in here), with an IPP status that says which bound refused
// the work.
#pragma once

#include <cups/raster.h>
#include <pappl/pappl.h>

#include <chrono>
#include <functional>
#include <string>

namespace vlprinterapp {

struct JobBounds {
    long long documentBytes = 512LL << 20;  // one document's body
    long long spoolBytes = 2048LL << 20;    // everything in the spool folder
    int jobsPerUser = 100;                  // pending, held and printing jobs of one user
    int activeJobs = 500;                   // pending, held and printing jobs of all users
};

// Reads the bounds from the server options (sizes in bytes, or with a k, M or G after the
// number); false with error when one is given but not such a number.
bool readJobBounds(const std::function<const char*(const char*)>& option, JobBounds& bounds, std::string& error);

// The bounds in force from now on, and the spool folder whose content they count.
void enforceJobBounds(const JobBounds& bounds, const std::string& spoolDir);

// For a request that would make a job: false, with the client answered
// server-error-too-many-jobs or server-error-busy, when its user or the server has as many
// jobs as the bounds allow or the spool is full.
bool admitJobRequest(pappl_client_t* client);

// Runs copy (PAPPL's copy of a document's body into the spool, or its stream to the raster
// callbacks) with the size bounds armed on this thread; a body that goes beyond them ends the
// copy (PAPPL aborts the job and removes its file) and the client is answered
// client-error-request-entity-too-large, or server-error-busy when the spool is full.
void copyDocumentWithinBounds(pappl_client_t* client, pappl_job_t* job, void (*copy)(pappl_client_t*, pappl_job_t*));

// Called by the read mend before each read of a body: false when this thread's document may not
// read more (beyond a bound, or its watch says stop), and then the read fails.
bool mayReadDocument(http_t* http);
// Called by the read mend after each read with what it returned.
void countDocumentRead(ssize_t got);

// While a document streams into the raster callbacks on this thread: reads wait for data in
// short steps and fail once stop says so (the job canceled, its time run out).
void watchDocumentReads(std::function<bool()> stop);
void endDocumentWatch();

// Whether a raster page header read from a client describes a page the server can take: PAPPL
// allocates a line of cupsBytesPerLine and loops over cupsHeight lines, even after the data ended.
bool sensibleRasterHeader(const cups_page_header2_t& header);

}  // namespace vlprinterapp
