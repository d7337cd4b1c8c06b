// SPDX-License-Identifier: Apache-2.0
// The page-device commands of a job's page overrides (page_overrides.hpp), written at the start
// of each page as the job streams: the tray, media type and duplex mode that hold for the page
// where they differ from those of the last page that got its commands, the job's own settings
// standing before its first page and on every page no rule names. Like the inserted sheets'
// commands, they hold no state: the same page after the same page always gets the same text.
#pragma once

#include <cups/ppd.h>

#include "filter/io/output_sink.hpp"
#include "filter/options/job_options.hpp"

namespace vlfilter {

// Writes the commands for the page (1-based) of a job whose options hold page overrides, after
// those of the page previous (0 for none yet: the job's own settings hold), which is not the
// page just before it when that page had no page setup to write them in; nothing for a job
// without page overrides. False when the output lost bytes.
bool writePageOverrideCommands(const JobOptions& options, ppd_file_t* ppd, long previous, long page,
                               OutputSink& output);

}  // namespace vlfilter
