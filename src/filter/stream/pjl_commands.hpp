// SPDX-License-Identifier: Apache-2.0
// PJL commands as a printer reads them: the universal exit that leaves a page language for PJL,
// and the commands of a line ("@PJL" and a command word, keywords in any case, blanks where PJL
// allows them), so that the streaming pass sees the job boundaries, language switches and
// settings a document's own PJL makes, however they are spelled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlfilter {

// The universal exit: a printer leaves the page language at these bytes, wherever they stand.
inline constexpr std::string_view kUniversalExitBytes = "\x1b%-12345X";

// The kinds of line a printer in PJL mode tells apart.
enum class PjlLineKind {
    Blank,          // white space, line ends or Ctrl-D only: nothing for the printer
    Data,           // anything that is not PJL: a printer in PJL mode starts a language on it
    EndOfJob,       // "@PJL EOJ"
    EnterLanguage,  // "@PJL ENTER LANGUAGE = name"
    Setting,        // "@PJL SET" or "@PJL DEFAULT" of a variable
    Job,            // "@PJL JOB"
    Other,          // any other PJL command (COMMENT, ECHO, INFO, ...)
};

struct PjlLine {
    PjlLineKind kind = PjlLineKind::Blank;
    std::string language;     // EnterLanguage: the language, in upper case
    std::string variable;     // Setting: the variable, in upper case
    size_t commandStart = 0;  // offset of the command word after "@PJL" and its blanks
};

// How many bytes of universal exits text starts with (none: 0).
size_t iLeadingUniversalExits(std::string_view text);

// The length of the longest end of text that is the start of a universal exit, but not all of
// one (0 when there is none): a universal exit that the next piece of the line would complete.
size_t iUniversalExitStartAtEnd(std::string_view text);

// What a printer in PJL mode makes of the line text (its universal exits already taken off).
PjlLine classifyPjlLine(std::string_view text);

}  // namespace vlfilter
