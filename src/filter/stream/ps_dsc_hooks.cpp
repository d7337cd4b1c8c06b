// SPDX-License-Identifier: Apache-2.0
// The DSC hooks of the streaming pass: PPD feature replacement and the orientation and rotation
// commands it inserts.
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/core/upstream_form.hpp"
#include "filter/jobticket/pjl_header.hpp"
#include "filter/stream/streaming_pass.hpp"

namespace vlfilter {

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
int iWritePS_DscEntry(const JobOptions& options, OutputSink& out, const char* featureKeyword,
                      const OssFilterTables& tables) {
    int result = -1;
    for (size_t i = 0; i < psEntryCount(tables); ++i) {
        const JobTicketEntry& entry = tables.pstPsEntries[i];
        if (std::strcmp(entry.szPsDsc, featureKeyword) != 0) continue;
        const char* value = options.get(entry.szName);
        if (value == nullptr) break;
        result = iCreatePjlDetail(tables, entry.iSyntaxCount, value, entry.pstSyntax, options.numOptions,
                                  options.options, out);
    }
    return result;
}

std::string sPclOrientationCommand(int value) {
    const size_t at = kPclOrientationCommand.find("%d");
    std::string text(kPclOrientationCommand.substr(0, at));
    text += std::to_string(value);
    text += kPclOrientationCommand.substr(at + 2);
    return text;
}

// PclOrientation is 1 when exactly one of "2 or 6 pages per sheet" and "orientation-requested is
// 4 or 5" holds: those layouts turn the sheet, and so does a landscape request.
void WritePS_PclOrientation(const JobOptions& options, OutputSink& out) {
    const bool turnedLayout = options.nupFaces == 2 || options.nupFaces == 6;
    out.write(sPclOrientationCommand(turnedLayout != options.landscapeRequested ? 1 : 0));
}

// The page rotation for Rotate180 of the macOS forms: spooled jobs, cgpdftops output, and one-up
// pictwpstops output. The other forms' pages are turned by the device (streamed) or by the pass
// that places them (spooled), so a page setup that leaves its graphics state to the next page
// cannot turn a page twice.
void WritePSOperator_After_BeginPageSetup(const JobContext& ctx, OutputSink& out) {
    const JobOptions& options = ctx.options;
    if (!options.rotate180 || !bMacUpstreamForm(ctx.filterType)) return;
    if (!(options.spool || ctx.filterType == UpstreamFilter::Cgpdftops ||
          (ctx.filterType == UpstreamFilter::Pictwpstops && options.nupFaces == 1)))
        return;
    if (isUpright(options.orientation))
        out.printf("currentpagedevice /PageSize get aload pop translate %d rotate\n", 180);
    else
        out.printf("currentpagedevice /PageSize get aload pop exch translate %d rotate\n", 180);
}

// Nothing is written in front of the trailer; the hook keeps the place for models that need it.
void WritePSOperator_Before_Trailer(OutputSink& /*out*/) {}

}  // namespace vlfilter
