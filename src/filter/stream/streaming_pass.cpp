// The per-line streaming pass over the job's PostScript.
#include "filter/stream/streaming_pass.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/common_util.hpp"
#include "filter/core/filter_globals.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/io/output_writers.hpp"
#include "filter/jobticket/pjl_header.hpp"

namespace {

constexpr const char kUel[] = "\x1b%-12345X";
constexpr const char kOwnJobLine[] = "\x1b%-12345X@PJL JOB\n";
constexpr const char kEnterPostScript[] = "@PJL ENTER LANGUAGE = POSTSCRIPT";
constexpr const char kHeldPageSetup[] = "%%BeginPageSetup\ncg_md begin\n";
constexpr size_t kHeldPageSetupLength = sizeof kHeldPageSetup - 1;
static_assert(kHeldPageSetupLength == 29);

// State the pass keeps for the process: the border scale, the two marks of step 1, and the
// version test, which is consulted on every line but cannot change during the process (the
// version file is read once; when it is absent it would otherwise be looked for again per line).
struct PassState {
    float xScale = 1.0f;
    bool xFlag = false;
    bool eofFlag = false;
    bool versionKnown = false;
    bool olderSystem = false;
};

PassState gPass;

// True when the running system is older than 10.5.0.
bool bOlderSystem() {
    if (!gPass.versionKnown) {
        gPass.olderSystem = CompareVersionStr(GetSystemVersionStr(), "10.5.0") == -1;
        gPass.versionKnown = true;
    }
    return gPass.olderSystem;
}

// Byte classes of the markers: a line holding none of these bytes can match no marker of the
// pass except the border rectangles, which are looked for only when borders are on.
enum : unsigned {
    kHasPercent = 1u << 0,     // every "%%" comment and the universal exit
    kHasAt = 1u << 1,          // PJL commands
    kHasEscape = 1u << 2,      // the universal exit
    kHasSlash = 1u << 3,       // "/Title" and the showpage redefinitions
    kHasUnderscore = 1u << 4,  // "cg_md begin"
    kAllClasses = (1u << 5) - 1,
};
constexpr const char kClassBytes[] = "%@\x1b/_";

// The class of one of the bytes of kClassBytes.
unsigned uClassOf(char c) {
    switch (c) {
        case '%':
            return kHasPercent;
        case '@':
            return kHasAt;
        case '\x1b':
            return kHasEscape;
        case '/':
            return kHasSlash;
        default:
            return kHasUnderscore;
    }
}

// The classes present in the zero-terminated text. strcspn skips the bytes of no class in bulk,
// so a line of plain PostScript costs one scan.
unsigned uClassesOf(const char* text) {
    unsigned mask = 0;
    for (const char* p = text + std::strcspn(text, kClassBytes); *p != '\0' && mask != kAllClasses;
         p += 1 + std::strcspn(p + 1, kClassBytes))
        mask |= uClassOf(*p);
    return mask;
}

// Plain substring search in the zero-terminated text.
bool has(const char* text, const char* marker) {
    return std::strstr(text, marker) != nullptr;
}

// The pictwpstops direct path: the N-up and rotation routine for pictwpstops output plugs in here,
// with workBuffer, the spool switch, rotate180 and bInNupFile, bWriteLine, bTrailerSeen and
// bMatrixSeen of state. Until then every line passes.
void vDirectPathPictwpstops(char* /*line*/, char* /*workBuffer*/, const JobSettings& /*settings*/,
                            StreamState& /*state*/) {}

// The cgpdftops direct path: the N-up and rotation routine for cgpdftops output plugs in here, with
// the options, the spool switch, rotate180, layoutNup, nupFaces, borderType and the cgpdftops flags
// of state. Until then every line passes.
void vDirectPathCgpdftops(int /*numOptions*/, cups_option_t* /*options*/, char* /*line*/,
                          const JobSettings& /*settings*/, StreamState& /*state*/) {}

// Shrinks a border rectangle by one device unit of the current scale on every side. True, with
// *n set to the new length, when line was rewritten.
bool bAdjustBorderRectangle(char* line, size_t* n, char* workBuffer) {
    if (has(line, "translate") && has(line, "scale")) {
        float tx = 0, ty = 0, sx = 0, sy = 0;
        if (std::sscanf(line, "%f %f translate %f %f scale", &tx, &ty, &sx, &sy) >= 3) gPass.xScale = sx;
    }
    if (has(line, "ESPrs\n") || has(line, "ESPrs\r")) {
        float x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line, "%f %f %f %f ESPrs", &x, &y, &w, &h) == 4 && w != 0.0f && h != 0.0f) {
            float d = 1.0f / gPass.xScale;
            const float left = x + d, bottom = y + d, width = w - 2 * d, height = h - 2 * d;
            // A zero scale (or numbers out of range) gives no rectangle PostScript can read ("inf",
            // "nan"); the line then passes as it came.
            if (!std::isfinite(left) || !std::isfinite(bottom) || !std::isfinite(width) || !std::isfinite(height))
                return false;
            int written =
                std::snprintf(workBuffer, kLineBufferSize, "%.2f %.2f %.2f %.2f ESPrs\r\n", static_cast<double>(left),
                              static_cast<double>(bottom), static_cast<double>(width), static_cast<double>(height));
            if (written > 0) {
                size_t length =
                    static_cast<size_t>(written) < kLineBufferSize ? static_cast<size_t>(written) : kLineBufferSize - 1;
                std::memcpy(line, workBuffer, length);
                line[length] = '\0';
                *n = length;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void vResetStreamingPassState() {
    gPass = PassState{};
}

// The steps run in a fixed order; each write of a step goes out before the line unless the step
// says it follows it.
void vSupportedMainNotBinaryMode(char* line, char* workBuffer, char* featureKeyword, char** argv, int numOptions,
                                 cups_option_t* options, size_t lineLength, const JobSettings& settings,
                                 StreamState& state, FILE* out) {
    // The reader always leaves a zero after the line; keep that true for every search below.
    size_t n = lineLength < kLineBufferSize ? lineLength : kLineBufferSize - 1;
    line[n] = '\0';
    const bool spool = settings.spool;

    const bool older = bOlderSystem();
    const bool newer = !older;
    unsigned classes = uClassesOf(line);

    // 1. PJL job boundaries and the end-of-file Ctrl-D.
    if (newer) {
        if ((classes & kHasAt) && !gPass.xFlag && has(line, "@PJL EOJ")) gPass.xFlag = true;
        if ((classes & kHasEscape) && gPass.xFlag && has(line, kUel)) {
            state.bFirstLineDone = 0;
            state.bOwnPjlJob = 0;
            state.bPjlHeaderDone = 0;
            state.bJobNameDone = 0;
            gPass.xFlag = false;
        }
        if ((classes & kHasPercent) && has(line, "%%EOF")) gPass.eofFlag = true;
        if (gPass.eofFlag && n == 1 && line[0] == '\x04') return;
    }

    // 2. The filter's own PJL job in front of the first line.
    if (!state.bFirstLineDone && !state.bOwnPjlJob && !((classes & kHasEscape) && has(line, kUel)) &&
        settings.tablesLoaded) {
        vDebugMessage("[Filter] - Detect 1st line with Jaguar \n");
        std::snprintf(workBuffer, kLineBufferSize, "%s", kOwnJobLine);
        vWrappedFprintf(out, workBuffer, spool);
        WritePJLHeader_TypeGeneral(argv, numOptions, options, out, ctrl1st);
        std::snprintf(workBuffer, kLineBufferSize, "%s\n", kEnterPostScript);
        vWrappedFprintf(out, workBuffer, spool);
        state.bOwnPjlJob = 1;
        state.bPjlHeaderDone = 1;
    }

    // 3. A line of the current PJL job has been seen.
    state.bFirstLineDone = 1;

    // 4. The header in front of the job's own switch to PostScript.
    if (!state.bPjlHeaderDone && (classes & kHasAt) && settings.tablesLoaded && has(line, kEnterPostScript)) {
        WritePJLHeader_TypeGeneral(argv, numOptions, options, out, ctrl1st);
        state.bPjlHeaderDone = 1;
    }

    // 5. The job's own job name is dropped.
    if (!state.bJobNameDone && (classes & kHasAt) && has(line, "@PJL JOB NAME")) {
        if ((classes & kHasEscape) && has(line, kUel)) {
            std::snprintf(workBuffer, kLineBufferSize, "%s", kOwnJobLine);
            vWrappedFprintf(out, workBuffer, spool);
        }
        state.bJobNameDone = 1;
        state.bWriteLine = 0;
    }

    // 6. The upstream filter.
    if (!state.bCreatorKnown && (classes & kHasPercent) && has(line, "%%Creator:"))
        state.bCreatorKnown = bSupportedMainSetFilterName(line) ? 1 : 0;

    // 7. CUPS banner pages.
    if (giCupsBanner == 0 && (classes & kHasPercent) && has(line, "%%DocumentSuppliedResources:") &&
        has(line, "procset") && has(line, "bannerprint"))
        giCupsBanner = 1;

    // 8. Showpage redefinitions that the booklet pass with borders makes itself.
    if (!state.bTitleSeen && settings.booklet != 0 && settings.borderType != 0 && (classes & kHasSlash) &&
        (has(line, "userdict/ESPshowpage/showpage load put\n") || has(line, "userdict/showpage{}put\n")))
        state.bWriteLine = 0;

    // 9. pictwpstops documents with a title keep their showpage redefinitions.
    if (gFilterType == 5 && (classes & kHasSlash) && has(line, "/Title")) state.bTitleSeen = 1;

    // 10. The page count is given here, not deferred to the trailer.
    if ((classes & kHasPercent) && has(line, "%%Pages:") && !has(line, "(atend)")) state.bPagesSeen = 1;

    // 11. The showpage restore that follows the page count.
    if (state.bPagesSeen && !state.bTitleSeen && settings.booklet != 0 && settings.borderType != 0 &&
        (classes & kHasSlash) && has(line, "userdict/showpage/ESPshowpage load put\n"))
        state.bWriteLine = 0;

    // 12. and 13. The direct N-up and rotation paths of pictwpstops and cgpdftops output.
    if (gFilterType == 5 && settings.layoutNup) vDirectPathPictwpstops(line, workBuffer, settings, state);
    if (gFilterType == 1) vDirectPathCgpdftops(numOptions, options, line, settings, state);

    // 14. Border rectangles.
    if (newer && settings.borderType != 0) {
        if (bAdjustBorderRectangle(line, &n, workBuffer)) classes = uClassesOf(line);
    }

    // 15. Page setups: counted; on newer one-up jobs moved to the next "cg_md begin". The pages
    // per sheet are those the job flow read from the same options.
    if (older) {
        if ((classes & kHasPercent) && has(line, "%%BeginPageSetup")) ++gPageCount;
    } else if (settings.nupFaces < 2) {
        if ((classes & kHasPercent) && has(line, "%%BeginPageSetup")) {
            ++gPageCount;
            state.bPageSetupHeld = 1;
            return;
        }
        if (state.bPageSetupHeld && (classes & kHasUnderscore) && has(line, "cg_md begin")) {
            std::memcpy(line, kHeldPageSetup, kHeldPageSetupLength + 1);
            n = kHeldPageSetupLength;
            state.bPageSetupHeld = 0;
            classes = uClassesOf(line);
        }
    }

    const bool dsc = (classes & kHasPercent) != 0;

    // 16. The hook in front of the trailer.
    if (dsc && has(line, "%%Trailer")) WritePSOperator_Before_Trailer(numOptions, options, out);

    // 17. Feature blocks the tables replace, then the line itself.
    if (state.bInFeature) {
        if (state.bFeatureDone) {
            state.bWriteLine = 0;
        } else {
            int result = iWritePS_DscEntry(numOptions, options, out, featureKeyword, ctrl1st);
            state.bFeatureDone = 1;
            state.bWriteLine = result == -1 ? 1 : 0;
        }
    } else if (dsc && has(line, "%%BeginFeature:")) {
        state.bInFeature = bJudgementPsDscEntries(line, featureKeyword, ctrl1st) ? 1 : 0;
        if (state.bInFeature) state.bFeatureDone = 0;
    }
    if (dsc && has(line, "%%EndFeature")) {
        std::memset(featureKeyword, 0, kFeatureKeywordSize);
        state.bInFeature = 0;
        state.bFeatureDone = 0;
        state.bWriteLine = 1;
        vWrappedFwrite(line, 1, n, out, spool);
    } else if (state.bWriteLine) {
        vWrappedFwrite(line, 1, n, out, spool);
    }
    if (!dsc) return;

    // 18. The orientation command after the first "%%BeginSetup".
    if (!state.bSetupDone && has(line, "%%BeginSetup")) {
        state.bSetupDone = 1;
        WritePS_PclOrientation(numOptions, options, out);
    }

    // 19. A page comment since the last page setup (read by the cgpdftops path).
    if (has(line, "%%Page:")) state.bPageSeen = 1;

    // 20. The rotation after "%%BeginPageSetup".
    if (has(line, "%%BeginPageSetup")) {
        WritePSOperator_After_BeginPageSetup(numOptions, options, out);
        state.bSaveReopened = 0;
        state.bPageSeen = 0;
    }

    // 21. Binary sections are copied by the job flow without this pass.
    if (has(line, "%%BeginBinary")) state.bBinary = 1;
}
