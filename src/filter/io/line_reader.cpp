#include "filter/io/line_reader.hpp"

#include <cstring>

namespace vlfilter {

namespace {

#if defined(__GLIBC__)
// Copies the bytes of the current line that already sit in the stream's read buffer, up to and
// including a line feed or carriage return, and at most room bytes. Returns how many were
// copied; *ended says that the last one was a line feed or carriage return. This is what the
// per-byte loop below does, one memchr at a time instead of one getc: glibc keeps the buffered
// bytes between _IO_read_ptr and _IO_read_end and getc itself only advances _IO_read_ptr.
size_t copyBufferedBytes(FILE* stream, char* out, size_t room, bool* ended) {
    *ended = false;
    const char* begin = stream->_IO_read_ptr;
    size_t available = static_cast<size_t>(stream->_IO_read_end - begin);
    size_t n = available < room ? available : room;
    if (n == 0) return 0;
    const void* lf = std::memchr(begin, '\n', n);
    size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - begin) + 1 : n;
    const void* cr = std::memchr(begin, '\r', end);
    if (cr != nullptr) end = static_cast<size_t>(static_cast<const char*>(cr) - begin) + 1;
    *ended = lf != nullptr || cr != nullptr;
    std::memcpy(out, begin, end);
    stream->_IO_read_ptr += end;
    return end;
}
#else
size_t copyBufferedBytes(FILE*, char*, size_t, bool* ended) {
    *ended = false;
    return 0;
}
#endif

}  // namespace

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
        bool ended = false;
        stored += copyBufferedBytes(stream, buffer + stored, size - 1 - stored, &ended);
        int c = 0;
        if (ended) {
            c = static_cast<unsigned char>(buffer[stored - 1]);
        } else {
            if (stored == size - 1) break;
            c = getc_unlocked(stream);
            if (c == EOF) {
                atEnd = true;
                break;
            }
            buffer[stored++] = static_cast<char>(c);
        }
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

}  // namespace vlfilter
