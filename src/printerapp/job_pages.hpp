// SPDX-License-Identifier: Apache-2.0
// A job's page counts as the filter reports them: its "PAGE: n copies" lines (filter(7)), one
// for each sheet side it wrote, with the copies the printer makes of it. They become PAPPL's
// job-impressions and job-impressions-completed, which the Jobs page and IPP clients show.
#pragma once

#include <pappl/pappl.h>

#include <string_view>

namespace vlprinterapp {

struct PrintedPages {
    int impressions = 0;  // sheet sides of one copy
    int completed = 0;    // sheet sides the printer prints, copies included
};

// Adds one line of a program's messages to the counts, when it is a PAGE line.
void countPageLine(std::string_view line, PrintedPages& pages);

// The counts of the PAGE lines in a program's messages.
PrintedPages printedPages(std::string_view messages);

// Sets the job's impressions and completed impressions from the counts of the filter's PAGE
// lines; alreadyCounted is what PAPPL adds to the completed count itself once the callback
// returns.
void notePrintedPages(pappl_job_t* job, const PrintedPages& pages, int alreadyCounted);

}  // namespace vlprinterapp
