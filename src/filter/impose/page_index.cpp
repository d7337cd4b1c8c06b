// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_index.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "filter/io/binary_section.hpp"
#include "filter/io/debug_message.hpp"

namespace vlfilter {

namespace {

constexpr const char* kOutOfMemoryMessage = "[Filter] - <FATAL> out of memory\n";
// A page box beyond this (points) is taken for none.
constexpr double kLargestBoxCoordinate = 1.0e6;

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
// in, and the "%%EndBinary" line when it follows, as a rule it does. False when the count ran
// past the end of the file.
bool skipBinaryData(SpoolReader& input, int64_t dataStart, int64_t count, SpoolLine& scratch) {
    const int64_t size = input.size();
    int64_t end = count > INT64_MAX - dataStart ? INT64_MAX : dataStart + count;
    const bool whole = size < 0 || end <= size;
    if (size >= 0 && end > size) end = size;
    if (end > dataStart) {
        // The line that holds the last byte of the data ends where reading goes on.
        input.seek(end - 1);
        input.skipLine();
    }
    const int64_t next = input.tell();
    if (!input.readLine(scratch) || !scratch.startsWith("%%EndBinary")) input.seek(next);
    return whole;
}

// What a line asks of the reading after it: nothing, or to pass over a binary section's data.
struct LineAction {
    enum Kind { none, countedBinary, uncountedBinary } kind = none;
    int64_t count = 0;  // the data's byte count (countedBinary)
};

}  // namespace

// The index's rules, one line at a time: shared by the indexer that reads a spool file and the
// one that sees the spool file's content while it is written, so that both make the same index.
class IndexRules {
public:
    // Sections that begin at or after noSectionsFrom are none: their lines count as any others.
    explicit IndexRules(DocumentIndex& index, int64_t noSectionsFrom = INT64_MAX)
        : index_(index), noSectionsFrom_(noSectionsFrom) {
        index_ = DocumentIndex{};
    }

    // Where the outermost embedded document still open began; -1 when none is open.
    int64_t openDocumentStart() const { return depth_ > 0 ? openSince_ : -1; }

    // True when lines that do not start with '%' count for nothing: the header is known and the
    // document's definitions are behind.
    bool skipsPlainLines() const {
        return headerEndSet_ && (depth_ != 0 || index_.pageCount > 0 || trailerStart_ >= 0);
    }

    // Takes the next line (outside binary data). Throws std::bad_alloc when the page offsets
    // cannot grow.
    LineAction take(const SpoolLine& line) {
        const int64_t start = line.start;
        const int64_t after = line.start + line.length;
        const std::string_view text = line.text();
        if (text[0] != '%') {
            if (!headerEndSet_ && !isEnvelopeLine(line)) setHeaderEnd(start);
            if (depth_ == 0 && index_.pageCount == 0 && trailerStart_ < 0) definitions_.note(text);
            return {};
        }
        if (text.size() < 2 || text[1] != '%') {
            if (!headerEndSet_ && (text.size() < 2 || text[1] != '!')) setHeaderEnd(start);
            return {};
        }
        const std::string_view comment = text.substr(2);
        if (depth_ == 0 && startsWith(comment, "Page:")) {
            // Past INT_MAX - 1 pages, further page comments stay inside the last page.
            if (index_.pageCount < INT_MAX - 1) {
                index_.pageOffsets.push_back(start);
                ++index_.pageCount;
            }
            trailerStart_ = -1;
            return {};
        }
        if (depth_ == 0 && index_.pageCount > boxedPages_ && startsWith(comment, "PageBoundingBox:")) {
            boxedPages_ = index_.pageCount;
            noteWideBox(comment.substr(16));
            return {};
        }
        if (!headerEndSet_) {
            if (startsWith(comment, "Pages:")) {
                index_.pagesCommentOffset = start;
                return {};
            }
            if (startsWith(comment, "EndComments")) {
                setHeaderEnd(after);
                return {};
            }
        }
        if (start >= noSectionsFrom_) {
            // No section: only its End comments (of sections begun before) count.
        } else if (startsWith(comment, "BeginBinary")) {
            // A counted section is its data; one without a count runs to the line that begins
            // with "%%EndBinary". Either way its lines are data, never comments.
            const int64_t count = line.length == static_cast<int64_t>(line.headLength)
                                      ? binarySectionByteCount(line.head, line.headLength)
                                      : -1;
            if (count >= 0) return {LineAction::countedBinary, count};
            return {LineAction::uncountedBinary, 0};
        } else if (startsWith(comment, "BeginDocument") || startsWith(comment, "BeginFile")) {
            if (depth_ == 0) openSince_ = start;
            if (depth_ < INT_MAX) ++depth_;
            return {};
        }
        if (startsWith(comment, "EndDocument") || startsWith(comment, "EndFile")) {
            if (depth_ > 0) --depth_;
            return {};
        }
        if (depth_ != 0 || trailerStart_ >= 0) return {};
        if (startsWith(comment, "EndSetup")) {
            index_.setupEnd = start;
            setupEndSet_ = true;
        } else if (startsWith(comment, "BeginProlog")) {
            setHeaderEnd(after);
        } else if (startsWith(comment, "Trailer") || startsWith(comment, "EOF")) {
            trailerStart_ = start;
        }
        return {};
    }

