// SPDX-License-Identifier: Apache-2.0
// Everything one print job holds from its start to its end, owned in one place and lent by role:
// the job's inputs (options, PPD, customization tables), what the streaming pass learns about the
// document, the reporter of its lines to the scheduler, and the spool files.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdio>

#include "filter/io/spool_files.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/options/job_options.hpp"
#include "filter/options/option_sources.hpp"

namespace vlfilter {

struct DocumentIndex;

// The program that made the job's PostScript, from its "%%Creator:" comment.
enum class UpstreamFilter : int {
    Unknown = 0,
    Cgpdftops = 1,
    Hpgltops = 2,
    Imagetops = 3,
    Pdftops = 4,
    Pictwpstops = 5,
    Pstops = 6,
    Texttops = 7,
};

// A parsed CUPS option array, freed on destruction.
class CupsOptionArray {
public:
    CupsOptionArray() = default;
    // Parses a CUPS option string (argv[5] of a filter).
    explicit CupsOptionArray(const char* text);
    CupsOptionArray(CupsOptionArray&& other) noexcept;
    CupsOptionArray& operator=(CupsOptionArray&& other) noexcept;
    CupsOptionArray(const CupsOptionArray&) = delete;
    CupsOptionArray& operator=(const CupsOptionArray&) = delete;
    ~CupsOptionArray();

    int count() const { return count_; }
    cups_option_t* options() const { return options_; }
    // Adds an option, or replaces the value of one the array holds.
    void add(const char* name, const char* value) { count_ = cupsAddOption(name, value, count_, &options_); }
    // Removes an option when present.
    void remove(const char* name);

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// An open PPD, closed on destruction.
class PpdFile {
public:
    PpdFile() = default;
    explicit PpdFile(ppd_file_t* ppd) : ppd_(ppd) {}
    PpdFile(PpdFile&& other) noexcept;
    PpdFile& operator=(PpdFile&& other) noexcept;
    PpdFile(const PpdFile&) = delete;
    PpdFile& operator=(const PpdFile&) = delete;
    ~PpdFile();

    ppd_file_t* get() const { return ppd_; }
    explicit operator bool() const { return ppd_ != nullptr; }
    // Closes the PPD now.
    void reset(ppd_file_t* ppd = nullptr);

private:
    ppd_file_t* ppd_ = nullptr;
};

// The job's inputs: its arguments, options, PPD and customization tables. Set up by the job flow
// before the first line is read; read-only after that.
struct JobInputs {
    // Parses the option string into rawOptions and reads every setting from it (options).
    void setOptions(const char* optionString);
    // Adds or replaces one job option, or removes it, and reads every setting again.
    void setOption(const char* name, const char* value);
    void removeOption(const char* name);
    // Adds or replaces each of the values in order, then reads every setting again.
    void addOptions(const std::vector<OptionValue>& values);

    char** argv = nullptr;       // the filter's arguments, handed to the PJL header writer
    CupsOptionArray rawOptions;  // owned; options.numOptions/options point into it
    JobOptions options;
    PpdFile ppd;  // opened and marked with the defaults and the job's options
    OssFilterTables tables;
    bool tablesLoaded = false;
};

// What the streaming pass learned about the document on its way through.
struct DocumentFacts {
    UpstreamFilter filterType = UpstreamFilter::Unknown;
    bool cupsBanner = false;  // the job is a CUPS banner page
    int pageCount = 0;        // page setups counted while streaming
    int sheets = 0;           // the document's sheets: its "%%Page:" comments outside embedded documents
    // A line of the document itself (not of the PJL envelope) was read: a job that prints is at
    // least one sheet side, page comments or not.
    bool documentSeen = false;
};

// The job's lines to the scheduler: ERROR:, WARNING: and PAGE:, and the copy count the PAGE:
// lines carry.
struct JobReporter {
    // The scheduler's message stream: a job that cannot be printed is reported there with one
    // "ERROR:" line (reportJobError).
    FILE* messages = stderr;
    bool jobErrorReported = false;

    // Writes "ERROR: " and message as one line to the message stream, once per job; further
    // reports are dropped so that CUPS sees the first cause.
    void reportJobError(const char* message);
    // Writes "WARNING: " and message as one line to the message stream (a misinstalled driver).
    void reportWarning(const char* message);

    // Page accounting. CUPS counts a job's pages from the "PAGE:" lines of the last filter of
    // its chain (filter(7)); this filter writes one for every sheet side the printer will print,
    // with the copies the printer makes of it from the PJL header's copy count.
    //
    // Whoever writes the printed sheets counts them: the streaming pass each "%%Page:" of the
    // document it passes through (DocumentFacts::sheets), the unchanged copy and each second
    // pass (N-up, booklet, poster) every sheet it ends in its sink, inserted cover, blank and
    // interleave sheets included. The job flow reports them once, after the job's print data
    // were all written: a job that fails has reported none.
    int printerCopies = 1;   // copies the printer makes of every sheet (from "@PJL SET QTY/COPIES")
    int sheetsReported = 0;  // "PAGE:" lines written so far
    // Writes "PAGE: n copies" for each of the next count sheets n (1, 2, ...) to the message
    // stream.
    void reportSheetsPrinted(long count);
};

// One job, owned where it is made and lent by reference: its inputs, the facts of its document,
// its reporter and its spool files, each lent on its own where a part of the filter needs only
// that (the streaming pass keeps its own state, see stream/stream_state.hpp). The destructor
// frees the tables, removes the spool files, frees the options and closes the PPD.
struct JobContext : JobInputs, DocumentFacts, JobReporter {
    JobContext() = default;
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;
    ~JobContext();

    SpoolFiles spool;
    // Spool file A's page index, made while the file was written; null when there is none (the
    // pass reading the file then indexes it itself). Lent by the job flow during the second pass.
    const DocumentIndex* spoolIndex = nullptr;
};

// What a second pass is lent of its job: the whole job to read (its inputs and the document's
// facts), the reporter to report through, and the spool files (the pass reads spool file A; the
// booklet pass also makes, writes and reads spool file B).
struct SecondPassJob {
    // A job lends its parts to a second pass where the pass is run; made explicitly, never by
    // converting a JobContext on the way into a call.
    explicit SecondPassJob(JobContext& ctx) : job(ctx), report(ctx), spool(ctx.spool), spoolIndex(ctx.spoolIndex) {}

    const JobContext& job;
    JobReporter& report;
    SpoolFiles& spool;
    const DocumentIndex* spoolIndex;
};

}  // namespace vlfilter
