// SPDX-License-Identifier: Apache-2.0
// The direct-path routines of the streaming pass for the two upstream filters that lay out N-up
// sheets themselves: they take that layout apart for spooled jobs and turn it by 180 degrees for
// streamed ones. Each sees the line before the streaming pass writes it, may clear the state's
// bWriteLine and write lines of its own to out, and keeps its progress in the state's flags.
#pragma once

#include <cstddef>

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/stream/stream_state.hpp"

namespace vlfilter {

// pictwpstops output while the dialog's N-up switch is on. line holds lineLength bytes (line end
// included, zero bytes possible) followed by a zero; workBuffer is kLineBufferSize bytes.
void vSupportedMainNupAndRotate180Pictwpstops(const char* line, size_t lineLength, char* workBuffer,
                                              const JobInputs& ctx, StreamState& st, OutputSink& out);

// cgpdftops output; line as for the pictwpstops routine.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (page count).
void vSupportedMainNupAndRotate180Cgpdftops(const char* line, size_t lineLength, const JobContext& ctx, StreamState& st,
                                            OutputSink& out);

// Writes the placement line of the cell at the job's current page position, turned by 180
// degrees, in place of the upstream "x y translate sx sy scale" line (lineLength bytes). Writes
// nothing for a face count without placement tables, and the line as it came when its numbers
// would give no placement PostScript can read.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (page count).
void WritePS_Nup_Rotate180_with_cgpdftops(const char* line, size_t lineLength, const JobContext& ctx, OutputSink& out);

namespace detail {

// The "/mT[" line of pictwpstops output with the N-up matrix turned by 180 degrees, written to
// buffer (bufferSize bytes, zero-terminated): the replacement of the first known matrix head and
// the rest of the line after it. Returns its length; 0 when no known head occurs or the result
// would not fit, and the line is then to pass unchanged.
size_t uTurnNupMatrix(const char* line, size_t lineLength, char* buffer, size_t bufferSize);

}  // namespace detail

}  // namespace vlfilter