    // Ends the index at end, the end of the document. Throws std::bad_alloc as take.
    void finish(int64_t end) {
        index_.pageOffsets.push_back(trailerStart_ >= 0 ? trailerStart_ : end);
        // The five parts follow one another: nothing of a page is part of the header or the
        // setup.
        const int64_t firstPage = index_.pageOffsets[0];
        if (!headerEndSet_ || index_.headerEnd > firstPage) index_.headerEnd = firstPage;
        if (!setupEndSet_ || index_.setupEnd > firstPage) index_.setupEnd = firstPage;
        if (index_.setupEnd < index_.headerEnd) index_.setupEnd = index_.headerEnd;
        if (index_.pagesCommentOffset >= index_.headerEnd) index_.pagesCommentOffset = 0;
        index_.definesEspShowpage = definitions_.showpage;
        index_.definesEspProcs = definitions_.rc && definitions_.rf && definitions_.rs && definitions_.wl;
    }

    // Leaves an empty index after memory ran out.
    void drop() {
        vDebugMessage("%s", kOutOfMemoryMessage);
        index_.pageOffsets = PageOffsets{};
        index_.pageCount = 0;
    }

private:
    // Keeps the current page's box when it is wider than tall ("(atend)" and malformed boxes are
    // none).
    void noteWideBox(std::string_view numbers) {
        char text[128];
        const size_t n = std::min(numbers.size(), sizeof text - 1);
        std::memcpy(text, numbers.data(), n);
        text[n] = '\0';
        double v[4];
        char* at = text;
        for (double& value : v) {
            char* end = nullptr;
            value = std::strtod(at, &end);
            if (end == at) return;
            at = end;
        }
        for (const double value : v)
            if (!std::isfinite(value) || std::fabs(value) > kLargestBoxCoordinate) return;
        if (v[2] - v[0] > v[3] - v[1] && v[3] > v[1])
            index_.widePageBoxes.push_back({index_.pageCount - 1, v[0], v[1], v[2], v[3]});
    }

    void setHeaderEnd(int64_t at) {
        index_.headerEnd = at;
        headerEndSet_ = true;
    }

