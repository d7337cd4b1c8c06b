// SPDX-License-Identifier: Apache-2.0
// What the print data of a job without PJL of its own must be, for the fuzz targets: one PJL job
// of the filter's own, opened once in front and ended once at the very end.
#pragma once

#include <cstddef>
#include <string_view>

namespace vltest {

inline constexpr std::string_view kUniversalExit = "\x1b%-12345X";
inline constexpr std::string_view kOwnJobLine = "\x1b%-12345X@PJL JOB\n";

// The filter's end lines: the older systems' form ends with an echo.
inline std::string_view ownJobEndLines(bool olderSystem) {
    return olderSystem ? "\x1b%-12345X@PJL EOJ\n@PJL ECHO EOJ\n" : "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
}

// How often text holds the universal exit.
inline size_t universalExits(std::string_view text) {
    size_t count = 0;
    for (size_t at = text.find(kUniversalExit); at != std::string_view::npos; at = text.find(kUniversalExit, at + 1))
        ++count;
    return count;
}

// True when data, made from an input without an escape byte (so without PJL of its own), is one
// PJL job of the filter's: its job line first; with ended, the end lines last, on a line of their
// own (after a line end or a final Ctrl-D); no other universal exit anywhere. Spool file A holds
// the job not yet ended.
inline bool isOneOwnPjlJob(std::string_view data, bool olderSystem, bool ended = true) {
    if (!data.starts_with(kOwnJobLine)) return false;
    if (!ended) return universalExits(data) == 1;
    const std::string_view end = ownJobEndLines(olderSystem);
    if (!data.ends_with(end) || data.size() < kOwnJobLine.size() + end.size()) return false;
    const char before = data[data.size() - end.size() - 1];
    if (before != '\n' && before != '\r' && before != '\x04') return false;
    return universalExits(data) == (olderSystem ? 2u : 3u);
}

}  // namespace vltest
