// The DSC hooks of the streaming pass: PPD feature replacement and the orientation and rotation
// commands it inserts.
#include <cstdio>
#include <cstring>

#include "filter/core/filter_globals.hpp"
#include "filter/io/output_writers.hpp"
#include "filter/jobticket/pjl_header.hpp"
#include "filter/options/job_options.hpp"
#include "filter/stream/streaming_pass.hpp"

namespace {

// The PS entries that were really loaded (the count and the array agree after a load).
size_t psEntryCount(const OssFilterTables& tables) {
    size_t count = tables.iPsEntryCount > 0 ? static_cast<size_t>(tables.iPsEntryCount) : 0;
    return count < tables.pstPsEntries.size() ? count : tables.pstPsEntries.size();
}

}  // namespace

// Finds the first PS entry whose "*keyword " occurs in a "%%BeginFeature:" line. An entry without
// a keyword (its "PS_DSC" was missing or too long) names no feature: its pattern "* " would
// otherwise claim unrelated blocks.
bool bJudgementPsDscEntries(const char* line, char* featureKeyword, const OssFilterTables& tables) {
    char pattern[kNameSlotSize + 3];
    for (size_t i = 0; i < psEntryCount(tables); ++i) {
        const JobTicketEntry& entry = tables.pstPsEntries[i];
        if (entry.szPsDsc[0] == '\0') continue;
        std::snprintf(pattern, sizeof pattern, "*%s ", entry.szPsDsc);
        if (std::strstr(line, pattern) != nullptr) {
            std::snprintf(featureKeyword, kFeatureKeywordSize, "%s", entry.szPsDsc);
            return true;
        }
    }
    return false;
}

// Expands the PS entries of the current feature keyword for the job's option values. An entry
// whose option the job does not set ends the scan.
int iWritePS_DscEntry(int numOptions, cups_option_t* options, FILE* out, const char* featureKeyword,
                      const OssFilterTables& tables) {
    int result = -1;
    for (size_t i = 0; i < psEntryCount(tables); ++i) {
        const JobTicketEntry& entry = tables.pstPsEntries[i];
        if (std::strcmp(entry.szPsDsc, featureKeyword) != 0) continue;
        const char* value = cupsGetOption(entry.szName, numOptions, options);
        if (value == nullptr) break;
        result = iCreatePjlDetail(tables, entry.iSyntaxCount, value, entry.pstSyntax, numOptions, options, out);
    }
    return result;
}

// PclOrientation is 1 when exactly one of "2 or 6 pages per sheet" and "orientation-requested is
// 4 or 5" holds: those layouts turn the sheet, and so does a landscape request.
void WritePS_PclOrientation(int numOptions, cups_option_t* options, FILE* out) {
    int faces = iGetNupFaces(numOptions, options);
    bool turnedLayout = faces == 2 || faces == 6;
    const char* requested = cupsGetOption("orientation-requested", numOptions, options);
    bool landscape = requested != nullptr && (std::strcmp(requested, "4") == 0 || std::strcmp(requested, "5") == 0);
    char text[128];
    std::snprintf(text, sizeof text, "<</PclOrientation %d>> /VLOptions /ProcSet findresource /setVLoptions get exec\n",
                  turnedLayout != landscape ? 1 : 0);
    vWrappedFprintf(out, text, bSpoolSetting(numOptions, options));
}

// The page rotation for Rotate180: spooled jobs, cgpdftops output, and one-up pictwpstops output.
void WritePSOperator_After_BeginPageSetup(int numOptions, cups_option_t* options, FILE* out) {
    if (!bGetRotate180(numOptions, options)) return;
    bool spool = bSpoolSetting(numOptions, options);
    if (!(spool || gFilterType == 1 || (gFilterType == 5 && iGetNupFaces(numOptions, options) == 1))) return;
    int orient = iGetOrient(numOptions, options);
    char text[128];
    if (orient == 1 || orient == 3)
        std::snprintf(text, sizeof text, "currentpagedevice /PageSize get aload pop translate %d rotate\n", 180);
    else
        std::snprintf(text, sizeof text, "currentpagedevice /PageSize get aload pop exch translate %d rotate\n", 180);
    vWrappedFprintf(out, text, spool);
}

// Nothing is written in front of the trailer; the hook keeps the place for models that need it.
void WritePSOperator_Before_Trailer(int /*numOptions*/, cups_option_t* /*options*/, FILE* /*out*/) {}
