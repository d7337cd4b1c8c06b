// SPDX-License-Identifier: Apache-2.0
// DSC binary sections: a "%%BeginBinary: bytecount" comment line, that many bytes of data, then
// (as a rule) "%%EndBinary". The data may hold anything, "%%EndBinary" and zero bytes included,
// so a section with a count is passed by its count: the job flow copies the data unchanged and
// the page index skips them, by the same rules. Both take the rest of the line that the data end
// in with them (nothing when the data end in a line end), so that line handling resumes at the
// start of a line. A section without a count is copied line by line up to a line holding
// "%%EndBinary".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vlfilter {

// The longest "%%BeginBinary:" line (its line end included) whose count is followed: a line the
// 4096-byte line buffer holds whole with its line end, so that the job flow and the page index
// agree on where its data starts.
inline constexpr size_t kLongestCountedBinaryLine = 4094;

// The byte count of the "%%BeginBinary:" comment that the length bytes at line are: the comment
// at the start of the line, spaces or tabs, the decimal count, optional spaces or tabs and the
// line end (LF, CR LF or CR), at most kLongestCountedBinaryLine bytes in all. -1 for any other
// line (no comment, no count, anything after the count, a count past INT64_MAX).
int64_t binarySectionByteCount(const char* line, size_t length);

// True when marker occurs anywhere in the length bytes at line, zero bytes included.
bool containsBytes(const char* line, size_t length, std::string_view marker);

}  // namespace vlfilter
