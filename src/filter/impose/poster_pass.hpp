// The poster pass: every page enlarged onto several sheets.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Rewrites spool file A to out. 0 when the job was written; otherwise the job was reported failed
// through the context and the result is not 0.
int runPosterPass(JobContext& ctx, OutputSink& out);

}  // namespace vlfilter
