// SPDX-License-Identifier: Apache-2.0
// The per-line streaming pass over the job's PostScript.
#include "filter/stream/streaming_pass.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "filter/core/upstream_form.hpp"
#include "filter/io/byte_scan.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/jobticket/pjl_header.hpp"
#include "filter/sheets/page_override_commands.hpp"
#include "filter/stream/direct_path.hpp"
#include "filter/stream/pjl_commands.hpp"

namespace vlfilter {

namespace detail {

namespace {

constexpr const char kUel[] = "\x1b%-12345X";
constexpr const char kOwnJobLine[] = "\x1b%-12345X@PJL JOB\n";
constexpr const char kEnterPostScript[] = "@PJL ENTER LANGUAGE = POSTSCRIPT";
constexpr const char kHeldPageSetup[] = "%%BeginPageSetup\ncg_md begin\n";
constexpr size_t kHeldPageSetupLength = sizeof kHeldPageSetup - 1;
static_assert(kHeldPageSetupLength == 29);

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

// The classes present in the n bytes of text (zero bytes included; text[n] is zero). The
// markers are searched in the text before the first zero byte: a class byte after a zero byte
// sends the line the long way, where the searches give what they give on the short way.
unsigned uClassesOf(const char* text, size_t n) {
    unsigned mask = 0;
    for (size_t at = std::strcspn(text, kClassBytes); at < n && mask != kAllClasses;
         at += 1 + std::strcspn(text + at + 1, kClassBytes)) {
        if (text[at] != '\0') mask |= uClassOf(text[at]);
    }
    return mask;
}

// True when the length bytes at text end in a line end.
bool bEndsInLineEnd(const char* text, size_t length) {
    return length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r');
}

// Plain substring search in the zero-terminated text.
bool has(const char* text, const char* marker) {
    return std::strstr(text, marker) != nullptr;
}

// The bytes that follow a "%%" in the zero-terminated text, as a set of 256 bits: a "%%" marker
// can only be in a text whose set holds the marker's third byte.
struct CommentStarts {
    uint64_t bits[4] = {};

    void add(char c) {
        const auto b = static_cast<unsigned char>(c);
        bits[b >> 6] |= uint64_t{1} << (b & 63);
    }
    bool holds(char c) const {
        const auto b = static_cast<unsigned char>(c);
        return (bits[b >> 6] >> (b & 63) & 1) != 0;
    }
};

CommentStarts commentStartsOf(const char* text) {
    CommentStarts starts;
    for (const char* at = std::strchr(text, '%'); at != nullptr; at = std::strchr(at + 1, '%')) {
        if (at[1] == '%') starts.add(at[2]);
    }
    return starts;
}

// The line being handled: its text (zero-terminated; it may hold more bytes than its text), its
// length, the marker classes of its text and, where it holds a '%', what follows its "%%"s.
struct Line {
    char* text;
    size_t n;
    unsigned classes;
    CommentStarts comments = (classes & kHasPercent) != 0 ? commentStartsOf(text) : CommentStarts{};

