// Everything one print job holds from its start to its end, owned in one place and passed to
// every pass: the options, the PPD, the customization tables, what the streaming pass learns
// about the document, the spool files and the streaming pass's own state.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdio>

#include "filter/io/spool_files.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/options/job_options.hpp"
#include "filter/options/option_sources.hpp"
#include "filter/stream/stream_state.hpp"

namespace vlfilter {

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

// The streaming pass's state: the job's flags and what the pass keeps from line to line.
struct StreamingPassState {
    StreamState state;
    float xScale = 1.0f;    // horizontal scale of the last "translate ... scale" line
    bool xFlag = false;     // "@PJL EOJ" seen: the next universal exit ends the PJL job
    bool eofFlag = false;   // "%%EOF" seen
    int documentDepth = 0;  // open "%%BeginDocument" sections: their "%%Page:" are not sheets
    int sheets = 0;         // the document's sheets: its "%%Page:" comments outside embedded documents
    // Set by the job flow: the line being handled is the rest of a line longer than the line
    // buffer, so it starts no DSC comment.
    bool midLine = false;
    // Set by the job flow once a line of the document itself (not of the PJL envelope) was read:
    // a job that prints is at least one sheet side, page comments or not.
    bool documentSeen = false;
    bool pjlCopyCount = false;         // the PJL header gave the printer a copy count
    bool inInterpreterCopies = false;  // inside pstops' copy-count feature block, which is dropped
};

// One job, owned where it is made and lent by reference; the destructor frees the tables,
// removes the spool files, frees the options and closes the PPD.
struct JobContext {
    JobContext() = default;
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;
    ~JobContext();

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
    UpstreamFilter filterType = UpstreamFilter::Unknown;  // set by the streaming pass
    bool cupsBanner = false;                              // the job is a CUPS banner page
    int pageCount = 0;                                    // page setups counted while streaming
    SpoolFiles spool;
    StreamingPassState streaming;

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
    // document it passes through (StreamingPassState::sheets), the unchanged copy and each second
    // pass (N-up, booklet, poster) every sheet it ends in its sink, inserted cover, blank and
    // interleave sheets included. The job flow reports them once, after the job's print data
    // were all written: a job that fails has reported none.
    int printerCopies = 1;   // copies the printer makes of every sheet (from "@PJL SET QTY/COPIES")
    int sheetsReported = 0;  // "PAGE:" lines written so far
    // Writes "PAGE: n copies" for each of the next count sheets n (1, 2, ...) to the message
    // stream.
    void reportSheetsPrinted(long count);
};

}  // namespace vlfilter
