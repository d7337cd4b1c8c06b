// Fuzz target: the input is a customization property list (XML or binary). It is loaded into
// tables, and every entry is expanded against options derived from the tables and the input.
#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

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
        std::string value;
        const size_t length = next() % 40;
        for (size_t i = 0; i < length; ++i) value += static_cast<char>(0x20 + next() % 0x5F);
        return value;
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
    for (const JobTicketEntry& e : tables.pstPsEntries) {
        const char* value = cupsGetOption(e.szName, options.count(), options.options());
        if (value != nullptr) {
            iCreatePjlDetail(tables, e.iSyntaxCount, value, e.pstSyntax, options.count(), options.options(), out);
        }
    }
    ArgumentValue value;
    bWrappedCupsGetOption(tables, "PageNumber", options.count(), options.options(), &value);
    ossFilterFreePsPjlTables(tables);
    return 0;
}
