// SPDX-License-Identifier: Apache-2.0
#include "filter/stream/pjl_commands.hpp"

#include <algorithm>

namespace vlfilter {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads words and signs of a PJL command line from left to right.
class PjlScanner {
public:
    explicit PjlScanner(std::string_view text, size_t at) : text_(text), at_(at) {}

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
    }
    // The next word (up to a blank, '=', ':', a line end or the end), in upper case.
    std::string word() {
        skipBlanks();
        std::string w;
        while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != '=' && text_[at_] != ':' &&
               text_[at_] != '\r' && text_[at_] != '\n')
            w += upper(text_[at_++]);
        return w;
    }
    // Takes the sign c after blanks; false (nothing taken) when another byte comes.
    bool sign(char c) {
        skipBlanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    size_t at() const { return at_; }

private:
    std::string_view text_;
    size_t at_;
};

}  // namespace

size_t iLeadingUniversalExits(std::string_view text) {
    size_t at = 0;
    while (text.size() - at >= kUniversalExitBytes.size() &&
           text.substr(at, kUniversalExitBytes.size() - 1) ==
               kUniversalExitBytes.substr(0, kUniversalExitBytes.size() - 1) &&
           upper(text[at + kUniversalExitBytes.size() - 1]) == 'X')
        at += kUniversalExitBytes.size();
    return at;
}

size_t iUniversalExitStartAtEnd(std::string_view text) {
    for (size_t n = std::min(text.size(), kUniversalExitBytes.size() - 1); n > 0; --n)
        if (text.substr(text.size() - n) == kUniversalExitBytes.substr(0, n)) return n;
    return 0;
}

PjlLine classifyPjlLine(std::string_view text) {
    PjlLine line;
    const size_t first = text.find_first_not_of(" \t\r\n\f\x04");
    if (first == std::string_view::npos) return line;
    line.kind = PjlLineKind::Data;
    // "@PJL" starts the line and a blank, a line end or the end follows it.
    if (first != 0 || text.size() < 4 || text[0] != '@' || upper(text[1]) != 'P' || upper(text[2]) != 'J' ||
        upper(text[3]) != 'L')
        return line;
    if (text.size() > 4 && !isBlank(text[4]) && text[4] != '\r' && text[4] != '\n') return line;
    PjlScanner scan(text, 4);
    scan.skipBlanks();
    line.commandStart = scan.at();
    const std::string command = scan.word();
    line.kind = PjlLineKind::Other;
    if (command == "EOJ") {
        line.kind = PjlLineKind::EndOfJob;
    } else if (command == "JOB") {
        line.kind = PjlLineKind::Job;
    } else if (command == "ENTER") {
        if (scan.word() == "LANGUAGE" && scan.sign('=')) {
            line.kind = PjlLineKind::EnterLanguage;
            line.language = scan.word();
        }
    } else if (command == "SET" || command == "DEFAULT") {
        std::string variable = scan.word();
        // "SET LPARM : PERSONALITY variable = value" names the variable of one language.
        if ((variable == "LPARM" || variable == "IPARM") && scan.sign(':')) {
            scan.word();
            variable = scan.word();
        }
        line.kind = PjlLineKind::Setting;
        line.variable = variable;
    }
    return line;
}

}  // namespace vlfilter
