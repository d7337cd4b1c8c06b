// SPDX-License-Identifier: Apache-2.0
#include "filter/jobticket/customization_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_util.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/jobticket/customization_loader.hpp"
#include "platform/paths/platform_paths.hpp"

namespace vlfilter {

using detail::BuiltInCategory;
using detail::kLoginNameOptionKey;
using detail::stDictEntries;

namespace {

constexpr std::string_view stGeneralEntries[] = {kLoginNameOptionKey, "JobNameType",
                                                 "com.apple.print.JobInfo.PMJobName"};
constexpr std::string_view stOutputEntries[] = {"VLCollate",        "Offset",    "OutputMethod",   "SendEMail",
                                                "VLAuthentication", "VLSection", "CertServerType", "CertServerNum"};
constexpr std::string_view stFinishingEntries[] = {"ImageShift", "Chapter", "DivideOutput", "EdgeMatching"};
constexpr std::string_view stPerPageEntries[] = {
    "PP-Enable_01", "PP-Enable_02", "PP-Enable_03", "PP-Enable_04", "PP-Enable_05", "PP-Enable_06",
    "PP-Enable_07", "PP-Enable_08", "PP-Enable_09", "PP-Enable_10", "PP-Enable_11", "PP-Enable_12",
    "PP-Enable_13", "PP-Enable_14", "PP-Enable_15", "PP-Enable_16", "PP-Enable_17", "PP-Enable_18",
    "PP-Enable_19", "PP-Enable_20", "PP-Enable_21", "PP-Enable_22", "PP-Enable_23", "PP-Enable_24",
    "PP-Enable_25", "PP-Enable_26", "PP-Enable_27", "PP-Enable_28", "PP-Enable_29", "PP-Enable_30"};
constexpr std::string_view stStampEntries[] = {
    "CopyProtectSet",       "DateTimeSet",         "DtstpColorOption",   "DtstpDateOption",        "DtstpPageOption",
    "DtstpPositionOption",  "DtstpTimeOption",     "JimonCharacter",     "JimonBackPatternOption", "JimonJobIDSet",
    "JimonDateTimeSet",     "JimonModeHideOption", "JimonNumberingSet",  "JimonPattern",           "JimonTextSet",
    "PageColorOption",      "PageNumberSet",       "PagePositionOption", "HeaderFooterSet",        "HFRecallOption",
    "HFPrintInHeaderSet",   "HFPrintInFooterSet",  "HFNumberingOption",  "HFPageOption",           "HFColorOption",
    "HeaderFooterStartNum", "HFNumberingOption_01"};

// Texts of names, values, items and keywords must fit 1024 bytes with their terminating zero;
// templates 2048.
constexpr size_t kTextLimit = 1024;
constexpr size_t kTemplateLimit = 2048;
// Only the first 30 argument names of a template are ever used.
constexpr size_t kMaxStoredArguments = 30;
// The tables of a real model take a few hundred kilobytes; a file that would need more than
// this is refused instead of exhausting memory (a small binary list can reference one large
// object many times).
constexpr size_t kLoadBudgetBytes = 32u * 1024 * 1024;

// One category to walk: its name and its entry names up to the first empty slot.
struct Category {
    std::string name;
    std::vector<std::string> entries;
};

// The UTF-8 text of a string value when it fits limit bytes with its zero; else empty. A text
// with a zero byte inside cannot name an option and counts as unfit.
std::string textOf(const cf::ValueRef& value, size_t limit) {
    const std::string* s = value ? value->asString() : nullptr;
    if (s == nullptr || s->size() + 1 > limit || s->find('\0') != std::string::npos) return {};
    return *s;
}

// Copies a string value into a zero-terminated field when it fits limit bytes; else leaves the
// field empty.
void copyText(const cf::ValueRef& value, char* field, size_t limit) {
    cf::stringGetCString(value, field, limit);
}

// Builds the tables from the parsed file, charging every allocation against the load budget.
class TableBuilder {
public:
    explicit TableBuilder(const cf::ValueRef& components) : components_(components) {}

