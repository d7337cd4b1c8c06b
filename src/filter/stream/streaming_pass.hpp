// SPDX-License-Identifier: Apache-2.0
// The streaming pass: decides line by line what of the job reaches the output, and inserts the
// PJL envelope, header and PostScript commands of the filter's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filter/core/job_context.hpp"
#include "filter/io/buffer_sizes.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/stream/stream_state.hpp"

namespace vlfilter {

// Handles one line that is not inside a binary section. line holds lineLength bytes (it may be
// rewritten in place; its buffer is kLineBufferSize bytes); workBuffer is kLineBufferSize bytes,
// featureKeyword kFeatureKeywordSize bytes. Everything goes to out: standard output, or spool
// file A for a spooled job.
// Takes the whole job: it reads the job's inputs and records the document's facts.
void vSupportedMainNotBinaryMode(char* line, char* workBuffer, char* featureKeyword, size_t lineLength, JobContext& ctx,
                                 StreamingPassState& streaming, OutputSink& out);

// The offset of the first of the n bytes at p that a marker of the pass can start with, or n:
// a line without such a byte holds no marker. p must stay readable for kByteScanSlack bytes past
// the n.
size_t iFirstMarkerByte(const char* p, size_t n);

// True when, as the job stands, every phase of the pass leaves a line without a marker byte as it
// is and changes no state for it, so such lines may go out without the pass seeing them. (The
// Ctrl-D dropped after "%%EOF" is such a line, but only as the last line of the input, one byte
// long without a line end: a run of whole lines never holds it.)
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
bool bUnmarkedLinesPassUnchanged(const JobContext& ctx, const StreamingPassState& streaming);

// One row of the table of known upstream filters.
struct FilterNameRow {
    char name[32];
    int32_t kind;
    int32_t length;
};

// The known upstream filters in the order they are tried, ended by a row of length 0.
extern const FilterNameRow stFilterName[8];

// Sets filterType to the kind of the first known filter named in line; false (filterType
// unchanged) when none is.
bool bSupportedMainSetFilterName(const char* line, UpstreamFilter& filterType);

// True, with the entry's PPD keyword stored in featureKeyword, when line names the keyword of a PS
// entry of tables ("*keyword ").
bool bJudgementPsDscEntries(const char* line, char* featureKeyword, const OssFilterTables& tables);

// Writes the replacement text of the PS entries whose keyword is featureKeyword; -1 when nothing
// was written.
int iWritePS_DscEntry(const JobOptions& options, OutputSink& out, const char* featureKeyword,
                      const OssFilterTables& tables);

// The orientation command written after "%%BeginSetup", exactly; "%d" stands for the
// PclOrientation value (0 or 1). It calls the printer's resident VLOptions procedure set only
// where that exists, so that an interpreter without it (a preview, a print-to-PDF queue, older
// firmware) prints the job instead of stopping at an undefined resource.
inline constexpr std::string_view kPclOrientationCommand =
    "/VLOptions /ProcSet resourcestatus {pop pop <</PclOrientation %d>> /VLOptions /ProcSet findresource "
    "/setVLoptions get exec} if\n";

// kPclOrientationCommand with its value filled in.
std::string sPclOrientationCommand(int value);

// Writes the PclOrientation command that follows "%%BeginSetup".
void WritePS_PclOrientation(const JobOptions& options, OutputSink& out);

// Writes the 180-degree page rotation that follows "%%BeginPageSetup", when it applies.
// Takes the whole job: it reads the job's inputs (options) and the document's facts (upstream filter).
void WritePSOperator_After_BeginPageSetup(const JobContext& ctx, OutputSink& out);

// Hook in front of the trailer; writes nothing.
void WritePSOperator_Before_Trailer(OutputSink& out);

}  // namespace vlfilter