    bool may(unsigned cls) const { return (classes & cls) != 0; }
    bool contains(unsigned cls, const char* marker) const {
        if (!may(cls)) return false;
        if (marker[0] == '%' && marker[1] == '%' && !comments.holds(marker[2])) return false;
        return has(text, marker);
    }
    // Reads the classes again after the text was changed in place.
    void rescan() {
        classes = uClassesOf(text, n);
        comments = may(kHasPercent) ? commentStartsOf(text) : CommentStarts{};
    }
    // Replaces the text by length bytes (and a zero) of replacement.
    void replace(const char* replacement, size_t length) {
        std::memcpy(text, replacement, length);
        text[length] = '\0';
        n = length;
        classes = uClassesOf(text, n);
        comments = may(kHasPercent) ? commentStartsOf(text) : CommentStarts{};
    }
};

// Everything a phase works with.
struct Pass {
    Line& line;
    char* workBuffer;
    char* featureKeyword;
    JobContext& ctx;
    OutputSink& out;
    StreamingPassState& streaming;
    StreamState& state;
    const JobOptions& options;
};

void writeAtPageSetup(Pass& p);

// Writes a fixed line, formatted in the work buffer as the filter's inserted lines are.
void writeInserted(Pass& p, const char* text) {
    std::snprintf(p.workBuffer, kLineBufferSize, "%s", text);
    p.out.print(p.workBuffer);
}

// Most lines of a document hold no marker byte and, where bUnmarkedLinesPassUnchanged says so,
// are only written (a Ctrl-D after "%%EOF" is dropped as ever).
bool passesUnchanged(const Pass& p) {
    if (p.line.classes != 0 || !bUnmarkedLinesPassUnchanged(p.ctx, p.streaming)) return false;
    return !(p.streaming.eofFlag && p.line.n == 1 && p.line.text[0] == '\x04');
}

// After "%%EOF" a final Ctrl-D is dropped on newer systems. True when the line is dropped.
bool dropControlDAfterEndOfFile(Pass& p) {
    if (p.options.olderSystem) return false;
    StreamingPassState& s = p.streaming;
    if (p.line.contains(kHasPercent, "%%EOF")) s.eofFlag = true;
    return s.eofFlag && p.line.n == 1 && p.line.text[0] == '\x04';
}

// The filter's PJL header lines for the job, made once, with what they set: the variables (and
// the copy counts, whoever sets them), and whether they ask the printer to hold the job.
void makeHeader(Pass& p) {
    StreamingPassState& s = p.streaming;
    if (s.headerMade) return;
    s.headerMade = true;
    OutputSink header = OutputSink::toMemory();
    WritePJLHeader_TypeGeneral(p.ctx.argv, p.options.numOptions, p.options.options, header, p.ctx.tables);
    s.header = header.contents();
    s.headerVariables = {"COPIES", "QTY"};
    std::string_view lines = s.header;
    while (!lines.empty()) {
        const size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        const PjlLine command = classifyPjlLine(line);
        if (command.kind != PjlLineKind::Setting) continue;
        s.headerVariables.push_back(command.variable);
        const size_t equals = line.find('=');
        std::string value(equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1));
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (command.variable == "HOLDKEY" || (command.variable == "HOLD" && value != "OFF")) s.headerHolds = true;
    }
}

// Writes the PJL header lines and keeps the copy count they give the printer, which the page
// accounting multiplies every sheet by.
void writePjlHeader(Pass& p) {
    makeHeader(p);
    const std::string_view lines = p.streaming.header;
    p.ctx.printerCopies = iPjlCopyCount(lines);
    p.streaming.pjlCopyCount =
        lines.find("@PJL SET QTY") != std::string_view::npos || lines.find("@PJL SET COPIES") != std::string_view::npos;
    p.out.write(lines);
    p.state.bPjlHeaderDone = 1;
}

// Writes the switch to PostScript that follows the header.
void writeEnterPostScript(Pass& p) {
    std::snprintf(p.workBuffer, kLineBufferSize, "%s\n", kEnterPostScript);
    p.out.print(p.workBuffer);
}

// The filter's own PJL job, with its header, in front of the first line of a job that carries
// no PJL of its own.
void openOwnPjlJob(Pass& p) {
    vDebugMessage("[Filter] - Detect 1st line with Jaguar \n");
    writeInserted(p, kOwnJobLine);
    writePjlHeader(p);
    writeEnterPostScript(p);
    p.state.bOwnPjlJob = 1;
    p.streaming.pjlMode = StreamingPassState::PjlMode::PostScript;
}

// A universal exit counts only where a line starts: one anywhere else (or the start of one that
// a cut line ends in) would leave the page language in the middle of a line, which nothing here
// follows, so its escape byte becomes a blank. keep is the length of the exits the line starts
// with.
void blankInnerExits(Pass& p, size_t keep) {
    if (!p.line.may(kHasEscape)) return;
    char* text = p.line.text;
    const size_t n = p.line.n;
    bool changed = false;
    for (size_t at = keep; at < n; ++at) {
        if (text[at] != '\x1b') continue;
        const std::string_view rest(text + at, n - at);
        if (iLeadingUniversalExits(rest) > 0 ||
            (!bEndsInLineEnd(text, n) && iUniversalExitStartAtEnd(rest) == rest.size())) {
            text[at] = ' ';
            changed = true;
        }
    }
    if (changed) p.line.rescan();
}

// A setting of the document's own PJL that the header makes (or a copy count) would change the
// job the header describes: it becomes a PJL comment, after the universal exits it began with.
void writeSettingAsComment(Pass& p, size_t exits, const PjlLine& command) {
    p.out.write(p.line.text, 1, exits);
    p.out.print("@PJL COMMENT ");
    p.out.write(p.line.text + exits + command.commandStart, 1, p.line.n - exits - command.commandStart);
}

// Where a PJL job of the document ends, a new one begins: its header and job name come again.
void endPjlJob(Pass& p) {
    p.state.bFirstLineDone = 0;
    p.state.bOwnPjlJob = 0;
    p.state.bPjlHeaderDone = 0;
    p.state.bJobNameDone = 0;
    p.streaming.jobLineSeen = false;
}

// Follows the job's PJL as the printer reads it. With the tables loaded the filter's header
// governs every PJL job of the output: it stands before the job's switch to PostScript (or, in
// a job without one, before its first line of data, with a switch of the filter's own); a
// setting of the document that the header makes becomes a comment; a PJL line inside PostScript
// (no command there, an error for the interpreter) becomes a PostScript comment. A job whose
// header holds it but whose own PJL switches to another language is refused. True when the line
// was handled here (written, or the job refused).
bool followJobPjl(Pass& p) {
    using Mode = StreamingPassState::PjlMode;
    StreamingPassState& s = p.streaming;
    StreamState& st = p.state;
    const bool governed = p.ctx.tablesLoaded;
    if (s.midLine) {
        if (governed) blankInnerExits(p, 0);
        return false;
    }
    const size_t exits = p.line.may(kHasEscape) ? iLeadingUniversalExits({p.line.text, p.line.n}) : 0;
    if (governed) blankInnerExits(p, exits);
    if (!st.bFirstLineDone && exits == 0 && governed && !s.headerMade) {
        openOwnPjlJob(p);
    } else if (exits > 0) {
        s.pjlMode = Mode::Pjl;
    }
    if (s.pjlMode == Mode::OtherLanguage) return false;
    if (s.pjlMode == Mode::PostScript) {
        if (governed && p.line.may(kHasAt) && classifyPjlLine({p.line.text, p.line.n}).kind != PjlLineKind::Data) {
            p.line.text[0] = '%';
            p.line.rescan();
        }
        return false;
    }
    const PjlLine command = classifyPjlLine({p.line.text + exits, p.line.n - exits});
    switch (command.kind) {
        case PjlLineKind::Blank:
        case PjlLineKind::Other:
            return false;
        case PjlLineKind::Job:
            s.jobLineSeen = true;
            return false;
        case PjlLineKind::EndOfJob:
            endPjlJob(p);
            return false;
        case PjlLineKind::Setting:
            if (!governed) return false;
            makeHeader(p);
            if (std::find(s.headerVariables.begin(), s.headerVariables.end(), command.variable) ==
                s.headerVariables.end())
                return false;
            writeSettingAsComment(p, exits, command);
            return true;
        case PjlLineKind::EnterLanguage:
            if (command.language == "POSTSCRIPT") {
                if (governed && !st.bPjlHeaderDone) writePjlHeader(p);
                s.pjlMode = Mode::PostScript;
                return false;
            }
            if (governed && !st.bPjlHeaderDone) {
                makeHeader(p);
                if (s.headerHolds) {
                    s.refusal = "the job's own PJL switches to LANGUAGE = " + command.language +
                                ", which cannot carry the PJL header that holds the job at the printer; the job "
                                "is not printed.";
                    return true;
                }
            }
            s.pjlMode = Mode::OtherLanguage;
            return false;
        case PjlLineKind::Data:
            break;
    }
    // A line of data in PJL mode: the printer would choose its language by itself.
    if (governed) {
        const bool ownJobLine = !st.bPjlHeaderDone && !s.jobLineSeen;
        // The universal exits the line begins with still leave PostScript (the filter's job line
        // begins with one of its own).
        if (exits > 0 && !ownJobLine) p.out.write(p.line.text, 1, exits);
        if (ownJobLine) {
            writeInserted(p, kOwnJobLine);
            st.bOwnPjlJob = 1;
        }
        if (!st.bPjlHeaderDone) writePjlHeader(p);
        writeEnterPostScript(p);
        if (exits > 0) {
            std::memmove(p.line.text, p.line.text + exits, p.line.n - exits + 1);
            p.line.n -= exits;
            p.line.rescan();
        }
    }
    s.pjlMode = Mode::PostScript;
    return false;
}

// pstops asks the interpreter for the job's copies in a feature block of its own. Where the PJL
// header gives the printer the copy count, the block is dropped, so the copies are made once;
// otherwise the PostScript makes them and the page accounting counts them. True when the line is
// dropped.
bool dropInterpreterCopies(Pass& p) {
    static constexpr char kBegin[] = "%RBIBeginNonPPDFeature: *NumCopies";
    StreamingPassState& s = p.streaming;
    if (s.inInterpreterCopies) {
        if (p.line.contains(kHasPercent, "%RBIEndNonPPDFeature")) s.inInterpreterCopies = false;
        return true;
    }
    if (!p.line.contains(kHasPercent, kBegin)) return false;
    if (!s.pjlCopyCount) {
        int copies = 0;
        if (std::sscanf(std::strstr(p.line.text, kBegin) + sizeof kBegin - 1, "%d", &copies) == 1 && copies >= 1 &&
            copies <= 9999)
            p.ctx.printerCopies = copies;
        return false;
    }
    s.inInterpreterCopies = true;
    return true;
}

// The job's own job-name line is dropped, once per PJL job; the universal exit it carried is kept.
void dropJobNameLine(Pass& p) {
    if (p.state.bJobNameDone || !p.line.contains(kHasAt, "@PJL JOB NAME")) return;
    if (p.line.contains(kHasEscape, kUel)) writeInserted(p, kOwnJobLine);
    p.state.bJobNameDone = 1;
    p.state.bWriteLine = 0;
}

// The program that made the PostScript, from the first "%%Creator:" that names one we know; and
// CUPS banner pages, by their procset.
void identifyDocument(Pass& p) {
    if (!p.state.bCreatorKnown && p.line.contains(kHasPercent, "%%Creator:"))
        p.state.bCreatorKnown = bSupportedMainSetFilterName(p.line.text, p.ctx.filterType) ? 1 : 0;
    if (!p.ctx.cupsBanner && p.line.contains(kHasPercent, "%%DocumentSuppliedResources:") &&
        has(p.line.text, "procset") && has(p.line.text, "bannerprint"))
        p.ctx.cupsBanner = true;
}

// Booklets with borders make their own showpage redefinitions: the document's are dropped,
// except in a pictwpstops document with a title; the restore only once the page count was given
// in the header.
void dropShowpageRedefinitions(Pass& p) {
    StreamState& st = p.state;
    const bool bookletWithBorder = p.options.booklet != BookletKind::None && p.options.frame != FrameKind::None;
    if (!st.bTitleSeen && bookletWithBorder && p.line.may(kHasSlash) &&
        (has(p.line.text, "userdict/ESPshowpage/showpage load put\n") || has(p.line.text, "userdict/showpage{}put\n")))
        st.bWriteLine = 0;
    if (p.ctx.filterType == UpstreamFilter::Pictwpstops && p.line.contains(kHasSlash, "/Title")) st.bTitleSeen = 1;
    if (p.line.contains(kHasPercent, "%%Pages:") && !has(p.line.text, "(atend)")) st.bPagesSeen = 1;
    if (st.bPagesSeen && !st.bTitleSeen && bookletWithBorder &&
        p.line.contains(kHasSlash, "userdict/showpage/ESPshowpage load put\n"))
        st.bWriteLine = 0;
}

// The N-up and rotation routines of pictwpstops and cgpdftops output.
void runDirectPaths(Pass& p) {
    if (p.ctx.filterType == UpstreamFilter::Pictwpstops && p.options.layoutNup)
        vSupportedMainNupAndRotate180Pictwpstops(p.line.text, p.line.n, p.workBuffer, p.ctx, p.state, p.out);
    if (p.ctx.filterType == UpstreamFilter::Cgpdftops)
        vSupportedMainNupAndRotate180Cgpdftops(p.line.text, p.line.n, p.ctx, p.state, p.out);
}

// On newer systems with borders, a border rectangle shrinks by one device unit of the current
// scale on every side.
void shrinkBorderRectangle(Pass& p) {
    if (p.options.olderSystem || p.options.frame == FrameKind::None) return;
    const char* text = p.line.text;
    float& xScale = p.streaming.xScale;
    if (has(text, "translate") && has(text, "scale")) {
        float tx = 0, ty = 0, sx = 0, sy = 0;
        if (std::sscanf(text, "%f %f translate %f %f scale", &tx, &ty, &sx, &sy) >= 3) xScale = sx;
    }
    if (!has(text, "ESPrs\n") && !has(text, "ESPrs\r")) return;
    float x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(text, "%f %f %f %f ESPrs", &x, &y, &w, &h) != 4 || w == 0.0f || h == 0.0f) return;
    const float d = 1.0f / xScale;
    const float left = x + d, bottom = y + d, width = w - 2 * d, height = h - 2 * d;
    // A zero scale (or numbers out of range) gives no rectangle PostScript can read ("inf",
    // "nan"); the line then passes as it came.
    if (!std::isfinite(left) || !std::isfinite(bottom) || !std::isfinite(width) || !std::isfinite(height)) return;
    const int written =
        std::snprintf(p.workBuffer, kLineBufferSize, "%.2f %.2f %.2f %.2f ESPrs\r\n", static_cast<double>(left),
                      static_cast<double>(bottom), static_cast<double>(width), static_cast<double>(height));
    if (written <= 0) return;
    const size_t length =
        static_cast<size_t>(written) < kLineBufferSize ? static_cast<size_t>(written) : kLineBufferSize - 1;
    p.line.replace(p.workBuffer, length);
}

// Page setups are counted; on newer one-up jobs of cgpdftops the "%%BeginPageSetup" comment moves
// to the next "cg_md begin" line, which only cgpdftops writes: every other form keeps its page
// setups where they stand. True when the line is held back.
bool countAndHoldPageSetups(Pass& p) {
    const bool holds =
        !p.options.olderSystem && p.options.nupFaces < 2 && p.ctx.filterType == UpstreamFilter::Cgpdftops;
    if (!holds) {
        if ((p.options.olderSystem || p.options.nupFaces < 2) && p.line.contains(kHasPercent, "%%BeginPageSetup"))
            ++p.ctx.pageCount;
        return false;
    }
    if (p.line.contains(kHasPercent, "%%BeginPageSetup")) {
        ++p.ctx.pageCount;
        p.state.bPageSetupHeld = 1;
        return true;
    }
    if (p.state.bPageSetupHeld && p.line.contains(kHasUnderscore, "cg_md begin")) {
        p.line.replace(kHeldPageSetup, kHeldPageSetupLength);
        p.state.bPageSetupHeld = 0;
    } else if (p.state.bPageSetupHeld && p.line.contains(kHasPercent, "%%EndPageSetup")) {
        // A page setup that no "cg_md begin" followed is not lost: its comment, with what follows
        // it, goes out where the page setup ends.
        writeInserted(p, "%%BeginPageSetup\n");
        writeAtPageSetup(p);
        p.state.bSaveReopened = 0;
        p.state.bPageSeen = 0;
        p.state.bPageSetupHeld = 0;
    }
    return false;
}

// The body of a feature block the tables know is replaced by their text for the job's value;
// then the line itself is written unless a phase dropped it.
void replaceFeatureBlockAndWriteLine(Pass& p, bool dsc) {
    StreamState& st = p.state;
    if (st.bInFeature) {
        if (st.bFeatureDone) {
            st.bWriteLine = 0;
        } else {
            const int result = iWritePS_DscEntry(p.options, p.out, p.featureKeyword, p.ctx.tables);
            st.bFeatureDone = 1;
            st.bWriteLine = result == -1 ? 1 : 0;
        }
    } else if (dsc && p.line.contains(kHasPercent, "%%BeginFeature:")) {
        st.bInFeature = bJudgementPsDscEntries(p.line.text, p.featureKeyword, p.ctx.tables) ? 1 : 0;
        if (st.bInFeature) st.bFeatureDone = 0;
    }
    if (dsc && p.line.contains(kHasPercent, "%%EndFeature")) {
        std::memset(p.featureKeyword, 0, kFeatureKeywordSize);
        st.bInFeature = 0;
        st.bFeatureDone = 0;
        st.bWriteLine = 1;
        p.out.write(p.line.text, 1, p.line.n);
    } else if (st.bWriteLine) {
        p.out.write(p.line.text, 1, p.line.n);
    }
}

// True when the line starts with the DSC comment marker (a comment starts its line; the rest of
// a line longer than the line buffer starts none).
bool startsWithComment(const Pass& p, std::string_view marker) {
    return !p.streaming.midLine && std::string_view(p.line.text, p.line.n).starts_with(marker);
}

// A "%%Page:" comment that reached the output, outside an embedded document or file, starts a sheet of
// the document as it leaves the streaming pass (pstops puts all pages of an N-up sheet under
// one); one inside waits for the end of its document (see sectionPages). The job flow reports
// the sheets once the job's print data are written.
void countSheet(Pass& p) {
    StreamingPassState& s = p.streaming;
    const char* text = p.line.text;
    if (s.midLine) return;
    if (std::strncmp(text, "%%BeginDocument", 15) == 0 || std::strncmp(text, "%%BeginFile", 11) == 0) {
        ++s.documentDepth;
    } else if (std::strncmp(text, "%%EndDocument", 13) == 0 || std::strncmp(text, "%%EndFile", 9) == 0) {
        if (s.documentDepth > 0) --s.documentDepth;
        if (s.documentDepth == 0) s.sectionPages = 0;
    } else if (std::strncmp(text, "%%Page:", 7) == 0 && p.state.bWriteLine) {
        if (s.documentDepth == 0)
            ++p.ctx.sheets;
        else
            ++s.sectionPages;
    }
}

// What a page setup begins with: the page-device commands of the job's page overrides for the
// page (the first page setup of each page of the document itself, before anything of the page
// changes its graphics state, which a page-device command resets), then the rotation.
void writeAtPageSetup(Pass& p) {
    StreamingPassState& s = p.streaming;
    if (!p.options.pageOverrides.empty() && s.documentDepth == 0 && p.ctx.sheets > s.overridesPage) {
        writePageOverrideCommands(p.options, p.ctx.ppd.get(), s.overridesPage, p.ctx.sheets, p.out);
        s.overridesPage = p.ctx.sheets;
    }
    WritePSOperator_After_BeginPageSetup(p.ctx, p.out);
}

// What follows the comment lines: the orientation after the first "%%BeginSetup", the page's
// own commands after "%%BeginPageSetup", and the marks the direct paths and the job flow read.
void writeAfterComments(Pass& p) {
    StreamState& st = p.state;
    if (!st.bSetupDone && p.line.contains(kHasPercent, "%%BeginSetup")) {
        st.bSetupDone = 1;
        WritePS_PclOrientation(p.options, p.out);
        // Pages of the other forms carry no rotation of their own when streamed: the device turns
        // every sheet as it begins it, whatever the pages do to their graphics state.
        if (p.options.rotate180 && !p.options.spool && !bMacUpstreamForm(p.ctx.filterType))
            p.out.write(kRotateEverySheet);
    }
    if (p.line.contains(kHasPercent, "%%Page:")) st.bPageSeen = 1;
    countSheet(p);
    if (p.line.contains(kHasPercent, "%%BeginPageSetup")) {
        writeAtPageSetup(p);
        st.bSaveReopened = 0;
        st.bPageSeen = 0;
    }
    // Binary sections are copied by the job flow without this pass. A section starts only at a
    // "%%BeginBinary" comment that went out: the marker inside a string or after other text on
    // its line is no section, so it cannot hide the pages after it from the page accounting.
    if (st.bWriteLine && startsWithComment(p, "%%BeginBinary")) st.bBinary = 1;
}

}  // namespace

}  // namespace detail

