// SPDX-License-Identifier: Apache-2.0
#include "filter/stream/direct_path.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "filter/impose/page_placement.hpp"
#include "filter/impose/paper_geometry.hpp"
#include "filter/io/buffer_sizes.hpp"

namespace vlfilter {

namespace {

constexpr const char kSavePut[] = "userdict/ESPsave save put";
constexpr const char kSaveRestore[] = "userdict /ESPsave get restore";
// The two as whole lines: the text and its line feed.
constexpr size_t kSavePutLine = sizeof kSavePut;
constexpr size_t kSaveRestoreLine = sizeof kSaveRestore;
static_assert(kSavePutLine == 26 && kSaveRestoreLine == 30);
// The page comment given to a cell that the upstream filter wrote without one.
constexpr const char kCellPageComment[] = "%%Page: n \n";

// Plain substring search in the zero-terminated text.
bool has(const char* text, const char* marker) {
    return std::strstr(text, marker) != nullptr;
}

// The marker on a line of exactly length bytes, line end included: the upstream filter writes
// these words alone on their line, so "ep" followed by CR LF or by other text is not one of them.
bool isLine(const char* text, size_t n, const char* marker, size_t length) {
    return n == length && has(text, marker);
}

// The pictwpstops N-up matrix heads and their turned forms; the first one found is replaced.
struct MatrixTurn {
    const char* from;
    const char* to;
};
constexpr MatrixTurn kMatrixTurns[] = {
    {"/mT[1 0 0 -1", "/mT[-1 0 0 1"},
    {"/mT[-1 0 0 1", "/mT[1 0 0 -1"},
    {"/mT[1 0 0 1", "/mT[-1 0 0 -1"},
    {"/mT[-1 0 0 -1", "/mT[1 0 0 1"},
};

// A spooled pictwpstops job loses its upstream N-up code: the procedure file, the line that
// starts the layout and the final page call of the trailer.
void removePictwpstopsNup(const char* line, StreamState& st) {
    if (has(line, "%%BeginFile: lw8_nup-2.")) {
        st.bInNupFile = 1;
        st.bWriteLine = 0;
        if (has(line, "%%EndFile")) st.bInNupFile = 0;
    } else if (st.bInNupFile) {
        st.bWriteLine = 0;
        if (has(line, "%%EndFile")) st.bInNupFile = 0;
    }
    if (has(line, "/framewidth") && has(line, "startNup")) st.bWriteLine = 0;
    if (has(line, "%%Trailer")) st.bTrailerSeen = 1;
    if (st.bTrailerSeen && has(line, "finalpage")) {
        st.bWriteLine = 0;
        st.bTrailerSeen = 0;
    }
}

// A spooled cgpdftops N-up job loses the wrapping of its cells and sheets, and every cell that
// came without a page comment gets one. E, N and R follow the end of a cell ("ep", "end", the
// restore); G the sheet end after it ("gsave" ... "ESPshowpage").
void removeCgpdftopsNup(const char* line, size_t n, int faces, FrameKind frame, StreamState& st, OutputSink& out) {
    auto drop = [&st] { st.bWriteLine = 0; };
    if (isLine(line, n, "ep", 3) && !st.bEpSeen && !st.bEndSeen && !st.bSaveRestored) st.bEpSeen = 1;
    if (isLine(line, n, "end", 4) && st.bEpSeen && !st.bEndSeen && !st.bSaveRestored) st.bEndSeen = 1;
    if (isLine(line, n, kSaveRestore, kSaveRestoreLine) && st.bEpSeen && st.bEndSeen && !st.bSaveRestored) {
        drop();
        st.bSaveRestored = 1;
    }
    const bool cellEnded = st.bEpSeen && st.bEndSeen;
    if (isLine(line, n, "gsave", 6) && cellEnded && st.bSaveRestored) st.bSaveRestored = 0;
    if (has(line, "%%Page:") && cellEnded && st.bSaveRestored) st.bPageCommentDue = 0;
    // The next cell of a sheet: its save, placement and clip go, and it gets its page comment.
    if (isLine(line, n, kSavePut, kSavePutLine) && st.bEpSeen && st.bEndSeen && st.bSaveRestored) {
        drop();
        if (st.bPageCommentDue) out.print(kCellPageComment);
        st.bEpSeen = 0;
        st.bEndSeen = 0;
        st.bSaveRestored = 0;
        st.bPageCommentDue = 1;
        st.bSaveReopened = 1;
    }
    if ((st.bSaveReopened || st.bPageSeen) && (has(line, "translate") || has(line, "ESPrc") || has(line, kSavePut)))
        drop();
    // The sheet end: "gsave", its orientation, the sheet hook, "grestore" and the sheet's showpage.
    if (isLine(line, n, "gsave", 6) && st.bEpSeen && st.bEndSeen && !st.bGsaveSeen) {
        drop();
        st.bGsaveSeen = 1;
    }
    const bool inSheetEnd = st.bEpSeen && st.bEndSeen && st.bGsaveSeen;
    if (inSheetEnd && (has(line, "translate") || has(line, "rotate"))) drop();
    if (inSheetEnd && isLine(line, n, "ESPwl", 6)) drop();
    if (inSheetEnd && isLine(line, n, "grestore", 9)) drop();
    if (inSheetEnd && isLine(line, n, "ESPshowpage", 12)) {
        drop();
        st.bEpSeen = 0;
        st.bEndSeen = 0;
        st.bGsaveSeen = 0;
        st.bSaveRestored = 0;
    }
    // The upstream border of a cell: its line settings, rectangles and closing grestore.
    if (has(line, "setlinewidth") && has(line, "setgray") && has(line, "newpath")) {
        drop();
        st.bBorderOpen = 1;
    }
    if (st.bBorderOpen) {
        if (has(line, "ESPrs")) drop();
        if (has(line, "grestore")) st.bBorderOpen = 0;
    }
    // One page a sheet with a border of the filter's own: the pass writes the sheet end itself.
    if (faces == 1 && frame != FrameKind::None && isLine(line, n, "ESPshowpage", 12)) drop();
}

// The cell placement of the rotated layout: factors, scales and offsets of one face count.
struct RotatedLayout {
    NupLayout layout;
    float scale;  // used where the incoming line gives no scales
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// The layout of face count faces on paper w x h with margins mx, my; false for a face count
// without tables.
bool bRotatedLayout(int faces, bool upright, float w, float h, float mx, float my, RotatedLayout& out) {
    switch (faces) {
        case 2: {
            const float s = std::fmin((h / 2 - 2 * mx) / (w - 2 * mx), (w - 2 * my) / (h - 2 * my));
            out = {NupLayout::TwoUp, s, 0.0f, ((w - 2 * mx) - s * (h - 2 * my)) / 2};
            return true;
        }
        case 4:
            out = {NupLayout::FourUp, kScale4up};
            return true;
        case 6: {
            const float s = std::fmin((h / 3 - 2 * my) / (w - 2 * mx), (w / 2 - 2 * mx) / (h - 2 * my));
            out = {upright ? NupLayout::SixUp : NupLayout::SixUpLand, s, (h - 3 * s * w) / 2 - my, 0.0f};
            return true;
        }
        case 9:
            out = {NupLayout::NineUp, kScale9up};
            return true;
        case 16:
            out = {NupLayout::SixteenUp, kScale16up};
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace detail {

size_t uTurnNupMatrix(const char* line, size_t lineLength, char* buffer, size_t bufferSize) {
    for (const MatrixTurn& turn : kMatrixTurns) {
        const char* found = std::strstr(line, turn.from);
        if (found == nullptr) continue;
        const size_t toLength = std::strlen(turn.to);
        const size_t restStart = static_cast<size_t>(found - line) + std::strlen(turn.from);
        const size_t restLength = lineLength > restStart ? lineLength - restStart : 0;
        // A turned head two bytes longer than the one it replaces may not fit the line buffer.
        if (bufferSize == 0 || toLength + restLength > bufferSize - 1) return 0;
        std::memcpy(buffer, turn.to, toLength);
        std::memcpy(buffer + toLength, line + restStart, restLength);
        buffer[toLength + restLength] = '\0';
        return toLength + restLength;
    }
    return 0;
}

}  // namespace detail

// Spooled: the upstream N-up code is removed. Streamed: the first "/mT[" line ends the routine's
// work; with rotation its matrix is turned, and what stood before the matrix is not written.
void vSupportedMainNupAndRotate180Pictwpstops(const char* line, size_t lineLength, char* workBuffer,
                                              const JobInputs& ctx, StreamState& st, OutputSink& out) {
    if (ctx.options.spool) {
        removePictwpstopsNup(line, st);
        return;
    }
    if (st.bMatrixSeen || !has(line, "/mT[")) return;
    st.bMatrixSeen = 1;
    if (!ctx.options.rotate180) return;
    const size_t length = detail::uTurnNupMatrix(line, lineLength, workBuffer, kLineBufferSize);
    if (length == 0) return;
    out.write(workBuffer, 1, length);
    st.bWriteLine = 0;
}

// Spooled: the upstream cells are taken apart. Streamed with rotation and the N-up switch: the
// first placement line of every cell is replaced by its turned placement.
void vSupportedMainNupAndRotate180Cgpdftops(const char* line, size_t lineLength, const JobContext& ctx, StreamState& st,
                                            OutputSink& out) {
    const int faces = ctx.options.nupFaces;
    if (ctx.options.spool) {
        removeCgpdftopsNup(line, lineLength, faces, ctx.options.frame, st, out);
        return;
    }
    if (!ctx.options.rotate180 || !ctx.options.layoutNup || faces == 1) return;
    if (has(line, kSavePut)) st.bSavePut = 1;
    if (st.bSavePut && has(line, "scale") && has(line, "translate")) {
        WritePS_Nup_Rotate180_with_cgpdftops(line, lineLength, ctx, out);
        st.bWriteLine = 0;
        st.bSavePut = 0;
    }
}

void WritePS_Nup_Rotate180_with_cgpdftops(const char* line, size_t lineLength, const JobContext& ctx, OutputSink& out) {
    const JobOptions& options = ctx.options;
    const int faces = options.nupFaces;
    const bool upright = isUpright(options.orientation);
    int size[2] = {0, 0};
    int margin[2] = {0, 0};
    vGetPaperSize(ctx.ppd.get(), options, size);
    vGetPaperMargin(ctx.ppd.get(), options, margin);
    const auto w = static_cast<float>(size[0]);
    const auto h = static_cast<float>(size[1]);
    const auto mx = static_cast<float>(margin[0]);
    const auto my = static_cast<float>(margin[1]);

    RotatedLayout layout{};
    if (!bRotatedLayout(faces, upright, w, h, mx, my, layout)) return;
    const PlacementTables tables = placementTables(layout.layout, options.pageOrder, true);
    const int position = ((ctx.pageCount % faces) + faces) % faces;
    const auto i = static_cast<size_t>(position);
    float c = static_cast<float>(tables.x[i]);
    float r = static_cast<float>(tables.y[i]);
    if (faces == 2 && !upright) {
        const size_t j = position == 0 ? 1 : 0;
        c = static_cast<float>(tables.y[j]);
        r = static_cast<float>(tables.x[j]);
    }

    // Only the scales of the upstream line are kept; a line without both, or with scales that are
    // not numbers, keeps the layout's own.
    float tx = 0, ty = 0, sx = layout.scale, sy = layout.scale;
    float readX = 0, readY = 0;
    if (std::sscanf(line, "%f %f translate %f %f scale\n", &tx, &ty, &readX, &readY) == 4 && std::isfinite(readX) &&
        std::isfinite(readY)) {
        sx = readX;
        sy = readY;
    }
    float x = 0, y = 0;
    if (upright) {
        x = layout.offsetX + (c - 1) * w * sx;
        y = layout.offsetY + (r - 1) * h * sy;
    } else {
        x = layout.offsetY + (c - 1) * h * sy;
        y = layout.offsetX + (r - 1) * w * sx;
    }
    // Paper without printable area gives no scale; the cell then stays where the upstream put it.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sx) || !std::isfinite(sy)) {
        out.write(line, 1, lineLength);
        return;
    }
    out.printf("%.1f %.1f translate %.03f %.03f scale\n", static_cast<double>(x), static_cast<double>(y),
               static_cast<double>(sx), static_cast<double>(sy));
}

}  // namespace vlfilter
