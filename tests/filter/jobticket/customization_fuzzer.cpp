// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the input is a customization property list (XML or binary). It is loaded into
// tables, and every entry is expanded against options derived from the tables and the input:
// values of any bytes, given as they are or hex-coded. The property checked: whatever the
// values, every line the expansion of a well-formed template writes has balanced double quotes
// and no control character before its line end, so no value ends its PJL string or line or
// starts a PJL command of its own.
#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "filter/io/buffer_sizes.hpp"
#include "filter/jobticket/customization_loader.hpp"
#include "filter/jobticket/pjl_expansion.hpp"
#include "filter/jobticket/pjl_header.hpp"

namespace {

using namespace vlfilter;
using namespace vlfilter::detail;

constexpr int kMaxOptions = 256;

// Options built from the loaded tables: each entry and argument gets a value taken from its
// syntax items or from the input, and some get numbered parts instead of a plain value.
class OptionSet {
public:
    OptionSet(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    ~OptionSet() { cupsFreeOptions(count_, options_); }

    void add(const char* name, const std::string& value) {
        if (count_ >= kMaxOptions || name[0] == '\0') return;
        const uint8_t pick = next();
        if (pick % 7 == 0) {
            std::string part = std::string(name) + "#01";
            count_ = cupsAddOption(part.c_str(), value.substr(0, value.size() / 2).c_str(), count_, &options_);
            part.back() = '2';
            count_ = cupsAddOption(part.c_str(), value.substr(value.size() / 2).c_str(), count_, &options_);
        } else {
            count_ = cupsAddOption(name, value.c_str(), count_, &options_);
        }
    }

    // A value chosen from the item values, or a slice of the input made printable.
    std::string valueFor(const SyntaxItem* first, int count) {
        const uint8_t pick = next();
        const SyntaxItem* item = first;
        for (int i = 0; item != nullptr && i < pick % (count > 0 ? count : 1); ++i) item = item->pstNext;
        if (item != nullptr && pick % 3 != 0) return (pick & 8) ? "True" : item->szValue;
        // Any bytes but zero (which ends an option value), often the ones that could end a PJL
        // string or line; sometimes hex-coded, as the encode-type lists expect.
        static constexpr char kHostile[] = "\"\n\r\x1b\x7f\t@";
        std::string value;
        const size_t length = next() % 40;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t byte = next();
            value += (byte & 1) ? kHostile[byte % (sizeof kHostile - 1)] : static_cast<char>(1 + byte % 255);
        }
        if (pick % 5 == 1) value = hexOf(value);
        return value;
    }

    static std::string hexOf(const std::string& text) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        for (const char byte : text) {
            const auto c = static_cast<unsigned char>(byte);
            hex += kDigits[c >> 4];
            hex += kDigits[c & 0x0F];
        }
        return hex;
    }

    void addEntry(const JobTicketEntry& entry) {
        add(entry.szName, valueFor(entry.pstSyntax, entry.iSyntaxCount));
        int visited = 0;
        for (const SyntaxItem* item = entry.pstSyntax; item != nullptr && visited < entry.iSyntaxCount;
             item = item->pstNext, ++visited) {
            for (const NameSlot& arg : item->pszArguments) add(arg.data(), valueFor(nullptr, 0));
            for (const ComplexItem& c : item->pstComplex) {
                add(c.szItem, (next() & 1) ? c.szValue : "True");
                for (const NameSlot& arg : c.pszArguments) add(arg.data(), valueFor(nullptr, 0));
            }
        }
    }

    int count() const { return count_; }
    cups_option_t* options() const { return options_; }

private:
    uint8_t next() { return size_ == 0 ? 0 : data_[(pos_++ * 31 + 7) % size_]; }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// Whether a control character other than the line feed that ends a line is in text.
bool hasControl(std::string_view text) {
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    }
    return false;
}

// Whether every line of text has an even number of double quotes and no control character.
bool linesAreClean(std::string_view text) {
    size_t quotes = 0;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"') ++quotes;
        if (c == '\n') {
            if (quotes % 2 != 0) return false;
            quotes = 0;
        } else if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return quotes % 2 == 0;
}

// A template whose own text keeps the property: after conversion its lines are clean.
bool wellFormed(const char* tmpl) {
    if (tmpl == nullptr) return true;
    char converted[kTemplateFieldSize];
    vSwapArgument(tmpl, strnlen(tmpl, kTemplateFieldSize), converted, sizeof converted);
    return linesAreClean(converted) && !hasControl(converted);
}

// Whether every template of the entry is well formed.
bool entryWellFormed(const JobTicketEntry& entry) {
    int visited = 0;
    for (const SyntaxItem* item = entry.pstSyntax; item != nullptr && visited < entry.iSyntaxCount;
         item = item->pstNext, ++visited) {
        if (!wellFormed(item->pszString.get())) return false;
        for (const ComplexItem& c : item->pstComplex)
            if (!wellFormed(c.pszString.get())) return false;
    }
    return true;
}

// Expands one entry for the job's value and checks the property on what it wrote.
void expandAndCheck(const OssFilterTables& tables, const JobTicketEntry& entry, const OptionSet& options) {
    const char* value = cupsGetOption(entry.szName, options.count(), options.options());
    if (value == nullptr) return;
    OutputSink out = OutputSink::toMemory();
    iCreatePjlDetail(tables, entry.iSyntaxCount, value, entry.pstSyntax, options.count(), options.options(), out);
    // The written line is cut at its limit; the property holds for what a whole line holds.
    if (out.contents().size() >= kPjlLineBufferSize - 1 || !entryWellFormed(entry)) return;
    if (!linesAreClean(out.contents())) {
        std::fprintf(stderr, "value broke out of its PJL line: %s\n", out.contents().c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cf::ValueRef root = cf::propertyListCreateFromData(std::span(data, size));
    OssFilterTables tables;
    if (ossFilterCreatePsPjlTablesFromPlist(tables, root) != 0) return 0;

    OptionSet options(data, size);
    for (const JobTicketEntry& e : tables.pstPjlEntries) options.addEntry(e);
    for (const JobTicketEntry& e : tables.pstPsEntries) options.addEntry(e);
    options.add("PageNumberCount", "2");
    options.add("PageNumber_1", "1-3");
    options.add("PageNumber_2", "7");

    OutputSink out = OutputSink::toMemory();
    WritePJLHeader_TypeGeneral(nullptr, options.count(), options.options(), out, tables);
    for (const JobTicketEntry& e : tables.pstPjlEntries) expandAndCheck(tables, e, options);
    for (const JobTicketEntry& e : tables.pstPsEntries) expandAndCheck(tables, e, options);
    ArgumentValue value;
    bWrappedCupsGetOption(tables, "PageNumber", options.count(), options.options(), &value);
    ossFilterFreePsPjlTables(tables);
    return 0;
}
