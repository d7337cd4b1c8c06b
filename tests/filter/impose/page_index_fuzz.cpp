// SPDX-License-Identifier: Apache-2.0
// Fuzzes the page index over any spool file: the index holds, its parts copied in order give
// back the file byte for byte, every page offset starts a "%%Page:" line, and the writers run
// over every page without failing. The index made from the same bytes while they are written,
// in pieces of any size, is the same index.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_index.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// True when offset starts a line of text (or is its end).
bool isLineStart(const std::string& text, int64_t offset) {
    if (offset == 0 || static_cast<size_t>(offset) == text.size()) return true;
    const char before = text[static_cast<size_t>(offset - 1)];
    if (before == '\n') return true;
    return before == '\r' && (static_cast<size_t>(offset) == text.size() || text[static_cast<size_t>(offset)] != '\n');
}

bool sameIndex(const vlfilter::DocumentIndex& a, const vlfilter::DocumentIndex& b) {
    return a.pageCount == b.pageCount && a.pageOffsets.toVector() == b.pageOffsets.toVector() &&
           a.headerEnd == b.headerEnd && a.pagesCommentOffset == b.pagesCommentOffset && a.setupEnd == b.setupEnd &&
           a.definesEspShowpage == b.definesEspShowpage && a.definesEspProcs == b.definesEspProcs;
}

// True when the index a builder makes of text taken in pieces of the given sizes, in turn, is
// fileIndex, or the builder leaves the index to the file's (a section still open at the end).
bool builderAgrees(const std::string& text, const std::vector<size_t>& pieces,
                   const vlfilter::DocumentIndex& fileIndex) {
    vlfilter::PageIndexBuilder builder;
    for (size_t at = 0, k = 0; at < text.size(); ++k) {
        const size_t n = std::min(pieces[k % pieces.size()], text.size() - at);
        builder.take(text.data() + at, n);
        at += n;
    }
    vlfilter::DocumentIndex index;
    return !builder.finish(index) || sameIndex(index, fileIndex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cf::UniqueFd fd(::memfd_create("page-index-fuzz", MFD_CLOEXEC));
    check(static_cast<bool>(fd));
    check(::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    vlfilter::SpoolReader input(std::move(fd));

    vlfilter::DocumentIndex index;
    check(vlfilter::searchPagePositions(input, index) == vlfilter::IoStatus::ok);
    const std::vector<int64_t> offsets = index.pageOffsets.toVector();
    check(offsets.size() == static_cast<size_t>(index.pageCount) + 1);
    check(std::is_sorted(offsets.begin(), offsets.end()));
    check(offsets.back() <= static_cast<int64_t>(size));
    check(index.headerEnd >= 0 && index.headerEnd <= index.setupEnd && index.setupEnd <= offsets[0]);
    check(index.pagesCommentOffset == 0 || index.pagesCommentOffset < index.headerEnd);
    for (size_t i = 0; i < static_cast<size_t>(index.pageCount); ++i) {
        check(isLineStart(text, offsets[i]) && text.compare(static_cast<size_t>(offsets[i]), 7, "%%Page:") == 0);
        check(offsets[i] < offsets[i + 1]);
    }
    check(isLineStart(text, index.headerEnd) && isLineStart(text, index.setupEnd) && isLineStart(text, offsets.back()));

    // Whole, a byte at a time, and in uneven pieces that cut lines and line ends anywhere.
    check(builderAgrees(text, {text.size() + 1}, index));
    check(builderAgrees(text, {1}, index));
    check(builderAgrees(text, {7, 1, 4096, 2, 13}, index));

    // The parts in order are the file.
    vlfilter::OutputSink copy = vlfilter::OutputSink::toMemory();
    input.seek(0);
    check(vlfilter::copyLinesUpTo(index.headerEnd, input, copy) == vlfilter::IoStatus::ok);
    check(vlfilter::copyLinesUpTo(index.setupEnd, input, copy) == vlfilter::IoStatus::ok);
    for (int64_t end : offsets) check(vlfilter::copyLinesUpTo(end, input, copy) == vlfilter::IoStatus::ok);
    check(vlfilter::copyTrailer(input, copy, index) == vlfilter::IoStatus::ok);
    check(copy.contents() == text);

    // The writers as a pass uses them, pages backwards.
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    int ordinal = 0;
    check(vlfilter::copyHeader(index.pageCount, input, out, index) == vlfilter::IoStatus::ok);
    check(vlfilter::copyProlog(index, input, out) == vlfilter::IoStatus::ok);
    check(vlfilter::copySetup(index, input, out) == vlfilter::IoStatus::ok);
    for (int page = index.pageCount - 1; page >= 0; --page)
        check(vlfilter::copyPage(page, input, out, index, ordinal) == vlfilter::IoStatus::ok);
    check(vlfilter::copyTrailer(input, out, index) == vlfilter::IoStatus::ok);
    check(ordinal == index.pageCount);
    return 0;
}
