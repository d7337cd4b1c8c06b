// SPDX-License-Identifier: Apache-2.0
#include "filter/sheets/booklet_cover_tables.hpp"

#include <cstddef>

#include "filter/sheets/booklet_cover_tables_internal.hpp"

namespace vlfilter {

namespace {

// pageCount mod 4 in 0 ... 3.
int remainder4(int pageCount) {
    const int r = pageCount % 4;
    return r < 0 ? r + 4 : r;
}

// The blank slots of a cell, by page count mod 4.
int byRemainder(int pageCount, const std::array<int, 4>& blanks) {
    return blanks[static_cast<size_t>(remainder4(pageCount))];
}

// With a cover, one outer sheet (four slots) is the cover sheet and the remaining document pages
// fill whole inner sheets; the values below are the blank slots that this leaves.
constexpr std::array<int, 4> kBlankCoversOnly{4, 7, 6, 5};       // no page on the cover sheet
constexpr std::array<int, 4> kOneCoverPage{4, 3, 6, 5};          // one page on the cover sheet
constexpr std::array<int, 4> kTwoCoverPages{4, 3, 2, 5};         // two pages on the cover sheet
constexpr std::array<int, 4> kSingleBothCoverPages{4, 0, 0, 5};  // two pages; 0 lets the fill rule decide
constexpr std::array<int, 4> kThreeCoverPages{4, 3, 2, 1};       // three pages on the cover sheet

// Shows document page `page` in slot when it exists.
bool show(int& slot, int page, int pageCount) {
    if (page < 0 || page >= pageCount) return false;
    slot = page;
    return true;
}

// True for the two slots of the cover sheet's back half.
bool isBackCoverSlot(int c, int slotCount) {
    return c == slotCount - 1 || c == slotCount - 2;
}

}  // namespace

namespace detail {

int iAddWhite_F_None_B_None(int) {
    return 0;
}
int iAddWhite_F_Blank_B_None(int pageCount) {
    return byRemainder(pageCount, kBlankCoversOnly);
}
int iAddWhite_F_Single_B_None(int pageCount) {
    return byRemainder(pageCount, kOneCoverPage);
}
int iAddWhite_F_Double_B_None(int pageCount) {
    return byRemainder(pageCount, kTwoCoverPages);
}
int iAddWhite_F_None_B_Blank(int pageCount) {
    return byRemainder(pageCount, kBlankCoversOnly);
}
int iAddWhite_F_Blank_B_Blank(int pageCount) {
    return byRemainder(pageCount, kBlankCoversOnly);
}
int iAddWhite_F_Single_B_Blank(int pageCount) {
    return byRemainder(pageCount, kOneCoverPage);
}
int iAddWhite_F_Double_B_Blank(int pageCount) {
    return byRemainder(pageCount, kTwoCoverPages);
}
int iAddWhite_F_None_B_Single(int pageCount) {
    return byRemainder(pageCount, kOneCoverPage);
}
int iAddWhite_F_Blank_B_Single(int pageCount) {
    return byRemainder(pageCount, kOneCoverPage);
}
int iAddWhite_F_Single_B_Single(int pageCount) {
    return byRemainder(pageCount, kSingleBothCoverPages);
}
int iAddWhite_F_Double_B_Single(int pageCount) {
    return byRemainder(pageCount, kThreeCoverPages);
}
int iAddWhite_F_None_B_Double(int pageCount) {
    return byRemainder(pageCount, kTwoCoverPages);
}
int iAddWhite_F_Blank_B_Double(int pageCount) {
    return byRemainder(pageCount, kTwoCoverPages);
}
int iAddWhite_F_Single_B_Double(int pageCount) {
    return byRemainder(pageCount, kThreeCoverPages);
}
int iAddWhite_F_Double_B_Double(int) {
    return 0;
}

// No cover: slot c shows page c.
bool bJudgementDetailOfWriteToPage_F_None_B_None(int& slot, int, int pageCount) {
    return show(slot, slot, pageCount);
}

// Blank covers only: the cover sheet stays blank, the pages start on the inside.
namespace {
bool blankCoverSheet(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c <= 1 || isBackCoverSlot(c, slotCount)) return false;
    return c - 2 < pageCount && show(slot, c - 2, pageCount);
}

// Printed single front cover, no printed back cover: page 0 outside, the inside front blank.
bool singleFront(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c == 0) return show(slot, 0, pageCount);
    if (c == 1 || isBackCoverSlot(c, slotCount)) return false;
    return c <= pageCount && show(slot, c - 1, pageCount);
}

// Printed double front cover, no printed back cover: pages 0 and 1 on the front half.
bool doubleFront(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c <= 1) return show(slot, c, pageCount);
    if (isBackCoverSlot(c, slotCount)) return false;
    return c < pageCount && show(slot, c, pageCount);
}

