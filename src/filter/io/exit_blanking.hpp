// SPDX-License-Identifier: Apache-2.0
// Binary data that the filter copies as they are, with every universal exit in them made
// harmless: a printer leaves the page language (and a job's hold behind) at those bytes
// wherever they stand, binary data included.
#pragma once

#include <cstddef>

#include "filter/io/output_sink.hpp"

namespace vlfilter {

// Writes data to a sink piece by piece with the escape byte of every universal exit
// ("ESC%-12345X") turned into a blank, also of one that spans two pieces.
class UniversalExitBlanker {
public:
    // Writes the n bytes at data (which may be changed in place); the start of a universal exit
    // at their end waits for the next piece.
    void write(OutputSink& out, char* data, size_t n);
    // Writes the bytes still waiting: the data end here.
    void finish(OutputSink& out);

private:
    static constexpr size_t kExitLength = 9;
    char held_[kExitLength] = {};
    size_t heldLength_ = 0;
};

}  // namespace vlfilter
