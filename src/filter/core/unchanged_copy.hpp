// SPDX-License-Identifier: Apache-2.0
// The second pass that writes spool file A out as it is (banner pages, and jobs the other passes
// cannot take).
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Copies spool file A (reached through its descriptor) to out. 0 when all of it was copied; otherwise
// the job is reported failed through the context (a spool file that cannot be opened or read to
// its end, or print data that cannot be written) and 1 is returned. The sheets of the copy, as
// the streaming pass counted them, are counted in out.
int copySpoolFileUnchanged(const SecondPassJob& pass, OutputSink& out);

}  // namespace vlfilter