// Printed single back cover, no printed front cover: the last page outside the back.
bool singleBack(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c <= 1) return false;
    if (c == slotCount - 1) return show(slot, pageCount - 1, pageCount);
    if (c == slotCount - 2) return false;
    return c - 2 < pageCount - 1 && show(slot, c - 2, pageCount);
}

// Printed double back cover, no printed front cover: the last two pages on the back half.
bool doubleBack(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c <= 1) return false;
    if (c == slotCount - 1) return show(slot, pageCount - 1, pageCount);
    if (c == slotCount - 2) return show(slot, pageCount - 2, pageCount);
    return c < pageCount && show(slot, c - 2, pageCount);
}
}  // namespace

bool bJudgementDetailOfWriteToPage_F_Blank_B_None(int& slot, int slotCount, int pageCount) {
    return blankCoverSheet(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_None_B_Blank(int& slot, int slotCount, int pageCount) {
    return blankCoverSheet(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Blank_B_Blank(int& slot, int slotCount, int pageCount) {
    return blankCoverSheet(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Single_B_None(int& slot, int slotCount, int pageCount) {
    return singleFront(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Single_B_Blank(int& slot, int slotCount, int pageCount) {
    return singleFront(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Double_B_None(int& slot, int slotCount, int pageCount) {
    return doubleFront(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Double_B_Blank(int& slot, int slotCount, int pageCount) {
    return doubleFront(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_None_B_Single(int& slot, int slotCount, int pageCount) {
    return singleBack(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Blank_B_Single(int& slot, int slotCount, int pageCount) {
    return singleBack(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_None_B_Double(int& slot, int slotCount, int pageCount) {
    return doubleBack(slot, slotCount, pageCount);
}
bool bJudgementDetailOfWriteToPage_F_Blank_B_Double(int& slot, int slotCount, int pageCount) {
    return doubleBack(slot, slotCount, pageCount);
}

// Printed single covers front and back: page 0 outside the front, the last page outside the back.
bool bJudgementDetailOfWriteToPage_F_Single_B_Single(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c == 0) return show(slot, 0, pageCount);
    if (c == 1) return false;
    if (c == slotCount - 1) return show(slot, pageCount - 1, pageCount);
    if (c == slotCount - 2) return false;
    return c < pageCount && show(slot, c - 1, pageCount);
}

// Printed double front, single back: pages 0 and 1 on the front half, the last page outside.
bool bJudgementDetailOfWriteToPage_F_Double_B_Single(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c <= 1) return show(slot, c, pageCount);
    if (c == slotCount - 1) return show(slot, pageCount - 1, pageCount);
    if (c == slotCount - 2) return false;
    return c < pageCount - 1 && show(slot, c, pageCount);
}

// Printed single front, double back: page 0 outside the front, the last two on the back half.
bool bJudgementDetailOfWriteToPage_F_Single_B_Double(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c == 0) return show(slot, 0, pageCount);
    if (c == 1) return false;
    if (c == slotCount - 1) return show(slot, pageCount - 1, pageCount);
    if (c == slotCount - 2) return show(slot, pageCount - 2, pageCount);
    return c <= pageCount - 2 && show(slot, c - 1, pageCount);
}

// Printed double covers front and back: the first two and the last two pages on the cover sheet.
bool bJudgementDetailOfWriteToPage_F_Double_B_Double(int& slot, int slotCount, int pageCount) {
    const int c = slot;
    if (c == slotCount - 1) return show(slot, pageCount - 1, pageCount);
    if (c == slotCount - 2) return show(slot, pageCount - 2, pageCount);
    return c < pageCount - 2 && show(slot, c, pageCount);
}

}  // namespace detail

using namespace detail;

// Rows: back cover kind none, blank, single, double; columns: front cover kind in the same order.
constexpr CoverMatrix<AddWhiteCell> iAddWriteMatrix{{
    {{iAddWhite_F_None_B_None, iAddWhite_F_Blank_B_None, iAddWhite_F_Single_B_None, iAddWhite_F_Double_B_None,
      nullptr}},
    {{iAddWhite_F_None_B_Blank, iAddWhite_F_Blank_B_Blank, iAddWhite_F_Single_B_Blank, iAddWhite_F_Double_B_Blank,
      nullptr}},
    {{iAddWhite_F_None_B_Single, iAddWhite_F_Blank_B_Single, iAddWhite_F_Single_B_Single, iAddWhite_F_Double_B_Single,
      nullptr}},
    {{iAddWhite_F_None_B_Double, iAddWhite_F_Blank_B_Double, iAddWhite_F_Single_B_Double, iAddWhite_F_Double_B_Double,
      nullptr}},
    {{nullptr, nullptr, nullptr, nullptr, nullptr}},
}};

constexpr CoverMatrix<JudgementCell> bJudgementMatrix{{
    {{bJudgementDetailOfWriteToPage_F_None_B_None, bJudgementDetailOfWriteToPage_F_Blank_B_None,
      bJudgementDetailOfWriteToPage_F_Single_B_None, bJudgementDetailOfWriteToPage_F_Double_B_None, nullptr}},
    {{bJudgementDetailOfWriteToPage_F_None_B_Blank, bJudgementDetailOfWriteToPage_F_Blank_B_Blank,
      bJudgementDetailOfWriteToPage_F_Single_B_Blank, bJudgementDetailOfWriteToPage_F_Double_B_Blank, nullptr}},
    {{bJudgementDetailOfWriteToPage_F_None_B_Single, bJudgementDetailOfWriteToPage_F_Blank_B_Single,
      bJudgementDetailOfWriteToPage_F_Single_B_Single, bJudgementDetailOfWriteToPage_F_Double_B_Single, nullptr}},
    {{bJudgementDetailOfWriteToPage_F_None_B_Double, bJudgementDetailOfWriteToPage_F_Blank_B_Double,
      bJudgementDetailOfWriteToPage_F_Single_B_Double, bJudgementDetailOfWriteToPage_F_Double_B_Double, nullptr}},
    {{nullptr, nullptr, nullptr, nullptr, nullptr}},
}};

namespace {

// A cover kind as a table index; kinds that are none of 0 to 3 count as no cover.
size_t coverIndex(CoverKind kind) {
    const int k = static_cast<int>(kind);
    return k >= 0 && k <= 3 ? static_cast<size_t>(k) : 0;
}

int clampPages(int pageCount) {
    if (pageCount < 0) return 0;
    return pageCount > kMaxBookletPages ? kMaxBookletPages : pageCount;
}

}  // namespace

int iBookletBlankSlots(CoverKind backKind, CoverKind frontKind, int pageCount) {
    const int pages = clampPages(pageCount);
    const int cell = iAddWriteMatrix[coverIndex(backKind)][coverIndex(frontKind)](pages);
    return cell > 0 ? cell : (4 - pages % 4) % 4;
}

int iBookletSlotCount(CoverKind backKind, CoverKind frontKind, int pageCount) {
    return clampPages(pageCount) + iBookletBlankSlots(backKind, frontKind, pageCount);
}

bool bBookletSlotShowsPage(CoverKind backKind, CoverKind frontKind, int& slot, int slotCount, int pageCount) {
    if (slot < 0 || slot >= slotCount) return false;
    return bJudgementMatrix[coverIndex(backKind)][coverIndex(frontKind)](slot, slotCount, clampPages(pageCount));
}

}  // namespace vlfilter
