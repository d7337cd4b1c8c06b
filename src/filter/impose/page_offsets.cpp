// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_offsets.hpp"

#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>

#include "filter/io/spool_files.hpp"
#include "platform/paths/platform_paths.hpp"

namespace vlfilter {

namespace {

constexpr size_t kEntrySize = sizeof(int64_t);

// The name the offsets file is made at (and removed from at once): unique to the process and to
// every index it makes, since a booklet holds two at a time.
std::string offsetsFileName() {
    static std::atomic<unsigned> made{0};
    return vlpaths::spoolDirectory() + "/pstoMacQuill2Index.tmp." + std::to_string(static_cast<long long>(::getpid())) +
           "." + std::to_string(made.fetch_add(1));
}

// Writes all of [data, data + size) at offset; false when any of it could not be written.
bool writeAllAt(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Reads all of [data, data + size) from offset; false when any of it could not be read.
bool readAllAt(int fd, char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

PageOffsets::PageOffsets(PageOffsets&& other) noexcept
    : file_(std::move(other.file_)),
      fileFailed_(std::exchange(other.fileFailed_, false)),
      spilled_(std::exchange(other.spilled_, 0)),
      held_(std::move(other.held_)) {
    other.held_.clear();
}

PageOffsets& PageOffsets::operator=(PageOffsets&& other) noexcept {
    if (this != &other) {
        file_ = std::move(other.file_);
        fileFailed_ = std::exchange(other.fileFailed_, false);
        spilled_ = std::exchange(other.spilled_, 0);
        held_ = std::move(other.held_);
        other.held_.clear();
        for (Window& window : windows_) window.count = 0;
    }
    return *this;
}

void PageOffsets::push_back(int64_t offset) {
    if (held_.size() >= kBlockEntries && !fileFailed_ && !spill()) fileFailed_ = true;
    if (held_.capacity() == 0) held_.reserve(kBlockEntries);
    held_.push_back(offset);
}

// The file is made at the first block, so that a document of a few thousand pages never needs
// one. Only whole blocks are written: what the file holds never changes, and the windows read
// from it stay valid.
bool PageOffsets::spill() {
    if (!file_) {
        int error = 0;
        file_ = openUnnamedFile(offsetsFileName(), 0, UnnamedFileWay::tmpfileFirst, &error);
        if (!file_) return false;
    }
    const size_t bytes = held_.size() * kEntrySize;
    if (!writeAllAt(file_.get(), reinterpret_cast<const char*>(held_.data()), bytes,
                    static_cast<off_t>(spilled_ * kEntrySize)))
        return false;
    spilled_ += held_.size();
    held_.clear();
    return true;
}

int64_t PageOffsets::operator[](size_t i) const {
    if (i >= spilled_) return held_[i - spilled_];
    const Window& window = windowFor(i);
    return window.entries[i - window.first];
}

// The window that holds position i: one of the two already does, or the one used longer ago is
// read anew at i's window-aligned place.
const PageOffsets::Window& PageOffsets::windowFor(size_t i) const {
    ++uses_;
    for (Window& window : windows_) {
        if (window.count != 0 && i >= window.first && i < window.first + window.count) {
            window.lastUse = uses_;
            return window;
        }
    }
    Window& window = windows_[0].lastUse <= windows_[1].lastUse ? windows_[0] : windows_[1];
    window.count = 0;
    window.entries.resize(kWindowEntries);
    const size_t first = i - i % kWindowEntries;
    const size_t count = spilled_ - first < kWindowEntries ? spilled_ - first : kWindowEntries;
    if (!readAllAt(file_.get(), reinterpret_cast<char*>(window.entries.data()), count * kEntrySize,
                   static_cast<off_t>(first * kEntrySize)))
        throw PageOffsetsReadError();
    window.first = first;
    window.count = count;
    window.lastUse = uses_;
    return window;
}

std::vector<int64_t> PageOffsets::toVector() const {
    std::vector<int64_t> all;
    all.reserve(size());
    for (size_t i = 0; i < size(); ++i) all.push_back((*this)[i]);
    return all;
}

}  // namespace vlfilter
