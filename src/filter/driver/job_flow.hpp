// The filter's job flow: one print job from the command line to the exit status, callable
// in-process with streams of the caller's choice.
#pragma once

#include <cstdio>

#include "filter/core/job_context.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/stream/stream_state.hpp"

namespace vlfilter {

// The streams a job runs with: the job input when no file argument is given, the print data
// output and the scheduler's message stream.
struct FilterStreams {
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* err = stderr;
};

// Runs one job with the CUPS filter arguments (argc 6 or 7) and returns the exit status.
int iRunFilterJob(int argc, char** argv, const FilterStreams& streams);

// The same with standard input and standard error, writing print data to out.
int iRunFilterJob(int argc, char** argv, FILE* out);

// Reads every line of the job: binary sections are copied through unchanged (one with a byte
// count by its count, one without line by line up to "%%EndBinary"), every other line goes to the
// streaming pass, which keeps its state from line to line in streaming. Everything is written to
// out; what the pass learns about the document goes to the context's facts.
void vReadJob(FILE* input, JobContext& ctx, StreamingPassState& streaming, OutputSink& out);

// Closes the PJL job that the streaming pass opened (nothing when it opened none).
void vWritePjlEndLines(const JobInputs& job, const StreamingPassState& streaming, OutputSink& out);

}  // namespace vlfilter
