// SPDX-License-Identifier: Apache-2.0
// How covers shape a booklet: how many blank slots it needs, and which document page stands in
// each slot of the finished booklet. Both are tables of small functions indexed by the back and
// the front cover kind, so that no code branches on the two kinds at once.
#pragma once

#include "filter/options/job_options.hpp"

namespace vlfilter {

// The blank slots a booklet of pageCount pages gets: the cell's value when above 0, otherwise
// enough to fill up to a multiple of four. Cover kinds outside 0 to 3 count as no cover, a
// negative page count as 0.
int iBookletBlankSlots(CoverKind backKind, CoverKind frontKind, int pageCount);
// The booklet's slot count: pageCount plus its blank slots, always a multiple of four.
int iBookletSlotCount(CoverKind backKind, CoverKind frontKind, int pageCount);
// The document page that slot shows (left in slot), as the table cell decides; false for a blank
// slot and for a slot outside 0 ... slotCount - 1. Kinds and counts are taken as above.
bool bBookletSlotShowsPage(CoverKind backKind, CoverKind frontKind, int& slot, int slotCount, int pageCount);

// Booklets are limited to this many document pages, so that slot counts stay within int.
inline constexpr int kMaxBookletPages = 0x7ffffff0;

}  // namespace vlfilter
