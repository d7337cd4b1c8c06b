// SPDX-License-Identifier: Apache-2.0
// The filter's job flow: one print job from the command line to the exit status, callable
// in-process with streams of the caller's choice.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "filter/core/job_context.hpp"
#include "filter/io/line_reader.hpp"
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

// What identifies a job file and its content as reading begins: its device and inode, size and
// the times of its last change. A job that does not come as a regular file has none to keep.
struct JobFileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    // The identity of the file input reads now (none for a pipe or a null input).
    static JobFileIdentity of(FILE* input);
    // True when input is still the same file, of the same size, unchanged since (always true for
    // a job without a file identity).
    bool stillHolds(FILE* input) const;
};

// Reads every line of the job: binary sections are copied through unchanged (one with a byte
// count by its count, one without line by line up to "%%EndBinary"), every other line goes to the
// streaming pass, except runs of lines that it would write as they are, which go out whole. The
// pass keeps its state from line to line in streaming; what it learns about the document goes to
// the context's facts. Everything is written to out. The input is taken chunkSize bytes at a time; a run never spans
// two pieces, so with pieces of one byte every line but a line end alone goes through the pass.
// Returns how reading ended (Refused: the streaming pass found the job cannot be printed, and
// gave its reason in streaming.refusal; nothing after the line it refused was read).
enum class JobInputEnd { Whole, ReadError, Shrank, Refused };
// Takes the whole job: the job flow sets up its inputs, and the streaming pass learns its facts.
JobInputEnd readJob(FILE* input, JobContext& ctx, StreamingPassState& streaming, OutputSink& out,
                    size_t chunkSize = LineReader::kDefaultChunkSize);

// Writes the job's print data to printData: the job read from input and streamed, or spooled to
// spool file A (made here) and rewritten by its second pass; then the PJL end lines. 0 when all
// of it was handed to printData (which the caller flushes); otherwise the job failed and was
// reported through the context.
// Takes the whole job: it owns the job's run, every role and the spool files.
int iWriteJobData(FILE* input, JobContext& ctx, OutputSink& printData);

// Closes the PJL job that the streaming pass opened (nothing when it opened none), on a line of
// its own.
void vWritePjlEndLines(const JobInputs& job, const StreamingPassState& streaming, OutputSink& out);

}  // namespace vlfilter
