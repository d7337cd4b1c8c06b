// SPDX-License-Identifier: Apache-2.0
#include "common/common_util.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths/platform_paths.hpp"

namespace {

// The product version read from the system version file, once it was read successfully.
std::optional<std::string>& heldSystemVersion() {
    static std::optional<std::string> held;
    return held;
}

// The type identity asked for by a type code of CFDictionaryGetValueWithType; none for others.
std::optional<cf::TypeID> typeForCode(int type) {
    switch (type) {
        case kVLTypeDictionary:
            return cf::TypeID::Dictionary;
        case kVLTypeArray:
            return cf::TypeID::Array;
        case kVLTypeString:
            return cf::TypeID::String;
        case kVLTypeURL:
            return cf::TypeID::URL;
        case kVLTypeNumber:
            return cf::TypeID::Number;
        case kVLTypeBoolean:
            return cf::TypeID::Boolean;
        default:
            return std::nullopt;
    }
}

// Component index (0-2) of a dotted version; "0" when the version has fewer components.
std::string_view versionComponent(std::string_view version, int index) {
    for (int i = 0; i < index; ++i) {
        size_t dot = version.find('.');
        if (dot == std::string_view::npos) return "0";
        version.remove_prefix(dot + 1);
    }
    return version.substr(0, version.find('.'));
}

}  // namespace

// Digits are accumulated in unsigned 32-bit arithmetic, so numbers beyond the int range wrap
// around as two's complement instead of overflowing.
int str2num(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10U + static_cast<uint32_t>(*p - '0');
    if (negative) value = 0U - value;
    return static_cast<int>(static_cast<int32_t>(value));
}

// Each digit counts its code minus 55 above '@' and minus 48 otherwise, in 8-bit arithmetic.
void VLCStringDecode(const char* text, unsigned char* out, size_t length) {
    if (text == nullptr || out == nullptr || length % 2 != 0) return;
    auto digit = [](char c) {
        auto code = static_cast<uint8_t>(c);
        return static_cast<uint8_t>(code > 64 ? code - 55 : code - 48);
    };
    for (size_t i = 0; i < length / 2; ++i) {
        out[i] = static_cast<unsigned char>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    }
    out[length / 2] = 0;
}

// Looks the key up and checks the value's type identity when a known type code is asked for.
cf::ValueRef CFDictionaryGetValueWithType(const cf::ValueRef& dictionary, const char* key, int type) {
    if (dictionary == nullptr || key == nullptr) return nullptr;
    const cf::Dictionary* dict = dictionary->asDictionary();
    if (dict == nullptr || dict->empty()) return nullptr;
    auto it = dict->find(std::string_view(key));
    if (it == dict->end()) return nullptr;
    std::optional<cf::TypeID> wanted = typeForCode(type);
    if (wanted && (it->second == nullptr || !it->second->is(*wanted))) return nullptr;
    return it->second;
}

// Stores the typed lookup's result in *out and reports whether a value was found.
bool CFDictionaryGetValueIfPresentWithType(const cf::ValueRef& dictionary, const char* key, cf::ValueRef* out,
                                           int type) {
    if (out == nullptr) return false;
    *out = CFDictionaryGetValueWithType(dictionary, key, type);
    return *out != nullptr;
}

// Reads and parses the property list (of any type) stored at a POSIX path.
cf::ValueRef CreateDictionaryFromPath(const char* path) {
    if (path == nullptr) return nullptr;
    return cf::propertyListCreateFromPath(path);
}

// Compares the first three dot-separated components numerically, missing ones counting "0".
int CompareVersionStr(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 0;
    for (int i = 0; i < 3; ++i) {
        int result = cf::compareNumeric(versionComponent(a, i), versionComponent(b, i));
        if (result != 0) return result < 0 ? -1 : 1;
    }
    return 0;
}

// Reads "ProductVersion" from the system version file until one read succeeds, then keeps it.
const char* GetSystemVersionStr() {
    std::optional<std::string>& held = heldSystemVersion();
    if (!held) {
        cf::ValueRef list = CreateDictionaryFromPath(vlpaths::systemVersionFilePath().c_str());
        cf::ValueRef version = CFDictionaryGetValueWithType(list, "ProductVersion", kVLTypeString);
        if (version != nullptr) held = *version->asString();
    }
    return held ? held->c_str() : nullptr;
}

bool bIsOlderSystem() {
    return CompareVersionStr(GetSystemVersionStr(), "10.5.0") == -1;
}

void vResetSystemVersionCache() {
    heldSystemVersion().reset();
}
