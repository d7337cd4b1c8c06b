// The per-job flags of the streaming pass.
#pragma once

#include <cstdint>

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

}  // namespace vlfilter
