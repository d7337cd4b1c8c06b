// SPDX-License-Identifier: Apache-2.0
#include <cstring>

#include "filter/stream/streaming_pass.hpp"

namespace vlfilter {

// "cgpdftops" comes before "pdftops" and "pictwpstops" before "pstops": the first name that
// occurs wins, so the longer name must be tried first.
const FilterNameRow stFilterName[8] = {
    {"cgpdftops", 1, 9},    {"hpgltops", 2, 8}, {"imagetops", 3, 9}, {"pdftops", 4, 7},
    {"pictwpstops", 5, 11}, {"pstops", 6, 6},   {"texttops", 7, 8},  {"", 0, 0},
};

// Names the upstream filter from a "%%Creator:" line.
bool bSupportedMainSetFilterName(const char* line, UpstreamFilter& filterType) {
    for (const FilterNameRow* row = stFilterName; row->length != 0; ++row) {
        if (std::strstr(line, row->name) != nullptr) {
            filterType = static_cast<UpstreamFilter>(row->kind);
            return true;
        }
    }
    return false;
}

}  // namespace vlfilter
