// SPDX-License-Identifier: Apache-2.0
// The booklet pass: two pages per side in booklet order.
//
// The booklet is defined by two phases. The first rewrites spool file A into a document with its
// pages in booklet order, blank pages added to fill whole sheets and cover pages placed by the
// cover tables. The second puts two consecutive pages of that document on every sheet side, with
// frames and the tray and media commands of the cover sheet. The tests hold the two phases
// (tests/filter/impose/two_phase_booklet.hpp) as the reference of this pass.
//
// The pass writes only the opening of the booklet-order document (header, prolog, setup tail) to
// spool file B and reads the pages and the trailer from spool file A where they are, so that the
// job's pages are written once, to the output; the output is the two phases' byte for byte.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// The booklet position (reading order of the finished booklet) that sequence position `position`
// of a booklet of slotCount pages (a multiple of four) takes: position / 2 when position mod 4 is
// 1 or 2, else slotCount - 1 - position / 2.
int iBookletOrderSlot(int position, int slotCount);

// Writes the opening of the booklet-order document of the indexed spool file A to out (from its
// start): the header announcing the booklet's slot count, prolog and setup tail. written receives
// its index: where header and prolog end, and the setup tail's end as its only page offset.
[[nodiscard]] IoStatus writeBookletHead(const JobInputs& ctx, SpoolReader& input, const DocumentIndex& index,
                                        OutputSink& out, DocumentIndex& written);

// Writes the booklet of the indexed spool file A to out, two pages to a side: the opening from head
// (what writeBookletHead wrote, with its index), the pages from input and back (two readers of
// spool file A, or one reader given twice) and the trailer from input, as the second phase
// writes the first phase's document.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
[[nodiscard]] IoStatus writeBookletSheets(const JobContext& ctx, SpoolReader& head, const DocumentIndex& headIndex,
                                          SpoolReader& input, SpoolReader& back, const DocumentIndex& index,
                                          const SheetPaper& paper, OutputSink& out);

// Rewrites spool file A to out. 0 when the job was written; otherwise the job was reported failed
// through the context and the result is not 0. A document without pages is copied unchanged.
int runBookletPass(const SecondPassJob& pass, OutputSink& out);

}  // namespace vlfilter
