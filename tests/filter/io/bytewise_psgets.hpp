// SPDX-License-Identifier: Apache-2.0
// The line reader's rules applied one getc at a time, the way they are stated: a reference that
// psgets must match on every stream and every buffer size.
#pragma once

#include <cstddef>
#include <cstdio>

inline char* bytewisePsgets(char* buffer, size_t* length, FILE* stream) {
    const size_t size = *length;
    *length = 0;
    if (size == 0) return nullptr;
    buffer[0] = '\0';
    if (size == 1) return nullptr;
    size_t stored = 0;
    bool atEnd = false;
    while (stored < size - 1) {
        const int c = std::getc(stream);
        if (c == EOF) {
            atEnd = true;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            const int next = std::getc(stream);
            if (next == '\n' && stored < size - 1) {
                buffer[stored++] = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
            break;
        }
    }
    buffer[stored] = '\0';
    *length = stored;
    return (stored == 0 && atEnd) ? nullptr : buffer;
}
