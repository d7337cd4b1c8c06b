// SPDX-License-Identifier: Apache-2.0
// The booklet in the two phases that define it, the reference of the booklet pass: the first
// rewrites the indexed spool file A into a document with its pages in booklet order (blank pages
// filling whole sheets, covers placed by the cover tables), the second lays that document out two
// pages to a sheet side. The pass writes the same bytes without writing the pages twice.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"

namespace vltest {

// Rewrites the indexed spool file A into out (written from its start) in booklet order: the
// header announcing the booklet's slot count, prolog, setup tail, the pages (blank slots as empty
// booklet pages) and the trailer. written receives the index of what was written, taken while
// writing: the second phase reads the pages where they were put, whatever DSC comments their
// bodies hold.
[[nodiscard]] vlfilter::IoStatus convertBooklet1stPhase(const vlfilter::JobContext& ctx, vlfilter::SpoolReader& input,
                                                        const vlfilter::DocumentIndex& index, vlfilter::OutputSink& out,
                                                        vlfilter::DocumentIndex& written);

// Writes an indexed document in booklet order (the first phase's) to out, two pages to a sheet
// side.
[[nodiscard]] vlfilter::IoStatus convertBooklet2ndPhase(const vlfilter::JobContext& ctx, vlfilter::SpoolReader& input,
                                                        const vlfilter::DocumentIndex& index,
                                                        const vlfilter::SheetPaper& paper, vlfilter::OutputSink& out);

// The document writer of the second phase: header announcing the sides, the showpage moves of the
// upstream form, prolog, setup tail, the sides, showpage back, trailer.
[[nodiscard]] vlfilter::IoStatus rearrange2upWithBooklet(const vlfilter::JobContext& ctx,
                                                         const vlfilter::SlotLayout& slots,
                                                         vlfilter::SpoolReader& input,
                                                         const vlfilter::DocumentIndex& index,
                                                         const vlfilter::SheetPaper& paper, vlfilter::OutputSink& out);

}  // namespace vltest
