// SPDX-License-Identifier: Apache-2.0
// iStoreSnmpValue with variables built in the test: the edges a real agent seldom sends.
#include "common/snmp/snmp_value.hpp"

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/snmp/snmp_query.hpp"

namespace {

using namespace vlsnmp;

// Lets unique_ptr release a variable through net-snmp's own free function, since net-snmp
// allocated it.
struct VarsDeleter {
    void operator()(netsnmp_variable_list* v) const { snmp_free_varbind(v); }
};
using VarsPtr = std::unique_ptr<netsnmp_variable_list, VarsDeleter>;

// Starts from a null list, so the result is a one-element list that the returned pointer owns. len
// counts bytes for each type, object identifiers included, and net-snmp copies the value, so the
// caller's data may go away afterwards.
VarsPtr makeVar(u_char type, const void* value, size_t len) {
    const oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    netsnmp_variable_list* list = nullptr;
    snmp_varlist_add_variable(&list, name, OID_LENGTH(name), type, value, len);
    return VarsPtr(list);
}

// Gives iStoreSnmpValue a buffer one byte longer than the result size and checks that this last
// byte survives. The returned text ends at the first zero byte, and strnlen keeps the read inside
// the buffer even if no terminator was written.
std::string stored(const VarsPtr& var, int expectedType, int charFlag, int* code, int* type) {
    unsigned char buffer[kSnmpResultSize + 1] = {};
    buffer[kSnmpResultSize] = 0x7f;  // guard byte just past the result buffer
    *code = iStoreSnmpValue(var.get(), expectedType, charFlag, buffer, type);
    EXPECT_EQ(buffer[kSnmpResultSize], 0x7f);
    return std::string(reinterpret_cast<const char*>(buffer),
                       strnlen(reinterpret_cast<const char*>(buffer), kSnmpResultSize));
}

TEST(SnmpValue, ObjectIdentifierIsCutAtAWholeSubIdentifier) {
    // 128 sub-identifiers of ten digits each need far more than 255 bytes.
    std::vector<oid> subids(MAX_OID_LEN, 4294967295UL);
    const VarsPtr var = makeVar(ASN_OBJECT_ID, subids.data(), subids.size() * sizeof(oid));
    int code = 1, type = -1;
    const std::string text = stored(var, kSnmpTypeObjectId, 0, &code, &type);
    EXPECT_EQ(code, kSnmpOk);
    EXPECT_EQ(type, kSnmpTypeObjectId);
    // Each group takes 11 characters, the dot included. With 255 usable bytes, 23 groups give 253
    // and a 24th would need 264, so the expected text ends in a dot and holds no partial number.
    std::string expected;
    while (expected.size() + 11 <= kSnmpResultSize - 1) expected += "4294967295.";
    EXPECT_EQ(text, expected);

    const oid four[] = {1, 3, 6, 1};
    const VarsPtr small = makeVar(ASN_OBJECT_ID, four, sizeof four);
    EXPECT_EQ(stored(small, kSnmpTypeObjectId, 0, &code, &type), "1.3.6.1");
}

TEST(SnmpValue, OctetStringEdges) {
    struct Case {
        std::string value;
        int charFlag;
        std::string text;
    };
    // With charFlag 1 the bytes become colon-separated hexadecimal, at most six of them: 5000
    // times 'y' (0x79) gives six pairs. With charFlag 0 they are copied as text, cut one short of
    // the buffer to leave room for the zero byte. The explicit lengths keep the leading zero byte
    // in the value.
    const std::vector<Case> cases = {
        {"", 1, ""},
        {"", 0, ""},
        {std::string("\x00\x1b\x2c\x03\x04\x05", 6), 1, "00:1b:2c:03:04:05"},
        {std::string("\xff\xfe", 2), 1, "ff:fe"},
        {std::string(kSnmpResultSize, 'x'), 0, std::string(kSnmpResultSize - 1, 'x')},
        {std::string(5000, 'y'), 1, "79:79:79:79:79:79"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value.size()) + " bytes, charFlag " + std::to_string(c.charFlag));
        const VarsPtr var = makeVar(ASN_OCTET_STR, c.value.data(), c.value.size());
        int code = 1, type = -1;
        EXPECT_EQ(stored(var, kSnmpTypeOctetString, c.charFlag, &code, &type), c.text);
        EXPECT_EQ(code, kSnmpOk);
        EXPECT_EQ(type, kSnmpTypeOctetString);
    }
}

TEST(SnmpValue, OnlyTheThreeTypesAreStored) {
    const long counter = 7;
    const VarsPtr var = makeVar(ASN_COUNTER, &counter, sizeof counter);
    int code = 1, type = kSnmpTypeNone;
    // The expected type equals the variable's own type, so the refusal comes from the type itself
    // and not from a mismatch.
    stored(var, ASN_COUNTER, 0, &code, &type);
    EXPECT_EQ(code, kSnmpBadArguments);
    EXPECT_EQ(type, kSnmpTypeNone);

    unsigned char buffer[kSnmpResultSize] = {};
    EXPECT_EQ(iStoreSnmpValue(nullptr, kSnmpTypeInteger, 0, buffer, &type), kSnmpBadArguments);
    EXPECT_EQ(type, kSnmpTypeNone);
}

TEST(SnmpValue, IntegerKeepsItsSign) {
    // Built by subtraction because 2147483648 does not fit a 32-bit long.
    const long value = -2147483647L - 1;
    const VarsPtr var = makeVar(ASN_INTEGER, &value, sizeof value);
    unsigned char buffer[kSnmpResultSize] = {};
    int type = kSnmpTypeNone;
    ASSERT_EQ(iStoreSnmpValue(var.get(), kSnmpTypeInteger, 1, buffer, &type), kSnmpOk);
    int32_t got = 0;
    // An integer is stored as four bytes in host order, not as text, even with charFlag 1; memcpy
    // reads them without relying on the buffer's alignment.
    std::memcpy(&got, buffer, sizeof got);
    EXPECT_EQ(got, INT32_MIN);
    EXPECT_EQ(type, kSnmpTypeInteger);
}

}  // namespace
