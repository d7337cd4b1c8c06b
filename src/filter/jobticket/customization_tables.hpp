// SPDX-License-Identifier: Apache-2.0
// The per-model customization tables loaded from FilterCustomize.plist: which job options become
// PJL header lines and which replace PPD feature code, with their text templates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vlfilter {

inline constexpr size_t kNameSlotSize = 1025;       // entry names, keywords, argument and type names
inline constexpr size_t kTextFieldSize = 1024;      // Value and Item texts
inline constexpr size_t kTemplateFieldSize = 2048;  // String templates

using NameSlot = std::array<char, kNameSlotSize>;

// One alternative of a syntax item chosen by the value of a second option.
struct ComplexItem {
    char szItem[kTextFieldSize] = {};
    char szValue[kTextFieldSize] = {};
    std::vector<NameSlot> pszArguments;  // the first 30 of the iArgumentCount names (no more are used)
    int32_t iArgumentCount = 0;
    std::unique_ptr<char[]> pszString;  // zero-terminated template, null when absent
};

// One element of an entry's "Syntax" array, in a doubly linked list in file order.
struct SyntaxItem {
    SyntaxItem* pstNext = nullptr;
    SyntaxItem* pstPrev = nullptr;
    int32_t iCount = 0;  // argument names, or complex items without "Argument"
    char szValue[kTextFieldSize] = {};
    std::vector<NameSlot> pszArguments;  // the first 30 argument names
    std::unique_ptr<char[]> pszString;
    std::vector<ComplexItem> pstComplex;
};

// One PJL or PS entry.
struct JobTicketEntry {
    int32_t iSerial = 0;
    char szName[kNameSlotSize] = {};
    char szPsDsc[kNameSlotSize] = {};
    int32_t iSyntaxCount = 0;
    SyntaxItem* pstSyntax = nullptr;  // first item; the items are owned by syntaxItems
    std::vector<std::unique_ptr<SyntaxItem>> syntaxItems;
};

// The loaded tables of one job.
struct OssFilterTables {
    int32_t iPsEntryCount = 0;
    std::vector<JobTicketEntry> pstPsEntries;
    int32_t iPjlEntryCount = 0;
    std::vector<JobTicketEntry> pstPjlEntries;
    int32_t iEncodeTypeCount = 0;
    std::vector<NameSlot> pszEncodeTypes;
    int32_t iDesTypeCount = 0;
    std::vector<NameSlot> pszDesTypes;
    int32_t iAesTypeCount = 0;
    std::vector<NameSlot> pszAesTypes;
    bool bPjlEmbedEnable = true;
};

// Loads the tables of a model folder key (for example "540"). 0 when "PDL_Compornents" was found;
// -1, with the tables untouched, when the file cannot be read or lacks it.
int ossFilterCreatePsPjlTables(OssFilterTables& tables, const char* folderKey);

// Frees everything the load made; the tables return to their initial state. Returns 0.
int ossFilterFreePsPjlTables(OssFilterTables& tables);

}  // namespace vlfilter
