// SPDX-License-Identifier: Apache-2.0
#include "filter/io/exit_blanking.hpp"

#include <algorithm>
#include <cstring>

namespace vlfilter {

namespace {

constexpr char kExit[] = "\x1b%-12345X";

// How many of the n bytes at text agree with the start of a universal exit (its last letter in
// either case), up to its length.
size_t exitBytesMatched(const char* text, size_t n, size_t from = 0) {
    size_t at = from;
    const size_t limit = std::min<size_t>(n + from, sizeof kExit - 1);
    for (; at < limit; ++at) {
        const char c = text[at - from];
        const bool same = at == sizeof kExit - 2 ? (c == 'X' || c == 'x') : c == kExit[at];
        if (!same) break;
    }
    return at;
}

}  // namespace

void UniversalExitBlanker::write(OutputSink& out, char* data, size_t n) {
    if (heldLength_ > 0) {
        const size_t matched = exitBytesMatched(data, n, heldLength_);
        if (matched < kExitLength && matched - heldLength_ == n) {
            // Still the start of one: the bytes wait for the next piece.
            std::memcpy(held_ + heldLength_, data, n);
            heldLength_ += n;
            return;
        }
        if (matched == kExitLength) held_[0] = ' ';
        out.write(held_, 1, heldLength_);
        heldLength_ = 0;
    }
    for (char* at = static_cast<char*>(std::memchr(data, '\x1b', n)); at != nullptr;
         at = static_cast<char*>(std::memchr(at + 1, '\x1b', n - static_cast<size_t>(at + 1 - data)))) {
        const size_t left = n - static_cast<size_t>(at - data);
        const size_t matched = exitBytesMatched(at, left);
        if (matched == kExitLength) {
            *at = ' ';
        } else if (matched == left) {
            out.write(data, 1, static_cast<size_t>(at - data));
            std::memcpy(held_, at, left);
            heldLength_ = left;
            return;
        }
    }
    out.write(data, 1, n);
}

void UniversalExitBlanker::finish(OutputSink& out) {
    if (heldLength_ > 0) out.write(held_, 1, heldLength_);
    heldLength_ = 0;
}

}  // namespace vlfilter
