// SPDX-License-Identifier: Apache-2.0
// What the print data of a job without PJL of its own must be, for the fuzz targets: one PJL job
// of the filter's own, opened once in front and ended once at the very end; and print data read
// as a printer reads them, for jobs with PJL of their own too.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// What a printer makes of print data: the pages ("%%Page:" lines read as PostScript) inside a
// PJL job that holds them ("@PJL SET HOLD" other than OFF) and outside one, the copy counts the
// PJL sets ("SET" or "DEFAULT" of QTY or COPIES), universal exits inside a line (after
// anything but a line end, a Ctrl-D or another universal exit), and "@PJL" lines met in PostScript.
struct PrinterReading {
    int heldPages = 0;
    int openPages = 0;
    std::vector<std::string> copyCounts;
    int innerExits = 0;
    int pjlInPostScript = 0;  // PJL lines the interpreter would read as PostScript
};

// Reads data as a printer does: lines end at a line feed or a carriage return; a universal exit
// anywhere leaves the page language for PJL; in PJL,
// "ENTER LANGUAGE = POSTSCRIPT" or a line that is not PJL starts PostScript, any other switch
// another language, and "EOJ" ends the hold.
inline PrinterReading readAsPrinter(std::string_view data) {
    enum class Mode { Pjl, PostScript, Other } mode = Mode::Pjl;
    PrinterReading reading;
    bool held = false;
    // A PJL command as PJL spells it: "@PJL", then words apart by blanks (spaces and tabs; '='
    // and ':' signs of their own), in any case.
    auto pjlCommand = [&](std::string_view line) {
        std::vector<std::string> words;
        std::string word;
        auto endWord = [&] {
            if (!word.empty()) words.push_back(word);
            word.clear();
        };
        for (const char c : line) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                endWord();
            } else if (c == '=' || c == ':') {
                endWord();
                words.emplace_back(1, c);
            } else {
                word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        endWord();
        // White space, line ends and Ctrl-D only: nothing for the printer.
        if (line.find_first_not_of(" \t\r\n\f\x04") == std::string_view::npos) return true;
        if (words[0] != "@PJL") return false;
        auto at = [&words](size_t i) { return i < words.size() ? words[i] : std::string(); };
        const std::string command = at(1);
        if (command == "EOJ") held = false;
        if (command == "ENTER" && at(2) == "LANGUAGE" && at(3) == "=")
            mode = at(4) == "POSTSCRIPT" ? Mode::PostScript : Mode::Other;
        if (command == "SET" || command == "DEFAULT") {
            size_t variable = 2;
            if ((at(2) == "LPARM" || at(2) == "IPARM") && at(3) == ":") variable = 5;
            if (at(variable + 1) == "=") {
                const std::string value = at(variable + 2);
                if (at(variable) == "HOLD") held = value != "OFF";
                if (at(variable) == "QTY" || at(variable) == "COPIES") reading.copyCounts.push_back(value);
            }
        }
        return true;
    };
    while (!data.empty()) {
        size_t end = std::min(data.find_first_of("\r\n"), data.size());
        if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
        std::string_view line = data.substr(0, std::min(end + 1, data.size()));
        data.remove_prefix(line.size());
        for (;;) {
            const size_t exit = line.find(kUniversalExit);
            const std::string_view before = line.substr(0, std::min(exit, line.size()));
            if (!before.empty()) {
                const bool pjl = mode == Mode::Pjl && pjlCommand(before);
                if (mode == Mode::Pjl && !pjl) mode = Mode::PostScript;
                if (!pjl && mode == Mode::PostScript && before.starts_with("%%Page:"))
                    ++(held ? reading.heldPages : reading.openPages);
                if (!pjl && mode == Mode::PostScript && before.size() >= 4 && before[0] == '@' &&
                    std::toupper(static_cast<unsigned char>(before[1])) == 'P' &&
                    std::toupper(static_cast<unsigned char>(before[2])) == 'J' &&
                    std::toupper(static_cast<unsigned char>(before[3])) == 'L' &&
                    (before.size() == 4 || std::string_view(" \t\r\n").find(before[4]) != std::string_view::npos))
                    ++reading.pjlInPostScript;
            }
            if (exit == std::string_view::npos) break;
            // A Ctrl-D ends the PostScript job before it.
            if (exit > 0 && line[exit - 1] != '\x04') ++reading.innerExits;
            line.remove_prefix(exit + kUniversalExit.size());
            mode = Mode::Pjl;
        }
    }
    return reading;
}

}  // namespace vltest
