// SPDX-License-Identifier: Apache-2.0
#include "filter/jobticket/pjl_header.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/common_util.hpp"
#include "filter/io/buffer_sizes.hpp"
#include "filter/jobticket/customization_loader.hpp"
#include "filter/jobticket/pjl_expansion.hpp"
#include "platform/cf/cf_value.hpp"

namespace vlfilter {

using detail::ArgumentValue;
using detail::bWrappedCupsGetOption;
using detail::iCreateComplexPjlGeneral;
using detail::iCreatePjlGeneral;
using detail::kArgumentValueSize;
using detail::kJoinedPartsLimit;
using detail::kLoginNameOptionKey;
using detail::kMaxTemplateArguments;
using detail::kPageNumberListLimit;
using detail::vHex2Ascii;
using detail::vSwapArgument;

namespace {

constexpr char kJobNameOption[] = "com.apple.print.JobInfo.PMJobName";
constexpr char kJobOwnerOption[] = "com.apple.print.JobInfo.PMJobOwner";
constexpr int kLastSerial = 999;
constexpr size_t kValueLimit = kArgumentValueSize - 1;  // abValue keeps a terminating zero
constexpr size_t kNormalizedJobNameLimit = 1024;        // the NFC form must fit with its zero

// A text being built in a fixed buffer; what does not fit is cut off.
class BoundedText {
public:
    BoundedText(char* buffer, size_t size) : buffer_(buffer), limit_(size - 1) { buffer_[0] = '\0'; }

    void append(const void* data, size_t length) {
        const size_t n = std::min(length, limit_ - length_);
        std::memcpy(buffer_ + length_, data, n);
        length_ += n;
        buffer_[length_] = '\0';
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    bool full() const { return length_ == limit_; }
    size_t length() const { return length_; }

private:
    char* buffer_;
    size_t limit_;
    size_t length_ = 0;
};

// Whether name is one of the count first slots of a type-name table.
bool listed(std::span<const NameSlot> slots, int32_t count, const char* name) {
    if (name == nullptr) return false;
    const size_t n = std::min(slots.size(), static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(slots[i].data(), name) == 0) return true;
    }
    return false;
}

// Joins the non-empty options "name#01", "name#02", ... into joined; false when there are none.
bool joinNumberedParts(const char* name, int numOptions, cups_option_t* options, BoundedText& joined) {
    char partName[kNameSlotSize + 16];
    if (std::strlen(name) + 16 > sizeof(partName)) return false;
    for (int part = 1; !joined.full(); ++part) {
        std::snprintf(partName, sizeof(partName), "%s#%02d", name, part);
        const char* value = cupsGetOption(partName, numOptions, options);
        if (value == nullptr || *value == '\0') break;
        joined.append(value);
    }
    return joined.length() > 0;
}

// The values of "PageNumber_1" to "PageNumber_N" joined with ",", N being "PageNumberCount" read
// as a 16-bit signed number; false when N is below 1 or any of them is absent.
bool joinPageNumbers(int numOptions, cups_option_t* options, BoundedText& list) {
    const char* countText = cupsGetOption("PageNumberCount", numOptions, options);
    if (countText == nullptr) return false;
    const auto count = static_cast<int16_t>(str2num(countText));
    char partName[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(partName, sizeof(partName), "PageNumber_%d", i);
        const char* value = cupsGetOption(partName, numOptions, options);
        if (value == nullptr) return false;
        if (i > 1) list.append(",");
        list.append(value);
    }
    return count >= 1;
}

// Fills the record with a hex-coded value in the form its kind asks for.
void decodeValue(ArgumentValue* value, const char* hex, int kind) {
    const size_t hexLength = std::strlen(hex);
    // Enough digits for a full record; an odd length decodes to nothing (all zero bytes).
    unsigned char decoded[kValueLimit + 1] = {};
    if (hexLength % 2 == 0) VLCStringDecode(hex, decoded, std::min(hexLength, 2 * kValueLimit));
    switch (kind) {
        case 1:
            value->iLength = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(decoded), kValueLimit));
            std::memcpy(value->abValue, decoded, static_cast<size_t>(value->iLength));
            break;
        case 2:
            value->iLength = static_cast<int32_t>(std::min(hexLength / 2, kValueLimit));
            std::memcpy(value->abValue, decoded, static_cast<size_t>(value->iLength));
            break;
        default: {
            const size_t length = std::min(hexLength, kValueLimit);
            vHex2Ascii(value, decoded, (length + 1) / 2);
            value->iLength = static_cast<int32_t>(length);
            value->abValue[length] = '\0';
            break;
        }
    }
}

