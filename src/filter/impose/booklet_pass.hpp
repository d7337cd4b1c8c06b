// The booklet pass: both phases, through spool file B, two pages per side in booklet order.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Rewrites spool file A to out. 0 when the job was written; otherwise the job was reported failed
// through the context and the result is not 0.
int runBookletPass(JobContext& ctx, OutputSink& out);

}  // namespace vlfilter
