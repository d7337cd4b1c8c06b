// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_index.hpp"

#include <climits>
#include <new>
#include <string_view>

#include "filter/io/binary_section.hpp"
#include "filter/io/debug_message.hpp"

namespace vlfilter {

namespace {

constexpr const char* kOutOfMemoryMessage = "[Filter] - <FATAL> out of memory\n";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The job envelope's PJL lines in front of the PostScript (and after it).
bool isEnvelopeLine(const SpoolLine& line) {
    return line.startsWith("@PJL") || line.startsWith("\x1b%-12345X");
}

// Definitions seen before the first page.
struct Definitions {
    bool showpage = false, rc = false, rf = false, rs = false, wl = false;

    void note(std::string_view text) {
        if (text.find("/ESP") == std::string_view::npos) return;
        showpage = showpage || text.find("/ESPshowpage") != std::string_view::npos;
        rc = rc || text.find("/ESPrc") != std::string_view::npos;
        rf = rf || text.find("/ESPrf") != std::string_view::npos;
        rs = rs || text.find("/ESPrs") != std::string_view::npos;
        wl = wl || text.find("/ESPwl") != std::string_view::npos;
    }
};

// Skips the data of the binary section whose "%%BeginBinary:" line ends at dataStart, as the job
// flow copied them: count bytes (never past the end of the file), the rest of the line they end
// in, and the "%%EndBinary" line when it follows, as a rule it does.
void skipBinaryData(SpoolReader& input, int64_t dataStart, int64_t count, SpoolLine& scratch) {
    const int64_t size = input.size();
    int64_t end = count > INT64_MAX - dataStart ? INT64_MAX : dataStart + count;
    if (size >= 0 && end > size) end = size;
    if (end > dataStart) {
        // The line that holds the last byte of the data ends where reading goes on.
        input.seek(end - 1);
        input.skipLine();
    }
    const int64_t next = input.tell();
    if (!input.readLine(scratch) || !scratch.startsWith("%%EndBinary")) input.seek(next);
}

}  // namespace

const char* ioStatusMessage(IoStatus status) {
    switch (status) {
        case IoStatus::ok:
            return "";
        case IoStatus::readFailed:
            return "unable to read spool file.";
        case IoStatus::writeFailed:
            return "unable to write print data.";
        case IoStatus::outOfMemory:
            return "out of memory.";
    }
    return "";
}

// One pass over the lines; see the header for the rules.
IoStatus vSearchPositions(SpoolReader& input, DocumentIndex& index) {
    index = DocumentIndex{};
    input.seek(0);
    SpoolLine line;
    SpoolLine scratch;
    Definitions definitions;
    int depth = 0;
    bool headerEndSet = false;
    bool setupEndSet = false;
    int64_t trailerStart = -1;  // a "%%Trailer" or "%%EOF" not (yet) followed by a page

    try {
        for (;;) {
            // Once the header is known and the document's definitions are behind, lines that do
            // not start with '%' count for nothing: they are passed over unread.
            const bool definitionsBehind = depth != 0 || index.pageCount > 0 || trailerStart >= 0;
            if (headerEndSet && definitionsBehind && !input.skipToLineStartingWith('%')) break;
            if (!input.readLine(line)) break;
            const int64_t start = line.start;
            const int64_t after = line.start + line.length;
            const std::string_view text = line.text();
            if (text[0] != '%') {
                if (!headerEndSet && !isEnvelopeLine(line)) {
                    index.headerEnd = start;
                    headerEndSet = true;
                }
                if (depth == 0 && index.pageCount == 0 && trailerStart < 0) definitions.note(text);
                continue;
            }
            if (text.size() < 2 || text[1] != '%') {
                if (!headerEndSet && (text.size() < 2 || text[1] != '!')) {
                    index.headerEnd = start;
                    headerEndSet = true;
                }
                continue;
            }
            const std::string_view comment = text.substr(2);
            if (depth == 0 && startsWith(comment, "Page:")) {
                // Past INT_MAX - 1 pages, further page comments stay inside the last page.
                if (index.pageCount < INT_MAX - 1) {
                    index.pageOffsets.push_back(start);
                    ++index.pageCount;
                }
                trailerStart = -1;
                continue;
            }
            if (!headerEndSet) {
                if (startsWith(comment, "Pages:")) {
                    index.pagesCommentOffset = start;
                    continue;
                }
                if (startsWith(comment, "EndComments")) {
                    index.headerEnd = after;
                    headerEndSet = true;
                    continue;
                }
            }
            if (startsWith(comment, "BeginBinary")) {
                // A counted section is its data; one without a count runs to the line that
                // begins with "%%EndBinary". Either way its lines are data, never comments.
                const int64_t count = line.length == static_cast<int64_t>(line.headLength)
                                          ? binarySectionByteCount(line.head, line.headLength)
                                          : -1;
                if (count >= 0) {
                    skipBinaryData(input, after, count, scratch);
                } else {
                    while (input.readLine(scratch) && !scratch.startsWith("%%EndBinary")) {
                    }
                }
                continue;
            }
            if (startsWith(comment, "BeginDocument") || startsWith(comment, "BeginFile")) {
                if (depth < INT_MAX) ++depth;
                continue;
            }
            if (startsWith(comment, "EndDocument") || startsWith(comment, "EndFile")) {
                if (depth > 0) --depth;
                continue;
            }
            if (depth != 0 || trailerStart >= 0) continue;
            if (startsWith(comment, "EndSetup")) {
                index.setupEnd = start;
                setupEndSet = true;
            } else if (startsWith(comment, "BeginProlog")) {
                index.headerEnd = after;
                headerEndSet = true;
            } else if (startsWith(comment, "Trailer") || startsWith(comment, "EOF")) {
                trailerStart = start;
            }
        }
        if (input.failed()) return IoStatus::readFailed;
        index.pageOffsets.push_back(trailerStart >= 0 ? trailerStart : input.tell());
    } catch (const std::bad_alloc&) {
        vDebugMessage("%s", kOutOfMemoryMessage);
        index.pageOffsets = PageOffsets{};
        index.pageCount = 0;
        return IoStatus::outOfMemory;
    }

    // The five parts follow one another: nothing of a page is part of the header or the setup.
    const int64_t firstPage = index.pageOffsets[0];
    if (!headerEndSet || index.headerEnd > firstPage) index.headerEnd = firstPage;
    if (!setupEndSet || index.setupEnd > firstPage) index.setupEnd = firstPage;
    if (index.setupEnd < index.headerEnd) index.setupEnd = index.headerEnd;
    if (index.pagesCommentOffset >= index.headerEnd) index.pagesCommentOffset = 0;
    index.definesEspShowpage = definitions.showpage;
    index.definesEspProcs = definitions.rc && definitions.rf && definitions.rs && definitions.wl;
    return IoStatus::ok;
}

}  // namespace vlfilter