    bool exhausted() const { return exhausted_; }

    // The categories to walk: from "Reserve" when it has a "PDEName" array, else built in.
    std::vector<Category> categories(const cf::ValueRef& root) {
        cf::ValueRef reserve = CFDictionaryGetValueWithType(root, "Reserve", kVLTypeDictionary);
        cf::ValueRef pdeNames = CFDictionaryGetValueWithType(reserve, "PDEName", kVLTypeArray);
        std::vector<Category> result;
        if (pdeNames == nullptr) {
            for (const BuiltInCategory& builtIn : stDictEntries) {
                Category& c = result.emplace_back();
                c.name = builtIn.cfName;
                c.entries.assign(builtIn.pszEntries.begin(), builtIn.pszEntries.end());
            }
            return result;
        }
        cf::ValueRef ticketNames = CFDictionaryGetValueWithType(reserve, "JobTicketName", kVLTypeDictionary);
        const size_t count = cf::getCount(pdeNames);
        for (size_t i = 0; i < count; ++i) {
            cf::ValueRef nameValue = cf::arrayGetValueAtIndex(pdeNames, i);
            const std::string* name = nameValue ? nameValue->asString() : nullptr;
            if (name == nullptr) break;
            cf::ValueRef list = CFDictionaryGetValueWithType(ticketNames, name->c_str(), kVLTypeArray);
            const size_t entryCount = cf::getCount(list);
            // A category without entry names ends the list.
            if (entryCount == 0 || name->find('\0') != std::string::npos) break;
            if (!charge((entryCount + 1) * kTextLimit)) break;
            Category& c = result.emplace_back();
            c.name = *name;
            for (size_t j = 0; j < entryCount; ++j) {
                std::string entry = textOf(cf::arrayGetValueAtIndex(list, j), kTextLimit);
                // The walk stops at the first empty slot.
                if (entry.empty()) break;
                c.entries.push_back(std::move(entry));
            }
        }
        return result;
    }

    // Stores every PJL and PS entry of the categories, in category order and slot order.
    void storeEntries(const std::vector<Category>& categories, OssFilterTables& out) {
        for (const Category& category : categories) {
            cf::ValueRef dict = CFDictionaryGetValueWithType(components_, category.name.c_str(), kVLTypeDictionary);
            if (dict == nullptr) continue;
            for (const std::string& name : category.entries) {
                cf::ValueRef entry = CFDictionaryGetValueWithType(dict, name.c_str(), kVLTypeDictionary);
                if (entry != nullptr && !storeEntry(name, entry, out)) return;
            }
        }
    }

    // Copies the strings of an array into a type-name table; nullopt when the key is absent.
    std::optional<std::vector<NameSlot>> typeNames(const cf::ValueRef& root, const char* key) {
        cf::ValueRef array = CFDictionaryGetValueWithType(root, key, kVLTypeArray);
        if (array == nullptr) return std::nullopt;
        std::vector<NameSlot> slots;
        const size_t count = cf::getCount(array);
        if (!charge(count * sizeof(NameSlot))) return std::nullopt;
        slots.resize(count);
        for (size_t i = 0; i < count; ++i) vStoreDetailFor4th(slots[i], array, i);
        return slots;
    }

private:
    // Counts bytes against the budget; false (and the load fails) once it is spent.
    bool charge(size_t bytes) {
        if (exhausted_ || bytes > kLoadBudgetBytes - used_) {
            exhausted_ = true;
            return false;
        }
        used_ += bytes;
        return true;
    }

