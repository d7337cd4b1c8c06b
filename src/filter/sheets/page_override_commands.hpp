// SPDX-License-Identifier: Apache-2.0
// The page-device commands of a job's page overrides (page_overrides.hpp), written at the start
// of each page as the job streams: the tray, media type and duplex mode that hold for the page
// where they differ from those of the page before it, the job's own settings standing before
// its first page and on every page no rule names. Like the inserted sheets' commands, they hold
// no state: the same page of the same job always gets the same text.
#pragma once

#include <cups/ppd.h>

#include "filter/io/output_sink.hpp"
#include "filter/options/job_options.hpp"

namespace vlfilter {

// Writes the commands for the page (1-based) of a job whose options hold page overrides;
// nothing for a job without them. False when the output lost bytes.
bool writePageOverrideCommands(const JobOptions& options, ppd_file_t* ppd, long page, OutputSink& output);

}  // namespace vlfilter
