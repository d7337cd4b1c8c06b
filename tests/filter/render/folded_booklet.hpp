// SPDX-License-Identifier: Apache-2.0
// A booklet as a person makes and reads it, worked out from the sheets as printed: the sheets are
// stacked as they come out (face down, in print order) and the stack is folded across the middle
// of the sheets' length, the first sheet outermost or the last one (whichever puts the first page
// outside). The reader holds the closed booklet with its cover upright and turns the leaves over
// the spine; the model says which page each turn shows and which way up, where the spine lies
// against the cover, and how every side reads when it lies open in front of the reader.
//
// Nothing of the filter's own booklet order goes into it: it knows paper, not the filter.
#pragma once

#include <string>
#include <vector>

namespace vltest::folding {

// Where the top of a page points, in the frame named with it.
enum class Way { Up, Right, Down, Left };

// One half of a printed side: the page it shows (0 for none) and where its top points, in the
// side's own frame as printed and seen face on.
struct HalfPage {
    int page = 0;
    Way top = Way::Up;
};

// A printed side: the halves below and above the fold (the middle of the sheet's length).
struct PrintedSide {
    HalfPage lower;
    HalfPage upper;
};

// The edge the printer turns a sheet on between its front and back.
enum class TurnEdge { Long, Short };

// A page as the reader sees it: its number and where its top points, with the cover upright.
struct ReadPage {
    int page = 0;
    Way top = Way::Up;
};

// The two pages of a side in the reader's reading order (left before right, top before bottom)
// as the side lies open in front of the reader, cover upright.
struct ReadSide {
    int first = 0;
    int second = 0;
};

struct Reading {
    std::vector<ReadPage> pages;  // cover first, leaf by leaf, back cover last
    Way spine = Way::Left;        // where the spine lies against the upright cover
    std::vector<ReadSide> sides;  // every printed side, in print order
};

// Folds sides (front and back of sheet 1, then of sheet 2, ...) into a booklet and reads it.
Reading readFoldedBooklet(const std::vector<PrintedSide>& sides, TurnEdge edge);

// "Up", "Right", ... for messages.
std::string wayName(Way way);

}  // namespace vltest::folding