    // Stores one entry into the PJL or the PS array; false when the budget is spent.
    bool storeEntry(const std::string& name, const cf::ValueRef& entry, OssFilterTables& out) {
        cf::ValueRef type = CFDictionaryGetValueWithType(entry, "PDL_Type", kVLTypeString);
        const std::string* typeText = type ? type->asString() : nullptr;
        if (typeText == nullptr) return true;
        const bool isPs = *typeText == "PS";
        if (!isPs && *typeText != "PJL") return true;
        if (!charge(sizeof(JobTicketEntry))) return false;
        JobTicketEntry& record = isPs ? out.pstPsEntries.emplace_back() : out.pstPjlEntries.emplace_back();
        std::memcpy(record.szName, name.data(), name.size());
        cf::ValueRef syntax = CFDictionaryGetValueWithType(entry, "Syntax", kVLTypeArray);
        if (syntax != nullptr && !storeDetailFor3rd(record, syntax)) return false;
        cf::ValueRef serial = CFDictionaryGetValueWithType(entry, "Serial", kVLTypeNumber);
        record.iSerial = cf::numberGetInt32(serial).value_or(0);
        if (isPs) copyText(CFDictionaryGetValueWithType(entry, "PS_DSC", kVLTypeString), record.szPsDsc, kTextLimit);
        return true;
    }

    // Builds the entry's doubly linked syntax items, one per element of "Syntax".
    bool storeDetailFor3rd(JobTicketEntry& record, const cf::ValueRef& syntax) {
        const size_t count = cf::getCount(syntax);
        if (!charge(count * sizeof(SyntaxItem))) return false;
        record.iSyntaxCount = static_cast<int32_t>(count);
        record.syntaxItems.reserve(count);
        SyntaxItem* previous = nullptr;
        for (size_t i = 0; i < count; ++i) {
            auto item = std::make_unique<SyntaxItem>();
            item->pstPrev = previous;
            if (previous != nullptr) previous->pstNext = item.get();
            previous = item.get();
            if (!fillSyntaxItem(*item, cf::arrayGetValueAtIndex(syntax, i))) return false;
            record.syntaxItems.push_back(std::move(item));
        }
        record.pstSyntax = record.syntaxItems.empty() ? nullptr : record.syntaxItems.front().get();
        return true;
    }

    // Fills one syntax item: a template item when "Argument" is present, else complex items.
    bool fillSyntaxItem(SyntaxItem& item, const cf::ValueRef& dict) {
        copyText(CFDictionaryGetValueWithType(dict, "Value", kVLTypeString), item.szValue, kTextLimit);
        cf::ValueRef arguments = CFDictionaryGetValueWithType(dict, "Argument", kVLTypeArray);
        if (arguments != nullptr) {
            return fillTemplate(dict, arguments, item.pszString, item.pszArguments, item.iCount);
        }
        cf::ValueRef complex = CFDictionaryGetValueWithType(dict, "Complex", kVLTypeArray);
        if (complex == nullptr) return true;
        const size_t count = cf::getCount(complex);
        if (!charge(count * sizeof(ComplexItem))) return false;
        item.iCount = static_cast<int32_t>(count);
        item.pstComplex.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (!storeDetailFor5th(item.pstComplex[i], complex, i)) return false;
        }
        return true;
    }

    // Fills one complex item from element index of a "Complex" array.
    bool storeDetailFor5th(ComplexItem& item, const cf::ValueRef& complex, size_t index) {
        cf::ValueRef dict = cf::arrayGetValueAtIndex(complex, index);
        copyText(CFDictionaryGetValueWithType(dict, "Item", kVLTypeString), item.szItem, kTextLimit);
        copyText(CFDictionaryGetValueWithType(dict, "Value", kVLTypeString), item.szValue, kTextLimit);
        cf::ValueRef arguments = CFDictionaryGetValueWithType(dict, "Argument", kVLTypeArray);
        if (arguments == nullptr) return true;
        return fillTemplate(dict, arguments, item.pszString, item.pszArguments, item.iArgumentCount);
    }