    DocumentIndex& index_;
    int64_t noSectionsFrom_;
    Definitions definitions_;
    int depth_ = 0;
    int64_t openSince_ = -1;  // where the outermost open embedded document began
    bool headerEndSet_ = false;
    bool setupEndSet_ = false;
    int64_t trailerStart_ = -1;  // a "%%Trailer" or "%%EOF" not (yet) followed by a page
    int boxedPages_ = 0;         // pages up to which the first box was taken
};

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

namespace {

// One pass over the lines with the sections that begin at or after noSectionsFrom taken as none;
// *openStart is where the first section still open at the end began (-1: none was).
IoStatus searchPositionsOnce(SpoolReader& input, DocumentIndex& index, int64_t noSectionsFrom, int64_t* openStart) {
    IndexRules rules(index, noSectionsFrom);
    input.seek(0);
    SpoolLine line;
    SpoolLine scratch;
    int64_t openBinary = -1;
    try {
        for (;;) {
            // Lines that count for nothing are passed over unread.
            if (rules.skipsPlainLines() && !input.skipToLineStartingWith('%')) break;
            if (!input.readLine(line)) break;
            const LineAction action = rules.take(line);
            if (action.kind == LineAction::countedBinary) {
                if (!skipBinaryData(input, line.start + line.length, action.count, scratch)) openBinary = line.start;
            } else if (action.kind == LineAction::uncountedBinary) {
                bool ended = false;
                while (input.readLine(scratch))
                    if ((ended = scratch.startsWith("%%EndBinary"))) break;
                if (!ended) openBinary = line.start;
            }
        }
        if (input.failed()) return IoStatus::readFailed;
        const int64_t openDocument = rules.openDocumentStart();
        *openStart = openDocument < 0 ? openBinary : openBinary < 0 ? openDocument : std::min(openDocument, openBinary);
        rules.finish(input.tell());
    } catch (const std::bad_alloc&) {
        rules.drop();
        return IoStatus::outOfMemory;
    }
    return IoStatus::ok;
}

}  // namespace

// See the header for the rules. A section still open at the end of the document was none: the
// document is indexed again with it, and every section after it, taken as none, so that its
// pages are the document's pages as an interpreter prints them.
IoStatus searchPagePositions(SpoolReader& input, DocumentIndex& index) {
    int64_t noSectionsFrom = INT64_MAX;
    for (;;) {
        int64_t openStart = -1;
        const IoStatus status = searchPositionsOnce(input, index, noSectionsFrom, &openStart);
        if (status != IoStatus::ok || openStart < 0 || openStart >= noSectionsFrom) return status;
        noSectionsFrom = openStart;
    }
}

PageIndexBuilder::PageIndexBuilder() : rules_(std::make_unique<IndexRules>(index_)) {}

PageIndexBuilder::~PageIndexBuilder() = default;

void PageIndexBuilder::take(const char* data, size_t size) noexcept {
    if (failed_) return;
    try {
        while (size > 0) {
            const size_t n = step(data, size);
            data += n;
            size -= n;
            position_ += static_cast<int64_t>(n);
        }
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
}

// Lines end as SpoolReader::readLine ends them; the head keeps a line's first bytes.
size_t PageIndexBuilder::step(const char* data, size_t size) {
    switch (mode_) {
        case Mode::lineStart:
            if ((uncountedBinary_ || rules_->skipsPlainLines()) && data[0] != '%') {
                // Only a line that starts with '%' can end the section or count for the index.
                mayEndBinary_ = false;
                previous_ = static_cast<unsigned char>(data[0]);
                mode_ = Mode::plainLines;
                return 1;
            }
            line_.start = position_;
            line_.length = 0;
            line_.headLength = 0;
            mode_ = Mode::inLine;
            return 0;
        case Mode::inLine: {
            const void* lf = std::memchr(data, '\n', size);
            const size_t lfAt = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
            const void* cr = std::memchr(data, '\r', lfAt);
            if (cr != nullptr) {
                const size_t n = static_cast<size_t>(static_cast<const char*>(cr) - data) + 1;
                appendToLine(data, n);
                mode_ = Mode::afterCarriageReturn;
                return n;
            }
            const size_t n = lf != nullptr ? lfAt + 1 : size;
            appendToLine(data, n);
            if (lf != nullptr) endLine();
            return n;
        }
        case Mode::afterCarriageReturn:
            if (data[0] == '\n') {
                appendToLine(data, 1);
                endLine();
                return 1;
            }
            endLine();
            return 0;
        case Mode::plainLines: {
            // A '%' right after a line feed or a carriage return starts a line.
            if (data[0] == '%' && (previous_ == '\n' || previous_ == '\r')) {
                mode_ = Mode::lineStart;
                return 0;
            }
            for (size_t at = 1; at < size;) {
                const void* hit = std::memchr(data + at, '%', size - at);
                if (hit == nullptr) break;
                at = static_cast<size_t>(static_cast<const char*>(hit) - data);
                if (data[at - 1] == '\n' || data[at - 1] == '\r') {
                    mode_ = Mode::lineStart;
                    return at;
                }
                ++at;
            }
            previous_ = static_cast<unsigned char>(data[size - 1]);
            return size;
        }
        case Mode::binaryData: {
            const size_t n = static_cast<size_t>(std::min<int64_t>(binaryLeft_, static_cast<int64_t>(size)));
            binaryLeft_ -= static_cast<int64_t>(n);
            if (binaryLeft_ == 0) {
                // The rest of the line that the data's last byte is in goes with the data.
                const char last = data[n - 1];
                if (last == '\n')
                    endBinary();
                else
                    mode_ = last == '\r' ? Mode::binaryLineEnd : Mode::binaryLineRest;
            }
            return n;
        }
        case Mode::binaryLineRest: {
            size_t at = 0;
            while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
            if (at == size) return size;
            if (data[at] == '\n')
                endBinary();
            else
                mode_ = Mode::binaryLineEnd;
            return at + 1;
        }
        case Mode::binaryLineEnd:
            endBinary();
            return data[0] == '\n' ? 1 : 0;
    }
    return size;
}

void PageIndexBuilder::appendToLine(const char* data, size_t n) {
    const size_t take = std::min(n, kLineHeadSize - line_.headLength);
    std::memcpy(line_.head + line_.headLength, data, take);
    line_.headLength += take;
    line_.length += static_cast<int64_t>(n);
}

void PageIndexBuilder::endLine() {
    mode_ = Mode::lineStart;
    line_.head[line_.headLength] = '\0';
    const bool endComment = line_.startsWith("%%EndBinary");
    if (uncountedBinary_) {
        uncountedBinary_ = !endComment;
        return;
    }
    if (mayEndBinary_) {
        mayEndBinary_ = false;
        if (endComment) return;
    }
    const LineAction action = rules_->take(line_);
    if (action.kind == LineAction::uncountedBinary) {
        uncountedBinary_ = true;
    } else if (action.kind == LineAction::countedBinary) {
        binaryLeft_ = action.count;
        if (binaryLeft_ > 0)
            mode_ = Mode::binaryData;
        else
            endBinary();
    }
}

void PageIndexBuilder::endBinary() {
    mode_ = Mode::lineStart;
    mayEndBinary_ = true;
}

bool PageIndexBuilder::finish(DocumentIndex& index) {
    if (failed_) return false;
    // A section still open at the end was none: the file is indexed again without it.
    if (mode_ == Mode::binaryData || uncountedBinary_ || rules_->openDocumentStart() >= 0) return false;
    try {
        // A last line without its line end is a line all the same.
        if (mode_ == Mode::inLine || mode_ == Mode::afterCarriageReturn) endLine();
        rules_->finish(position_);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return false;
    }
    index = std::move(index_);
    failed_ = true;  // the index is given away
    return true;
}

}  // namespace vlfilter
