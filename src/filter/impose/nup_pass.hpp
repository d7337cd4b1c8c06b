// SPDX-License-Identifier: Apache-2.0
// The N-up pass: N logical pages per sheet in the dialog's page order, with frames and the cover, blank and interleave
// sheets inserted. Every logical page keeps its own PostScript inside a save and restore, with a translation, a scale
// and a clip in front of it; the pass, not the page, ends each sheet.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Writes the whole re-imposed document of the indexed input to out.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
[[nodiscard]] IoStatus rearrangeNupWithoutBooklet(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                                                  const SheetPaper& paper, OutputSink& out);

// The pass: indexes spool file A and rewrites it to out. A document without pages is copied
// unchanged. 0 when the job was written; otherwise it was reported failed with one ERROR: line
// and the result is 1.
int runNupPass(const SecondPassJob& pass, OutputSink& out);

}  // namespace vlfilter