// A value stays a value, as given or decoded: it can neither close the quoted string a template
// puts it in nor end its line, so it cannot start a PJL command (or leave the PJL job) of its
// own. Double quotes become apostrophes; control characters (line feed, carriage return,
// escape, zero, delete, ...) become spaces.
void vKeepValueInItsLine(ArgumentValue* value) {
    for (int32_t i = 0; i < value->iLength; ++i) {
        unsigned char& c = value->abValue[i];
        if (c == '"')
            c = '\'';
        else if (c < 0x20 || c == 0x7F)
            c = ' ';
    }
}

// The text an option value is compared as: values beginning "True" or "False" in lower case.
const char* comparedForm(const char* value) {
    if (std::strncmp(value, "True", 4) == 0) return "true";
    if (std::strncmp(value, "False", 5) == 0) return "false";
    return value;
}

// Whether an option value selects an item of the given Value: same length, and the same bytes
// once "True"/"False" are compared in lower case.
bool valueMatches(const char* value, const char* itemValue) {
    const size_t itemLength = strnlen(itemValue, kTextFieldSize);
    return std::strlen(value) == itemLength && std::strncmp(comparedForm(value), itemValue, itemLength + 1) == 0;
}

// Expands a template with the values of its argument names (the first 30) and writes the line.
// A template that takes no arguments is not a format: "%%" gives "%" and nothing else changes.
int expandTemplate(const OssFilterTables& tables, const char* tmpl, std::span<const NameSlot> names, int count,
                   bool loginFallback, int numOptions, cups_option_t* options, OutputSink& out) {
    const size_t k =
        std::min({static_cast<size_t>(std::max(count, 0)), static_cast<size_t>(kMaxTemplateArguments), names.size()});
    ArgumentValue values[kMaxTemplateArguments];
    for (size_t i = 0; i < k; ++i) {
        const char* name = names[i].data();
        if (bWrappedCupsGetOption(tables, name, numOptions, options, &values[i])) continue;
        if (!loginFallback || std::strcmp(name, kLoginNameOptionKey) != 0 ||
            !bWrappedCupsGetOption(tables, kJobOwnerOption, numOptions, options, &values[i])) {
            return -1;
        }
    }
    if (tmpl == nullptr || *tmpl == '\0') return -1;

    char converted[kTemplateFieldSize];
    vSwapArgument(tmpl, strnlen(tmpl, kTemplateFieldSize), converted, sizeof(converted));
    const std::string_view conv(converted);
    char lineBuffer[kPjlLineBufferSize];
    BoundedText line(lineBuffer, sizeof(lineBuffer));

    if (k == 0) {
        for (size_t i = 0; i < conv.size(); ++i) {
            if (conv[i] == '%' && i + 1 < conv.size() && conv[i + 1] == '%') ++i;
            line.append(&conv[i], 1);
        }
    } else {
        size_t pos = 0;
        for (size_t i = 0; i < k; ++i) {
            size_t at = conv.find("%s", pos);
            while (at != std::string_view::npos && at > 0 && conv[at - 1] == '\\') at = conv.find("%s", at + 1);
            if (at == std::string_view::npos) return -1;
            line.append(conv.substr(pos, at - pos));
            line.append(values[i].abValue, static_cast<size_t>(values[i].iLength));
            pos = at + 2;
        }
        line.append(conv.substr(pos));
    }
    // A raw-byte value may hold zero bytes: the line is written with its real length, in one piece.
    out.write(lineBuffer, 1, line.length());
    return 0;
}

}  // namespace

