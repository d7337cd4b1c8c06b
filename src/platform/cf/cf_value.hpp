// SPDX-License-Identifier: Apache-2.0
// A small stand-in for the CoreFoundation value types that the filter and the service use:
// property-list values with a type identity per kind, shared ownership instead of
// retain/release, property-list reading (XML and binary), bounded UTF-8 conversion, NFC
// normalization, numeric string comparison and writing bytes to a file URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cf {

// The type identity of a value, as CFGetTypeID gives it.
enum class TypeID { Dictionary, Array, String, URL, Number, Boolean, Data, Date };

class Value;
using ValueRef = std::shared_ptr<const Value>;

// A number keeps its integer form when it has one, and its floating-point form always.
struct Number {
    bool isInteger = true;
    int64_t integer = 0;
    double real = 0.0;
};

struct Url {
    std::string text;
};

struct Date {
    double secondsSince2001 = 0.0;
};

using Dictionary = std::map<std::string, ValueRef, std::less<>>;
using Array = std::vector<ValueRef>;
using Data = std::vector<uint8_t>;

// One immutable property-list value.
class Value {
public:
    using Storage = std::variant<Dictionary, Array, std::string, Url, Number, bool, Data, Date>;

    explicit Value(Storage storage) : storage_(std::move(storage)) {}

    TypeID typeID() const { return static_cast<TypeID>(storage_.index()); }
    bool is(TypeID t) const { return typeID() == t; }

    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const Url* asUrl() const { return std::get_if<Url>(&storage_); }
    const Number* asNumber() const { return std::get_if<Number>(&storage_); }
    const bool* asBoolean() const { return std::get_if<bool>(&storage_); }
    const Data* asData() const { return std::get_if<Data>(&storage_); }

private:
    Storage storage_;
};

// Convenience constructors, mostly for tests.
ValueRef makeString(std::string s);
ValueRef makeInteger(int64_t v);
ValueRef makeBoolean(bool v);
ValueRef makeArray(Array a);
ValueRef makeDictionary(Dictionary d);

// The value stored under key, or null when value is not a dictionary or lacks the key.
ValueRef dictionaryGetValue(const ValueRef& dict, std::string_view key);

// Number of entries of a dictionary or elements of an array; 0 for anything else.
size_t getCount(const ValueRef& container);

// Element i of an array, or null.
ValueRef arrayGetValueAtIndex(const ValueRef& array, size_t i);

// Copies a string value's UTF-8 bytes and a terminating zero into buf when they fit in
// bufSize bytes; returns false (and stores an empty text when bufSize > 0) otherwise.
bool stringGetCString(const ValueRef& str, char* buf, size_t bufSize);

// The value of a number as a 32-bit signed integer (CFNumberGetValue with kCFNumberSInt32Type:
// integers are truncated to their low 32 bits, reals converted towards zero).
std::optional<int32_t> numberGetInt32(const ValueRef& num);

// Parses an XML or binary property list; null when the bytes are not one.
ValueRef propertyListCreateFromData(std::span<const uint8_t> bytes);

// Reads and parses the property list in the file at a POSIX path; null when the file cannot be
// read or does not hold a property list.
ValueRef propertyListCreateFromPath(const std::string& path);

// Unicode normalization form C of UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<std::string> normalizeNFC(std::string_view utf8);

// Compares two texts so that runs of decimal digits compare as numbers ("10" > "9") and
// everything else compares byte by byte. Returns -1, 0 or 1.
int compareNumeric(std::string_view a, std::string_view b);

// The POSIX path named by a "file:" URL (percent-decoded), or nullopt for any other URL or a
// URL that cannot be parsed.
std::optional<std::string> fileUrlToPath(std::string_view url);

// Replaces the content of the file named by a file URL with bytes. False for URLs that are not
// local file URLs and for any failed write.
bool writeDataToUrl(std::string_view url, std::span<const uint8_t> bytes);

}  // namespace cf