    // The template and the argument names of an item whose "Argument" is present. The count
    // is that of the file; names past the 30th, which no expansion uses, are not kept.
    bool fillTemplate(const cf::ValueRef& dict, const cf::ValueRef& arguments, std::unique_ptr<char[]>& text,
                      std::vector<NameSlot>& slots, int32_t& count) {
        cf::ValueRef string = CFDictionaryGetValueWithType(dict, "String", kVLTypeString);
        if (string != nullptr) {
            if (!charge(kTemplateLimit)) return false;
            text = std::make_unique<char[]>(kTemplateLimit);
            copyText(string, text.get(), kTemplateLimit);
        }
        const size_t total = cf::getCount(arguments);
        const size_t kept = std::min(total, kMaxStoredArguments);
        if (!charge(kept * sizeof(NameSlot))) return false;
        count = static_cast<int32_t>(std::min<size_t>(total, INT32_MAX));
        slots.resize(kept);
        for (size_t i = 0; i < kept; ++i) vStoreDetailFor4th(slots[i], arguments, i);
        return true;
    }

    // Copies string index of an array into a slot; an unfit or non-string element leaves it empty.
    static void vStoreDetailFor4th(NameSlot& slot, const cf::ValueRef& array, size_t index) {
        copyText(cf::arrayGetValueAtIndex(array, index), slot.data(), kTextLimit);
    }

    cf::ValueRef components_;
    size_t used_ = 0;
    bool exhausted_ = false;
};

// Replaces a type-name table when its key was present.
void storeTypeNames(std::optional<std::vector<NameSlot>>& loaded, int32_t& count, std::vector<NameSlot>& slots) {
    if (!loaded) return;
    count = static_cast<int32_t>(loaded->size());
    slots = std::move(*loaded);
}

}  // namespace

namespace detail {

const std::array<BuiltInCategory, 8> stDictEntries = {{
    {"GENERAL", stGeneralEntries},
    {"Output", stOutputEntries},
    {"Finishing", stFinishingEntries},
    {"Tray", {}},
    {"Cover", {}},
    {"PerPage", stPerPageEntries},
    {"Image", {}},
    {"Stamp", stStampEntries},
}};

// The whole file is parsed once; every top-level key is taken from that one parse.
int ossFilterCreatePsPjlTablesFromPlist(OssFilterTables& tables, const cf::ValueRef& root) {
    cf::ValueRef components = CFDictionaryGetValueWithType(root, "PDL_Compornents", kVLTypeDictionary);
    if (components == nullptr) return -1;

    TableBuilder builder(components);
    OssFilterTables loaded;
    builder.storeEntries(builder.categories(root), loaded);
    auto encodeTypes = builder.typeNames(root, "JobTicketEncodeType");
    auto desTypes = builder.typeNames(root, "JobTicketDesType");
    auto aesTypes = builder.typeNames(root, "JobTicketAesType");
    if (builder.exhausted()) {
        vDebugMessage("EntryPList: customization file is too large\n");
        return -1;
    }

    tables.pstPsEntries = std::move(loaded.pstPsEntries);
    tables.iPsEntryCount = static_cast<int32_t>(tables.pstPsEntries.size());
    tables.pstPjlEntries = std::move(loaded.pstPjlEntries);
    tables.iPjlEntryCount = static_cast<int32_t>(tables.pstPjlEntries.size());
    storeTypeNames(encodeTypes, tables.iEncodeTypeCount, tables.pszEncodeTypes);
    storeTypeNames(desTypes, tables.iDesTypeCount, tables.pszDesTypes);
    storeTypeNames(aesTypes, tables.iAesTypeCount, tables.pszAesTypes);
    cf::ValueRef embed = CFDictionaryGetValueWithType(root, "PJLEmbedEnable", kVLTypeBoolean);
    if (embed != nullptr) tables.bPjlEmbedEnable = *embed->asBoolean();
    return 0;
}

}  // namespace detail

int ossFilterCreatePsPjlTables(OssFilterTables& tables, const char* folderKey) {
    if (folderKey == nullptr) return -1;
    for (const char* p = folderKey; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) > 0x7F) return -1;
    }
    const std::string path = vlpaths::customizationFilePath(folderKey);
    return detail::ossFilterCreatePsPjlTablesFromPlist(tables, CreateDictionaryFromPath(path.c_str()));
}

int ossFilterFreePsPjlTables(OssFilterTables& tables) {
    tables = OssFilterTables{};
    return 0;
}

}  // namespace vlfilter