namespace detail {

bool bEncodeType(const OssFilterTables& tables, const char* name) {
    return listed(tables.pszEncodeTypes, tables.iEncodeTypeCount, name);
}

bool bEncodeDesType(const OssFilterTables& tables, const char* name) {
    return listed(tables.pszDesTypes, tables.iDesTypeCount, name);
}

bool bEncodeAesType(const OssFilterTables& tables, const char* name) {
    return listed(tables.pszAesTypes, tables.iAesTypeCount, name);
}

void vHex2Ascii(ArgumentValue* value, const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    size_t pos = 0;
    for (size_t i = 0; i < count && pos < kValueLimit; ++i) {
        value->abValue[pos++] = static_cast<unsigned char>(kDigits[bytes[i] >> 4]);
        if (pos < kValueLimit) value->abValue[pos++] = static_cast<unsigned char>(kDigits[bytes[i] & 0x0F]);
    }
    value->abValue[pos] = '\0';
}

// Looks the value up as a whole, then as numbered parts, then (for "PageNumber") as the list of
// page numbers; normalizes the job name and decodes hex-coded values.
bool bWrappedCupsGetOption(const OssFilterTables& tables, const char* name, int numOptions, cups_option_t* options,
                           ArgumentValue* value) {
    if (name == nullptr || value == nullptr) return false;
    *value = ArgumentValue{};
    const char* text = cupsGetOption(name, numOptions, options);
    char joinedBuffer[kJoinedPartsLimit + 1];
    if (text == nullptr) {
        BoundedText joined(joinedBuffer, sizeof(joinedBuffer));
        if (joinNumberedParts(name, numOptions, options, joined)) text = joinedBuffer;
    }
    std::optional<std::string> normalized;
    if (text != nullptr && std::strcmp(name, kJobNameOption) == 0) {
        normalized = cf::normalizeNFC(text);
        if (normalized && normalized->size() < kNormalizedJobNameLimit) text = normalized->c_str();
    }
    bool pageList = false;
    char listBuffer[kPageNumberListLimit + 1];
    if (text == nullptr) {
        BoundedText list(listBuffer, sizeof(listBuffer));
        if (std::strcmp(name, "PageNumber") != 0 || !joinPageNumbers(numOptions, options, list)) return false;
        text = listBuffer;
        pageList = true;
    }

    if (pageList || !bEncodeType(tables, name)) {
        value->iKind = 0;
        value->iLength = static_cast<int32_t>(strnlen(text, kValueLimit));
        std::memcpy(value->abValue, text, static_cast<size_t>(value->iLength));
    } else {
        value->iKind = bEncodeDesType(tables, name) ? 2 : bEncodeAesType(tables, name) ? 3 : 1;
        decodeValue(value, text, value->iKind);
    }
    vKeepValueInItsLine(value);
    return true;
}

void vSwapArgument(const char* tmpl, size_t templateLength, char* converted, size_t convertedSize) {
    if (converted == nullptr || convertedSize == 0) return;
    BoundedText out(converted, convertedSize);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < templateLength && tmpl != nullptr; ++i) {
        const char c = tmpl[i];
        if (c == '\\' && i + 1 < templateLength && tmpl[i + 1] == 'n') {
            out.append("\n");
            ++i;
        } else if (c == '%' && (i == 0 || tmpl[i - 1] != '%') && i + 1 < templateLength && isDigit(tmpl[i + 1])) {
            out.append("%s");
            i += (i + 2 < templateLength && isDigit(tmpl[i + 2])) ? 2 : 1;
        } else {
            out.append(&c, 1);
        }
    }
}

int iCreatePjlGeneral(const OssFilterTables& tables, const SyntaxItem& item, int numOptions, cups_option_t* options,
                      OutputSink& out, int count) {
    return expandTemplate(tables, item.pszString.get(), item.pszArguments, count, true, numOptions, options, out);
}

