// SPDX-License-Identifier: Apache-2.0
// The request layouts cut into fields, the integer reading, and the SNMP reply texts.
#include "service/protocol/request_parsing.hpp"

#include <cstring>
#include <limits>

#include "common/snmp/snmp_query.hpp"
#include "test_support.hpp"

namespace {

using namespace vlsnmp;

using protocol::parseInt32;
using protocol::parseInt64;

// Each row pairs a text with the number parseInt64 must read from it: leading white space and one
// sign are taken, then digits up to the first other character. With no digit in that place the
// result is 0, so "- 5" gives 0, and "0x10" gives 0 because reading stops at the x.
TEST(RequestParsing, IntegersReadLikeStrtollWithSaturation) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"250", 250},
        {"  \t\n+17", 17},
        {"-42abc", -42},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"+", 0},
        {"12 34", 12},
        {"0x10", 0},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"-9223372036854775808", kMin},
        {"-9223372036854775809", kMin},
        {"99999999999999999999999999", kMax},
        {"-99999999999999999999999999", kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt64(c.text), c.value) << '"' << c.text << '"';
    // The text is 2^31, one above the 32-bit maximum. It must clamp to 2147483647; keeping only
    // its low 32 bits would give -2147483648.
    EXPECT_EQ(parseInt32("2147483648"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(parseInt32("-2147483649"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(parseInt32(" -7"), -7);
}

// cutFields gives one field per marker and puts the text after the last marker in rest. The same
// two output variables serve every call, so the exact comparisons also show that nothing is left
// over from the call before.
TEST(RequestParsing, MarkersAreFoundInOrderAtTheirFirstOccurrence) {
    std::vector<std::string_view> fields;
    std::string_view rest;
    // The first :X: ends "a", and the next :Y: ends "b". The later :X: is no longer looked for and
    // stays in rest as plain text.
    ASSERT_TRUE(protocol::cutFields("a:X:b:Y:c:X:d", {":X:", ":Y:"}, fields, rest));
    EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(rest, "c:X:d");
    // The second marker is looked for only after the first.
    ASSERT_TRUE(protocol::cutFields(":Y:a:X:b:Y:", {":X:", ":Y:"}, fields, rest));
    // The leading :Y: stands before the first :X:, so it belongs to the first field. The search
    // for :Y: goes on behind :X: and finds the one at the end.
    EXPECT_EQ(fields, (std::vector<std::string_view>{":Y:a", "b"}));
    EXPECT_FALSE(protocol::cutFields("b:Y:a:X:", {":X:", ":Y:"}, fields, rest));
    EXPECT_FALSE(protocol::cutFields("a:x:", {":X:"}, fields, rest)) << "markers are case-sensitive";
}

TEST(RequestParsing, ProbeWriteEchoAndCancelWrite) {
    // A probe request has no markers: the whole text is the path, spaces and marker-like text
    // included.
    EXPECT_EQ(protocol::parseProbeRequest("/tmp/a b:AddURL:END")->path, "/tmp/a b:AddURL:END");
    // The length 8 is given because a string built from the literal alone would end at the zero
    // byte and hold a valid path, "/tmp/a".
    EXPECT_FALSE(protocol::parseProbeRequest(std::string("/tmp/a\0b", 8)));

    // Only the first marker separates. The second one is part of the content and must come back
    // unchanged.
    auto write = protocol::parseWriteRequest("file:///tmp/p.plist:AddURL:END<plist>:AddURL:END</plist>");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->url, "file:///tmp/p.plist");
    EXPECT_EQ(write->content, "<plist>:AddURL:END</plist>");
    // The marker alone makes a valid request with an empty URL, while a text without the marker
    // gives no result at all.
    EXPECT_EQ(protocol::parseWriteRequest(":AddURL:END")->url, "");
    EXPECT_FALSE(protocol::parseWriteRequest("file:///tmp/p.plist"));

    // The address and timeout columns count only where ok is true. A timeout without digits reads
    // as 0, a negative one is kept as it is, and ":end" in lower case is no marker.
    const struct {
        const char* text;
        bool ok;
        const char* address;
        int64_t timeout;
    } echoes[] = {
        {"192.0.2.7:sIpAddr:END250", true, "192.0.2.7", 250},
        {"127.0.0.1:sIpAddr:END", true, "127.0.0.1", 0},
        {":sIpAddr:END -3", true, "", -3},
        {"127.0.0.1:sIpAddr:end250", false, "", 0},
        {"127.0.0.1", false, "", 0},
    };
    for (const auto& c : echoes) {
        auto echo = protocol::parseEchoRequest(c.text);
        // This must be an ASSERT, as the lines below dereference echo.
        ASSERT_EQ(echo.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(echo->address, c.address);
        EXPECT_EQ(echo->timeoutMs, c.timeout);
    }

    EXPECT_EQ(protocol::parseCancelWriteRequest("/tmp/c:CancelFileName:")->path, "/tmp/c");
    EXPECT_EQ(protocol::parseCancelWriteRequest("/tmp/c:CancelFileName:junk")->path, "/tmp/c");
    EXPECT_EQ(protocol::parseCancelWriteRequest("/tmp/c:CancelFileName:x:CancelFileName:")->path, "/tmp/c");
    EXPECT_EQ(protocol::parseCancelWriteRequest(":CancelFileName:")->path, "");
    EXPECT_FALSE(protocol::parseCancelWriteRequest("/tmp/c"));
}

// Exactly "NULL" means absent, while an empty field is a present, empty string and "null" is
// ordinary text. The three markers must all be there in this order. The colons within a hardware
// address do no harm, since markers are matched whole.
TEST(RequestParsing, WakeFieldsWithNullForAbsent) {
    const struct {
        const char* text;
        bool ok;
        std::optional<std::string> address, mac, password;
    } cases[] = {
        {"192.0.2.255:ARGipAddressStr:00:1b:2c:03:04:05:ARGmacAddressStr:NULL:ARGpasswordStr:", true, "192.0.2.255",
         "00:1b:2c:03:04:05", std::nullopt},
        {"NULL:ARGipAddressStr:NULL:ARGmacAddressStr:secret:ARGpasswordStr:tail", true, std::nullopt, std::nullopt,
         "secret"},
        {":ARGipAddressStr::ARGmacAddressStr:null:ARGpasswordStr:", true, "", "", "null"},
        {"1.2.3.4:ARGipAddressStr:aa:ARGmacAddressStr:NULL", false, {}, {}, {}},
        {"1.2.3.4:ARGmacAddressStr:aa:ARGipAddressStr:NULL:ARGpasswordStr:", false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        auto wake = protocol::parseWakeRequest(c.text);
        ASSERT_EQ(wake.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(wake->address, c.address);
        EXPECT_EQ(wake->mac, c.mac);
        EXPECT_EQ(wake->password, c.password);
    }
}

// Every argument is followed by its own :arg:, the last one too, so {"a", "b"} becomes
// "a:arg:b:arg:". The tail comes after the last marker and therefore belongs to no argument.
std::string snmpText(const std::string& head, const std::vector<std::string>& args, const std::string& tail = "") {
    std::string text = head;
    for (const auto& a : args) text += a + ":arg:";
    return text + tail;
}

// The seven leading fields in the order the parser expects them. The count says 4, yet the tests
// below put 3, 5 or 512 arguments behind it and expect them to be accepted: the :arg: markers
// decide, not the count.
const std::string kSnmpHead =
    "4:argCount:4:iType:0:cancelFlag:/tmp/cancel:CancelFileName:500000:gSnmpTimeout:2:gSnmpRetries:1:rtnCharFlag:";

TEST(RequestParsing, SnmpFieldsAndArguments) {
    auto snmp = protocol::parseSnmpRequest(
        snmpText(kSnmpHead, {"snmpget", "-v2c", "-cpublic", "127.0.0.1:1161", ".1.3.6.1.2.1.1.1.0"}, "dropped"));
    ASSERT_TRUE(snmp);
    EXPECT_EQ(snmp->expectedType, 4);
    EXPECT_EQ(snmp->cancelFlag, 0);
    EXPECT_EQ(snmp->cancelFilePath, "/tmp/cancel");
    EXPECT_EQ(snmp->timeout, 500000);
    EXPECT_EQ(snmp->retries, 2);
    EXPECT_EQ(snmp->charFlag, 1);
    EXPECT_EQ(snmp->arguments,
              (std::vector<std::string>{"snmpget", "-v2c", "-cpublic", "127.0.0.1:1161", ".1.3.6.1.2.1.1.1.0"}));

    // Numbers without digits ("junk" or nothing) read as 0, while -1 is kept. In "p:arg::arg:"
    // nothing stands between the two markers, which gives a second, empty argument.
    auto nulls = protocol::parseSnmpRequest(
        "x:argCount:junk:iType:NULL:cancelFlag::CancelFileName::gSnmpTimeout:-1:gSnmpRetries::rtnCharFlag:p:arg::arg:");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->expectedType, 0);
    EXPECT_FALSE(nulls->cancelFlag);
    EXPECT_EQ(nulls->cancelFilePath, "");
    EXPECT_EQ(nulls->timeout, 0);
    EXPECT_EQ(nulls->retries, -1);
    EXPECT_EQ(nulls->arguments, (std::vector<std::string>{"p", ""}));
}

TEST(RequestParsing, MalformedSnmpRequestsAreRejected) {
    // The limit itself is still accepted; one argument more is not.
    std::vector<std::string> many(protocol::kMaxSnmpArguments, "a");
    EXPECT_TRUE(protocol::parseSnmpRequest(snmpText(kSnmpHead, many)));
    many.push_back("a");
    EXPECT_FALSE(protocol::parseSnmpRequest(snmpText(kSnmpHead, many))) << "513 arguments";

    const std::vector<std::string> markers = {":argCount:",     ":iType:",        ":cancelFlag:", ":CancelFileName:",
                                              ":gSnmpTimeout:", ":gSnmpRetries:", ":rtnCharFlag:"};
    std::string good = snmpText(kSnmpHead, {"snmpget", "127.0.0.1", "sysDescr.0"});
    for (const auto& marker : markers) {
        // Each round takes one marker out of a request that is otherwise good, so the refusal can
        // only come from that marker. A marker missing from kSnmpHead would make erase throw.
        std::string missing = good;
        missing.erase(missing.find(marker), marker.size());
        EXPECT_FALSE(protocol::parseSnmpRequest(missing)) << "without " << marker;
    }
    // "snmpget" has no :arg: after it, so it does not count as an argument, and a request needs at
    // least one.
    EXPECT_FALSE(protocol::parseSnmpRequest(kSnmpHead + "snmpget")) << "no argument";
    EXPECT_FALSE(protocol::parseSnmpRequest(snmpText(kSnmpHead, {"snmpget", std::string("a\0b", 3)})));
    std::string zeroInPath = kSnmpHead;
    // The four characters of "/tmp" are exchanged for four others, the second a zero byte, leaving
    // the rest of the request as it was.
    zeroInPath.replace(zeroInPath.find("/tmp/cancel"), 4, std::string("/\0mp", 4));
    EXPECT_FALSE(protocol::parseSnmpRequest(snmpText(zeroInPath, {"snmpget"})));
}

TEST(RequestParsing, SnmpReplyTexts) {
    unsigned char result[kSnmpResultSize] = {};
    // A result other than 0 is reported as a number, and neither the type nor the buffer matters
    // then.
    EXPECT_EQ(protocol::snmpReplyText(kSnmpNoSuchName, kSnmpTypeInteger, result), "FALSE:rtn_ExitValue=-30896");
    EXPECT_EQ(protocol::snmpReplyText(0, kSnmpTypeNone, result), "FALSE");
    int32_t value = -123456;
    // The integer is expected in the machine's own byte order at the start of the buffer.
    std::memcpy(result, &value, sizeof value);
    EXPECT_EQ(protocol::snmpReplyText(0, kSnmpTypeInteger, result), "TRUE:uResult.integer=-123456");
    // The buffer is cleared first because only seven characters are copied, without a terminator;
    // the zero behind them ends the text.
    std::memset(result, 0, sizeof result);
    std::memcpy(result, "1.3.6.1", 7);
    EXPECT_EQ(protocol::snmpReplyText(0, kSnmpTypeObjectId, result), "TRUE:uResult.string=1.3.6.1");
    EXPECT_EQ(protocol::snmpReplyText(0, kSnmpTypeOctetString, result), "TRUE:uResult.string=1.3.6.1");
    std::memset(result, '%', sizeof result);  // no terminator, and no format directives obeyed
    // With no zero byte anywhere, the text must end at the buffer's size and hold all
    // kSnmpResultSize characters.
    EXPECT_EQ(protocol::snmpReplyText(0, kSnmpTypeOctetString, result),
              "TRUE:uResult.string=" + std::string(kSnmpResultSize, '%'));
}

}  // namespace
