// The filter's job flow: one print job from the command line to the exit status, callable
// in-process with streams of the caller's choice.
#pragma once

#include <cups/cups.h>

#include <cstdio>

#include "filter/stream/stream_state.hpp"
#include "filter/stream/streaming_pass.hpp"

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

// Reads every line of the job: binary sections are copied through unchanged, every other line
// goes to the streaming pass.
void vReadJob(FILE* input, char** argv, int numOptions, cups_option_t* options, const JobSettings& settings,
              StreamState& state, FILE* out);

// Closes the PJL job that the streaming pass opened (nothing when it opened none).
void vWritePjlEndLines(const StreamState& state, bool spool, FILE* out);

// The second passes over spool file A; main runs exactly one of them.
enum class SecondPass { UnchangedCopy, Booklet, Poster, InsertPage };

// Chooses the second pass of a spooled job; marks an unrecognised poster job as a banner copy.
SecondPass eChooseSecondPass(int booklet, int poster);

// Runs one second pass, writing the finished job to out.
void vRunSecondPass(SecondPass pass, int numOptions, cups_option_t* options, FILE* out);

// Copies spool file A unchanged to out; writes nothing when it cannot be opened.
void vCopySpoolFileUnchanged(FILE* out);