int iCreateComplexPjlGeneral(const OssFilterTables& tables, const ComplexItem& item, int numOptions,
                             cups_option_t* options, OutputSink& out, int count) {
    return expandTemplate(tables, item.pszString.get(), item.pszArguments, count, false, numOptions, options, out);
}

}  // namespace detail

// One item is expanded whatever the value; of several, every item whose Value the option value
// selects, an item without a template through the first of its complex items that matches.
int iCreatePjlDetail(const OssFilterTables& tables, int iSyntaxCount, const char* value, const SyntaxItem* first,
                     int numOptions, cups_option_t* options, OutputSink& out) {
    if (first == nullptr || iSyntaxCount <= 0) return -1;
    if (iSyntaxCount == 1) return iCreatePjlGeneral(tables, *first, numOptions, options, out, first->iCount);
    if (value == nullptr) return -1;
    bool wrote = false;
    int visited = 0;
    for (const SyntaxItem* item = first; item != nullptr && visited < iSyntaxCount; item = item->pstNext, ++visited) {
        if (!valueMatches(value, item->szValue)) continue;
        if (item->pszString) {
            wrote |= iCreatePjlGeneral(tables, *item, numOptions, options, out, item->iCount) == 0;
            continue;
        }
        const size_t complexCount = std::min(item->pstComplex.size(), static_cast<size_t>(std::max(item->iCount, 0)));
        for (size_t i = 0; i < complexCount; ++i) {
            const ComplexItem& complex = item->pstComplex[i];
            const char* second = cupsGetOption(complex.szItem, numOptions, options);
            if (second == nullptr || !valueMatches(second, complex.szValue)) continue;
            wrote |= iCreateComplexPjlGeneral(tables, complex, numOptions, options, out, complex.iArgumentCount) == 0;
            break;
        }
    }
    return wrote ? 0 : -1;
}

// Serials 0 to 999 in rising order, load order within one serial; an entry is written only
// when the job carries its option under the entry's own name.
void WritePJLHeader_TypeGeneral(char** /*argv*/, int numOptions, cups_option_t* options, OutputSink& out,
                                const OssFilterTables& tables) {
    const size_t count = std::min(tables.pstPjlEntries.size(), static_cast<size_t>(std::max(tables.iPjlEntryCount, 0)));
    for (int serial = 0; serial <= kLastSerial; ++serial) {
        for (size_t i = 0; i < count; ++i) {
            const JobTicketEntry& entry = tables.pstPjlEntries[i];
            if (entry.iSerial != serial) continue;
            const char* value = cupsGetOption(entry.szName, numOptions, options);
            if (value == nullptr) continue;
            iCreatePjlDetail(tables, entry.iSyntaxCount, value, entry.pstSyntax, numOptions, options, out);
        }
    }
}

int iPjlCopyCount(std::string_view headerLines) {
    constexpr int kMaxCopies = kLargestCopyCount;
    int copies = 1;
    while (!headerLines.empty()) {
        const size_t end = std::min(headerLines.find('\n'), headerLines.size());
        std::string_view line = headerLines.substr(0, end);
        headerLines.remove_prefix(std::min(end + 1, headerLines.size()));
        for (std::string_view key : {std::string_view("@PJL SET COPIES"), std::string_view("@PJL SET QTY")}) {
            if (!line.starts_with(key)) continue;
            std::string_view rest = line.substr(key.size());
            auto skipBlanks = [&rest] {
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            };
            skipBlanks();
            if (rest.empty() || rest.front() != '=') continue;
            rest.remove_prefix(1);
            skipBlanks();
            int value = 0;
            size_t digits = 0;
            while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && value <= kMaxCopies)
                value = value * 10 + (rest[digits++] - '0');
            if (digits > 0 && value >= 1 && value <= kMaxCopies) copies = value;
        }
    }
    return copies;
}

}  // namespace vlfilter
