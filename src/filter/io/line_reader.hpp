// The filter's PostScript line reader.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads one line (ending in LF, CR LF or a lone CR) into buffer. On entry *length is the
// buffer's size; on return the number of bytes stored (zero bytes included), always followed by a
// terminating zero. Returns buffer, or null when nothing was stored at the end of the stream.
namespace vlfilter {

char* psgets(char* buffer, size_t* length, FILE* stream);

}  // namespace vlfilter
