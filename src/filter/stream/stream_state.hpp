// SPDX-License-Identifier: Apache-2.0
// The per-job state of the streaming pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlfilter {

struct StreamState {
    uint8_t bFirstLineDone = 0;
    uint8_t bOwnPjlJob = 0;
    uint8_t bPjlHeaderDone = 0;
    uint8_t bJobNameDone = 0;
    uint8_t bWriteLine = 1;
    uint8_t bCreatorKnown = 0;
    uint8_t bTitleSeen = 0;
    uint8_t bPagesSeen = 0;
    uint8_t bInNupFile = 0;
    uint8_t bTrailerSeen = 0;
    uint8_t bMatrixSeen = 0;
    uint8_t bEpSeen = 0;
    uint8_t bEndSeen = 0;
    uint8_t bSaveRestored = 0;
    uint8_t bSavePut = 0;
    uint8_t bPageCommentDue = 1;
    uint8_t bSaveReopened = 0;
    uint8_t bPageSeen = 0;
    uint8_t bGsaveSeen = 0;
    uint8_t bBorderOpen = 0;
    uint8_t bBinary = 0;
    uint8_t bSetupDone = 0;
    uint8_t bInFeature = 0;
    uint8_t bFeatureDone = 1;
    uint8_t bPageSetupHeld = 0;
};
static_assert(sizeof(StreamState) == 25);

// The streaming pass's own state: the job's flags and what the pass keeps from line to line. The
// job flow holds one for a job and lends it to every line; what the pass learns about the
// document goes to the job's DocumentFacts.
struct StreamingPassState {
    // Where a printer reading the output stands: in PJL (at the start, after a universal exit),
    // in the PostScript of a PJL job, or in another language the job's own PJL switched to.
    enum class PjlMode : uint8_t { Pjl, PostScript, OtherLanguage };

    StreamState state;
    PjlMode pjlMode = PjlMode::Pjl;
    bool jobLineSeen = false;  // the current PJL job's own "@PJL JOB" line went out
    // The filter's PJL header lines for this job, made once: the same for every PJL job of it.
    bool headerMade = false;
    std::string header;
    bool headerHolds = false;                  // the header asks the printer to hold the job
    std::vector<std::string> headerVariables;  // the PJL variables it sets, in upper case
    // Why the job cannot be printed, found on the way (the pass writes nothing after it).
    std::string refusal;
    float xScale = 1.0f;    // horizontal scale of the last "translate ... scale" line
    bool eofFlag = false;   // "%%EOF" seen
    int documentDepth = 0;  // open "%%BeginDocument"/"%%BeginFile" sections: their "%%Page:" are not sheets
    // The "%%Page:" lines since the outermost section still open began (embedded documents, binary
    // data): none of them are sheets while the section closes, all of them when it never does.
    long sectionPages = 0;
    bool sectionRanOut = false;  // a binary section's byte count ran past the end of the input
    // Set by the job flow: the line being handled is the rest of a line longer than the line
    // buffer, so it starts no DSC comment.
    bool midLine = false;
    bool pjlCopyCount = false;         // the PJL header gave the printer a copy count
    bool inInterpreterCopies = false;  // inside pstops' copy-count feature block, which is dropped
    long overridesPage = 0;            // the last page whose page overrides went out
};

}  // namespace vlfilter
