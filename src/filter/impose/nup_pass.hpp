// The N-up pass: N logical pages per sheet in the dialog's page order, with frames and the cover, blank and interleave
// sheets inserted.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Rewrites spool file A to out. 0 when the job was written; otherwise the job was reported failed
// through the context and the result is not 0.
int runNupPass(JobContext& ctx, OutputSink& out);

}  // namespace vlfilter
