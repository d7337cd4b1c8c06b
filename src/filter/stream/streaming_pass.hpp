// The streaming pass: decides line by line what of the job reaches the output, and inserts the
// PJL envelope, header and PostScript commands of the filter's own.
#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <cstdio>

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
