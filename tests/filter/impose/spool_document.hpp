// SPDX-License-Identifier: Apache-2.0
// Test documents for the page index and the writers: a text held in an anonymous memory file
// and read through a SpoolReader, and the five parts an index cuts it into.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filter/impose/page_index.hpp"
#include "filter/impose/spool_reader.hpp"

namespace vltest {

// A reader over a memory file holding text.
inline vlfilter::SpoolReader readerOver(const std::string& text) {
    cf::UniqueFd fd(::memfd_create("spool-document", MFD_CLOEXEC));
    size_t done = 0;
    while (fd && done < text.size()) {
        ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return vlfilter::SpoolReader(std::move(fd));
}

// The header, prolog, setup tail, pages and trailer of text as index cuts it.
struct DocumentParts {
    std::string header, prolog, setup;
    std::vector<std::string> pages;
    std::string trailer;
    bool operator==(const DocumentParts&) const = default;
};

inline DocumentParts partsOf(const std::string& text, const vlfilter::DocumentIndex& index) {
    auto cut = [&](int64_t from, int64_t to) {
        return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    };
    DocumentParts parts;
    parts.header = cut(0, index.headerEnd);
    parts.prolog = cut(index.headerEnd, index.setupEnd);
    parts.setup = cut(index.setupEnd, index.pageOffsets[0]);
    for (size_t i = 0; i < static_cast<size_t>(index.pageCount); ++i)
        parts.pages.push_back(cut(index.pageOffsets[i], index.pageOffsets[i + 1]));
    parts.trailer = text.substr(static_cast<size_t>(index.pageOffsets.back()));
    return parts;
}

inline void PrintTo(const DocumentParts& p, std::ostream* os) {
    *os << "\n[header]" << p.header << "[prolog]" << p.prolog << "[setup]" << p.setup;
    for (const auto& page : p.pages) *os << "[page]" << page;
    *os << "[trailer]" << p.trailer;
}

}  // namespace vltest
