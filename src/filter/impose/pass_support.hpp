// SPDX-License-Identifier: Apache-2.0
// The frame every re-imposition pass (N-up, booklet, poster) runs in: spool file A opened and
// indexed, a document without pages copied unchanged, the paper checked, running out of memory
// caught, and the pass finished with one ERROR: line when it failed.
#pragma once

#include <functional>

#include "filter/core/job_context.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Writes the re-imposed document of the indexed spool file A on the checked paper.
using PassDocumentWriter =
    std::function<IoStatus(SpoolReader& input, const DocumentIndex& index, const SheetPaper& paper)>;

// Runs one re-imposition pass to out. 0 when the job was written; otherwise the job was reported
// failed with one ERROR: line (a spool file that cannot be opened or read, paper without a size or
// printable area, print data lost, memory) and the result is 1.
int runReimpositionPass(const SecondPassJob& pass, OutputSink& out, const PassDocumentWriter& write);

// Ends a pass: 0 when status is ok; otherwise the job is reported failed with one ERROR: line
// saying why, and the result is 1.
int iFinishPass(const SecondPassJob& pass, IoStatus status);

}  // namespace vlfilter
