// The direct-path routines of the streaming pass for the two upstream filters that lay out N-up
// sheets themselves: they take that layout apart for spooled jobs and turn it by 180 degrees for
// streamed ones. Each sees the line before the streaming pass writes it, may clear the state's
// bWriteLine and write lines of its own to out, and keeps its progress in the state's flags.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// pictwpstops output while the dialog's N-up switch is on; workBuffer is kLineBufferSize bytes.
void vSupportedMainNupAndRotate180Pictwpstops(const char* line, char* workBuffer, JobContext& ctx, OutputSink& out);

// cgpdftops output.
void vSupportedMainNupAndRotate180Cgpdftops(const char* line, JobContext& ctx, OutputSink& out);

}  // namespace vlfilter
