// SPDX-License-Identifier: Apache-2.0
// Utilities shared by the filter and the service: decimal and hexadecimal text decoding, typed
// property-list lookups, reading a property list from a path and the system-version test.
#pragma once

#include <cstddef>

#include "platform/cf/cf_value.hpp"

// Type codes of CFDictionaryGetValueWithType.
enum : int {
    kVLTypeDictionary = 1,
    kVLTypeArray = 2,
    kVLTypeString = 3,
    kVLTypeURL = 4,
    kVLTypeNumber = 5,
    kVLTypeBoolean = 6,
};

// The decimal number at the start of text ("-" allowed as the first byte); 0 for null.
int str2num(const char* text);

// Decodes length upper-case hex digits into length / 2 bytes at out and a zero byte after them.
// out must hold length / 2 + 1 bytes. Does nothing when text or out is null or length is odd.
void VLCStringDecode(const char* text, unsigned char* out, size_t length);

// The dictionary's value for key when it has the asked type (codes above; others ask for none).
cf::ValueRef CFDictionaryGetValueWithType(const cf::ValueRef& dictionary, const char* key, int type);

// Stores CFDictionaryGetValueWithType in *out and says whether it is not null; false without
// storing when out is null.
bool CFDictionaryGetValueIfPresentWithType(const cf::ValueRef& dictionary, const char* key, cf::ValueRef* out,
                                           int type);

// The property list in the file at a POSIX path, or null.
cf::ValueRef CreateDictionaryFromPath(const char* path);

// -1, 0 or 1 as version a is lower than, equal to or higher than b (three components).
int CompareVersionStr(const char* a, const char* b);

// The running system's product version, held for the life of the process; null when unknown.
const char* GetSystemVersionStr();

// True when the running system is older than 10.5.0.
bool bIsOlderSystem();

// Forgets the held system version, so the next call reads the version file again (tests).
void vResetSystemVersionCache();
