// SPDX-License-Identifier: Apache-2.0
#include "folded_booklet.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace vltest::folding {

namespace {

// way turned counter-clockwise by quarter turns.
Way turned(Way way, int quarters) {
    // Up, Left, Down, Right follow each other counter-clockwise.
    static constexpr Way kCounterClockwise[] = {Way::Up, Way::Left, Way::Down, Way::Right};
    int at = 0;
    while (kCounterClockwise[at] != way) ++at;
    return kCounterClockwise[(at + ((quarters % 4) + 4) % 4) % 4];
}

// The side seen after the sheet is turned over its spine (the fold, across the side's frame):
// printed on a sheet turned on its short edge it stands as printed; turned on its long edge it
// stands upside down, its halves swapped.
PrintedSide overTheSpine(const PrintedSide& side, TurnEdge edge) {
    if (edge == TurnEdge::Short) return side;
    return {{side.upper.page, turned(side.upper.top, 2)}, {side.lower.page, turned(side.lower.top, 2)}};
}

const HalfPage& half(const PrintedSide& side, bool upper) {
    return upper ? side.upper : side.lower;
}

int lowestPage(const PrintedSide& side) {
    const int a = side.lower.page > 0 ? side.lower.page : INT_MAX;
    const int b = side.upper.page > 0 ? side.upper.page : INT_MAX;
    return std::min(a, b);
}

}  // namespace

Reading readFoldedBooklet(const std::vector<PrintedSide>& sides, TurnEdge edge) {
    Reading reading;
    const size_t sheets = sides.size() / 2;
    if (sheets == 0) return reading;
    // Face down in print order, every sheet's front faces the same way: folded with the first
    // sheet outermost the fronts are outside, with the last one the backs are. The reader folds
    // the stack the way that puts the first page outside.
    const bool backsOutside = lowestPage(sides[2 * sheets - 1]) < lowestPage(sides[0]);
    std::vector<PrintedSide> outside, inside;  // per sheet from the outermost; inside as turned over
    for (size_t k = 0; k < sheets; ++k) {
        const size_t sheet = backsOutside ? sheets - 1 - k : k;
        const PrintedSide& front = sides[2 * sheet];
        const PrintedSide& back = sides[2 * sheet + 1];
        outside.push_back(backsOutside ? back : front);
        inside.push_back(overTheSpine(backsOutside ? front : back, edge));
    }
    // The cover is the outer side's half with the first page; the reader turns the booklet so that
    // it stands upright. The spine is the fold: below the cover when the cover is the upper half.
    const bool coverUpper =
        outside[0].upper.page > 0 && (outside[0].lower.page == 0 || outside[0].upper.page < outside[0].lower.page);
    int quarters = 0;
    while (turned(half(outside[0], coverUpper).top, quarters) != Way::Up) ++quarters;
    reading.spine = turned(coverUpper ? Way::Down : Way::Up, quarters);

    // Turned over the spine, a half of the sheet lies on the other side of the fold: the leaf of
    // the cover is the cover's half outside and the other half inside.
    const auto read = [&](const HalfPage& h) { reading.pages.push_back({h.page, turned(h.top, quarters)}); };
    for (size_t k = 0; k < sheets; ++k) {
        read(half(outside[k], coverUpper));
        read(half(inside[k], !coverUpper));
    }
    for (size_t k = sheets; k-- > 0;) {
        read(half(inside[k], coverUpper));
        read(half(outside[k], !coverUpper));
    }

    // Each side open in front of the reader, cover upright: the upper half lies where Up turns to.
    const Way upperLies = turned(Way::Up, quarters);
    const bool upperFirst = upperLies == Way::Up || upperLies == Way::Left;
    for (size_t s = 0; s < sides.size(); ++s) {
        const size_t sheet = s / 2;
        const bool isOutside = (s % 2 == 1) == backsOutside;
        const size_t k = backsOutside ? sheets - 1 - sheet : sheet;
        const PrintedSide& seen = isOutside ? outside[k] : inside[k];
        reading.sides.push_back(upperFirst ? ReadSide{seen.upper.page, seen.lower.page}
                                           : ReadSide{seen.lower.page, seen.upper.page});
    }
    return reading;
}

std::string wayName(Way way) {
    switch (way) {
        case Way::Up:
            return "up";
        case Way::Right:
            return "right";
        case Way::Down:
            return "down";
        case Way::Left:
            return "left";
    }
    return "?";
}

}  // namespace vltest::folding