size_t iFirstMarkerByte(const char* p, size_t n) {
    return findFirstOf<'%', '@', '\x1b', '/', '_'>(p, n);
}

// Outside the first line of a PJL job, a feature block, the interpreter's copy count, the direct
// paths and the border rewriting no phase has anything to do with a line without a marker byte
// but write it.
bool bUnmarkedLinesPassUnchanged(const JobContext& ctx, const StreamingPassState& streaming) {
    const StreamState& state = streaming.state;
    if (!state.bFirstLineDone || state.bInFeature) return false;
    // In PJL mode every line counts: a line of data there starts the page language.
    if (ctx.tablesLoaded && streaming.pjlMode == StreamingPassState::PjlMode::Pjl) return false;
    if (streaming.inInterpreterCopies) return false;
    if (ctx.filterType == UpstreamFilter::Cgpdftops) return false;
    if (ctx.filterType == UpstreamFilter::Pictwpstops && ctx.options.layoutNup) return false;
    return ctx.options.olderSystem || ctx.options.frame == FrameKind::None;
}

// The phases run in a fixed order; each write of a phase goes out before the line unless the
// phase says it follows it.
void vSupportedMainNotBinaryMode(char* line, char* workBuffer, char* featureKeyword, size_t lineLength, JobContext& ctx,
                                 StreamingPassState& streaming, OutputSink& out) {
    using namespace detail;
    // The reader always leaves a zero after the line; keep that true for every search below.
    const size_t n = lineLength < kLineBufferSize ? lineLength : kLineBufferSize - 1;
    line[n] = '\0';
    // Most lines of a document hold no byte of any class: one block scan over the line settles
    // that (the buffer is kLineBufferSize bytes, so the scan's slack stays inside it).
    static_assert(kLineBufferSize % 16 == 0);
    const bool marked = iFirstMarkerByte(line, n) < n;
    Line current{line, n, marked ? uClassesOf(line, n) : 0};
    Pass p{current, workBuffer, featureKeyword, ctx, out, streaming, streaming.state, ctx.options};

    if (passesUnchanged(p)) {
        if (p.state.bWriteLine) out.write(line, 1, n);
        return;
    }
    if (dropControlDAfterEndOfFile(p)) return;
    const bool handled = followJobPjl(p);
    p.state.bFirstLineDone = 1;
    if (handled) return;
    if (dropInterpreterCopies(p)) return;
    dropJobNameLine(p);
    identifyDocument(p);
    dropShowpageRedefinitions(p);
    runDirectPaths(p);
    shrinkBorderRectangle(p);
    if (countAndHoldPageSetups(p)) return;

    const bool dsc = current.may(kHasPercent);
    if (dsc && current.contains(kHasPercent, "%%Trailer")) WritePSOperator_Before_Trailer(out);
    replaceFeatureBlockAndWriteLine(p, dsc);
    if (dsc) writeAfterComments(p);
}

}  // namespace vlfilter
