// The streaming pass: decides line by line what of the job reaches the output, and inserts the
// PJL envelope, header and PostScript commands of the filter's own.
#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "filter/jobticket/customization_tables.hpp"
#include "filter/stream/stream_state.hpp"

inline constexpr size_t kLineBufferSize = 4096;
inline constexpr size_t kFeatureKeywordSize = 1025;

// The job settings read once by the job flow.
struct JobSettings {
    bool tablesLoaded = false;
    bool spool = false;
    bool layoutNup = false;
    bool rotate180 = false;
    int booklet = 0;
    int borderType = 0;
    int nupFaces = 1;
    int poster = 0;
};

// Handles one line that is not inside a binary section. line holds lineLength bytes (it may be
// rewritten in place; its buffer is kLineBufferSize bytes); workBuffer is kLineBufferSize bytes,
// featureKeyword kFeatureKeywordSize bytes. Output goes to out (standard output in the filter) or
// to the spool file.
void vSupportedMainNotBinaryMode(char* line, char* workBuffer, char* featureKeyword, char** argv, int numOptions,
                                 cups_option_t* options, size_t lineLength, const JobSettings& settings,
                                 StreamState& state, FILE* out);

// Puts the pass's process-wide state (the border scale, the end-of-job and end-of-file marks and
// the system-version test it holds) back to its program-start value. The filter handles one job
// per process; tests that run several jobs in one process call this between them.
void vResetStreamingPassState();

// One row of the table of known upstream filters.
struct FilterNameRow {
    char name[32];
    int32_t kind;
    int32_t length;
};

// The known upstream filters in the order they are tried, ended by a row of length 0.
extern const FilterNameRow stFilterName[8];

// Sets gFilterType to the kind of the first known filter named in line; false (gFilterType
// unchanged) when none is.
bool bSupportedMainSetFilterName(const char* line);

// True, with the entry's PPD keyword stored in featureKeyword, when line names the keyword of a PS
// entry of tables ("*keyword ").
bool bJudgementPsDscEntries(const char* line, char* featureKeyword, const OssFilterTables& tables);

// Writes the replacement text of the PS entries whose keyword is featureKeyword; -1 when nothing
// was written.
int iWritePS_DscEntry(int numOptions, cups_option_t* options, FILE* out, const char* featureKeyword,
                      const OssFilterTables& tables);

// Writes the PclOrientation command that follows "%%BeginSetup".
void WritePS_PclOrientation(int numOptions, cups_option_t* options, FILE* out);

// Writes the 180-degree page rotation that follows "%%BeginPageSetup", when it applies.
void WritePSOperator_After_BeginPageSetup(int numOptions, cups_option_t* options, FILE* out);

// Hook in front of the trailer; writes nothing.
void WritePSOperator_Before_Trailer(int numOptions, cups_option_t* options, FILE* out);
