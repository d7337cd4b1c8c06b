// SPDX-License-Identifier: Apache-2.0
// The page offsets of an indexed document, in the order they were found. A document of a million
// pages has a million offsets: the first few thousand are held in memory, the rest go in blocks
// to an unnamed temporary file in the spool directory (private to the user, as the spool files
// are) and are read back through two small windows, so that the memory a pass needs does not grow
// with the pages, whether it reads them in order or from both ends at once (a booklet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/cf/unique_fd.hpp"

namespace vlfilter {

// An offset kept in the temporary file could not be read back.
class PageOffsetsReadError : public std::runtime_error {
public:
    PageOffsetsReadError() : std::runtime_error("page offsets unreadable") {}
};

class PageOffsets {
public:
    PageOffsets() = default;
    // A moved-from index is empty.
    PageOffsets(PageOffsets&& other) noexcept;
    PageOffsets& operator=(PageOffsets&& other) noexcept;
    PageOffsets(const PageOffsets&) = delete;
    PageOffsets& operator=(const PageOffsets&) = delete;
    ~PageOffsets() = default;

    // Adds the next offset. Where the temporary file cannot be made or written, the offsets stay
    // in memory. Throws std::bad_alloc when memory runs out.
    void push_back(int64_t offset);

    // The offset at position i (< size()). Throws PageOffsetsReadError when the temporary file
    // cannot be read.
    int64_t operator[](size_t i) const;
    int64_t back() const { return (*this)[size() - 1]; }

    size_t size() const { return spilled_ + held_.size(); }
    bool empty() const { return size() == 0; }

    // Every offset, in order (for checks of a whole index).
    std::vector<int64_t> toVector() const;

    friend bool operator==(const PageOffsets& offsets, const std::vector<int64_t>& expected) {
        return offsets.toVector() == expected;
    }

private:
    // Offsets are written to the file this many at a time, and read back in windows of
    // kWindowEntries.
    static constexpr size_t kBlockEntries = 8192;
    static constexpr size_t kWindowEntries = 1024;

    struct Window {
        size_t first = 0;  // position of entries[0]
        size_t count = 0;  // 0 while the window holds nothing
        uint64_t lastUse = 0;
        std::vector<int64_t> entries;
    };

    // Writes the held offsets to the file; false when the file cannot be made or written.
    bool spill();
    const Window& windowFor(size_t i) const;

    cf::UniqueFd file_;
    bool fileFailed_ = false;
    size_t spilled_ = 0;         // offsets [0, spilled_) are in the file
    std::vector<int64_t> held_;  // offsets [spilled_, size()) are here
    mutable Window windows_[2];
    mutable uint64_t uses_ = 0;
};

}  // namespace vlfilter
