#include "filter/io/line_reader.hpp"

// Reads bytes until a line feed, a carriage return (with the line feed that follows it, room
// permitting), the end of the stream or a full buffer; zero bytes are stored and counted.
char* psgets(char* buffer, size_t* length, FILE* stream) {
    const size_t size = *length;
    *length = 0;
    if (size == 0) return nullptr;
    buffer[0] = '\0';
    if (size == 1) return nullptr;

    size_t stored = 0;
    bool atEnd = false;
    flockfile(stream);
    while (stored < size - 1) {
        int c = getc_unlocked(stream);
        if (c == EOF) {
            atEnd = true;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            // Without room for a following line feed, that byte starts the next line.
            if (stored == size - 1) break;
            int next = getc_unlocked(stream);
            if (next == '\n') {
                buffer[stored++] = '\n';
            } else if (next != EOF) {
                ungetc(next, stream);
            }
            break;
        }
    }
    funlockfile(stream);
    buffer[stored] = '\0';
    *length = stored;
    return (stored == 0 && atEnd) ? nullptr : buffer;
}
