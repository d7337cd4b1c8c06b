// SPDX-License-Identifier: Apache-2.0
#include "filter/io/debug_message.hpp"

#include <cstdarg>
#include <cstring>

namespace vlfilter {

namespace {

// Long enough for every message of the filter; a longer one is cut, never overrun.
constexpr size_t kDebugMessageSize = 2048;

FILE* gDebugStream = nullptr;
bool gDebugStreamSet = false;

}  // namespace

void vSetDebugMessageStream(FILE* stream) {
    gDebugStream = stream;
    gDebugStreamSet = true;
}

FILE* debugMessageStream() {
    return gDebugStreamSet ? gDebugStream : stderr;
}

// The messages keep the design's own texts, some with line ends and a trailing blank inside:
// every line becomes one "DEBUG:" line, with blanks at its end and empty lines left out.
void vDebugMessage(const char* format, ...) {
    FILE* stream = debugMessageStream();
    if (stream == nullptr || format == nullptr) return;
    char text[kDebugMessageSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) return;
    for (char* line = text; *line != '\0';) {
        size_t length = std::strcspn(line, "\r\n");
        char* next = line + length;
        next += std::strspn(next, "\r\n");
        while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
        if (length > 0) std::fprintf(stream, "DEBUG: %.*s\n", static_cast<int>(length), line);
        line = next;
    }
    std::fflush(stream);
}

}  // namespace vlfilter
