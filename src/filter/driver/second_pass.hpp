// SPDX-License-Identifier: Apache-2.0
// The second passes over spool file A of a spooled job; the job flow runs exactly one of them.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

enum class SecondPass { UnchangedCopy, Booklet, Poster, InsertPage };

// Chooses the second pass of a spooled job: banner pages are copied unchanged, then booklet,
// poster and the N-up pass with inserted sheets, in that order.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (banner).
SecondPass chooseSecondPass(const JobContext& ctx);

// Runs one second pass, writing the finished job to out and counting its sheets there. 0 when it
// was written; otherwise the job failed and has been reported through the context.
// Takes the whole job: it lends the pass its parts (SecondPassJob).
int runSecondPass(SecondPass pass, JobContext& ctx, OutputSink& out);

}  // namespace vlfilter
