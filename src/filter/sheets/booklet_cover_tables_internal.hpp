// SPDX-License-Identifier: Apache-2.0
// The booklet cover tables themselves: the cell functions and the two matrices they fill. Only
// booklet_cover_tables.cpp and its tests use them.
#pragma once

#include <array>

#include "filter/sheets/booklet_cover_tables.hpp"

namespace vlfilter {

// Cover kinds index the tables from 0 to 3; row 4 and column 4 are empty.
inline constexpr int kBookletCoverKinds = 5;

// Blank slots to add to a booklet of pageCount pages; 0 or less leaves it to the fill rule.
using AddWhiteCell = int (*)(int pageCount);
// True when booklet slot `slot` of slotCount shows a document page, left in slot; false when the
// slot stays blank. Slots are numbered in reading order of the finished booklet; with any cover
// slots 0, 1, slotCount - 2 and slotCount - 1 form the cover sheet. Defined for
// 0 <= slot < slotCount and pageCount >= 0.
using JudgementCell = bool (*)(int& slot, int slotCount, int pageCount);

template <typename Cell>
using CoverMatrix = std::array<std::array<Cell, kBookletCoverKinds>, kBookletCoverKinds>;

// Indexed [back cover kind][front cover kind].
extern const CoverMatrix<AddWhiteCell> iAddWriteMatrix;
extern const CoverMatrix<JudgementCell> bJudgementMatrix;

// The table cells, named after the front and the back cover kind.
namespace detail {
int iAddWhite_F_None_B_None(int pageCount);
int iAddWhite_F_Blank_B_None(int pageCount);
int iAddWhite_F_Single_B_None(int pageCount);
int iAddWhite_F_Double_B_None(int pageCount);
int iAddWhite_F_None_B_Blank(int pageCount);
int iAddWhite_F_Blank_B_Blank(int pageCount);
int iAddWhite_F_Single_B_Blank(int pageCount);
int iAddWhite_F_Double_B_Blank(int pageCount);
int iAddWhite_F_None_B_Single(int pageCount);
int iAddWhite_F_Blank_B_Single(int pageCount);
int iAddWhite_F_Single_B_Single(int pageCount);
int iAddWhite_F_Double_B_Single(int pageCount);
int iAddWhite_F_None_B_Double(int pageCount);
int iAddWhite_F_Blank_B_Double(int pageCount);
int iAddWhite_F_Single_B_Double(int pageCount);
int iAddWhite_F_Double_B_Double(int pageCount);

bool bJudgementDetailOfWriteToPage_F_None_B_None(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Blank_B_None(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Single_B_None(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Double_B_None(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_None_B_Blank(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Blank_B_Blank(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Single_B_Blank(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Double_B_Blank(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_None_B_Single(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Blank_B_Single(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Single_B_Single(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Double_B_Single(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_None_B_Double(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Blank_B_Double(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Single_B_Double(int& slot, int slotCount, int pageCount);
bool bJudgementDetailOfWriteToPage_F_Double_B_Double(int& slot, int slotCount, int pageCount);
}  // namespace detail

}  // namespace vlfilter
