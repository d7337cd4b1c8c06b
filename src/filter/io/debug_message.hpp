// SPDX-License-Identifier: Apache-2.0
// The sink of the filter's diagnostic messages: each line of a message goes to the job's message
// stream (standard error, which CUPS reads) as a "DEBUG:" line, which the scheduler keeps only
// at "LogLevel debug". Never to standard output, which carries only print data.
#pragma once

#include <cstdio>

namespace vlfilter {

// Formats the message (bounded) and writes each of its non-empty lines as "DEBUG: line".
void vDebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends diagnostic messages to stream (standard error unless set; null discards them).
void vSetDebugMessageStream(FILE* stream);

// The stream diagnostic messages go to now.
FILE* debugMessageStream();

// Sends diagnostic messages to a stream for as long as it lives, then back where they went.
class DebugMessageStreamScope {
public:
    explicit DebugMessageStreamScope(FILE* stream) : previous_(debugMessageStream()) { vSetDebugMessageStream(stream); }
    ~DebugMessageStreamScope() { vSetDebugMessageStream(previous_); }
    DebugMessageStreamScope(const DebugMessageStreamScope&) = delete;
    DebugMessageStreamScope& operator=(const DebugMessageStreamScope&) = delete;

private:
    FILE* previous_;
};

}  // namespace vlfilter
