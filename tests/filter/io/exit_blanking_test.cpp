// SPDX-License-Identifier: Apache-2.0
#include "filter/io/exit_blanking.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlfilter::OutputSink;
using vlfilter::UniversalExitBlanker;

// Writes text through a blanker in pieces of the given size.
std::string blanked(std::string text, size_t piece) {
    OutputSink out = OutputSink::toMemory();
    UniversalExitBlanker blanker;
    for (size_t at = 0; at < text.size(); at += piece)
        blanker.write(out, text.data() + at, std::min(piece, text.size() - at));
    blanker.finish(out);
    return out.contents();
}

// Every universal exit loses its escape byte, whatever pieces the data come in; everything else,
// the start of one that never ends included, goes out as it came.
TEST(UniversalExitBlanker, EveryExitLosesItsEscapeAcrossPieces) {
    const std::string exit = "\x1b%-12345X";
    const std::pair<std::string, std::string> cases[] = {
        {"data " + exit + "@PJL EOJ\n", "data  %-12345X@PJL EOJ\n"},
        {exit + exit, " %-12345X %-12345X"},
        {"\x1b%-12345x", " %-12345x"},
        {"\x1b\x1b%-12345X", "\x1b %-12345X"},
        {"\x1b%-1234", "\x1b%-1234"},
        {"\x1b%-12345Y\x1b", "\x1b%-12345Y\x1b"},
        {"binary \x00\x1b data", "binary \x00\x1b data"},
    };
    for (const auto& [in, want] : cases)
        for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{9}, in.size() + 1})
            EXPECT_EQ(blanked(in, piece), want) << in << " in pieces of " << piece;
}

}  // namespace
