// SPDX-License-Identifier: Apache-2.0
#include "platform/cf/cf_value.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.hpp"

namespace {

// Holds one entry for each kind of value the first test reads, six keys in all, which is the count
// it checks, so a key added here changes that count. The data entry is base64: AAEC stands for the
// bytes 0, 1, 2.
const char* kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>Name</key><string>Grüße</string>
  <key>Serial</key><integer>-7</integer>
  <key>Ratio</key><real>2.5</real>
  <key>On</key><true/>
  <key>List</key><array><string>a</string><dict/></array>
  <key>Blob</key><data>AAEC</data>
</dict></plist>)";

// Views the text's bytes in place, with the length taken from the string view, so empty text
// becomes a span of zero bytes. A false result means the text was refused.
cf::ValueRef parse(std::string_view text) {
    return cf::propertyListCreateFromData(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(CfValue, ReadsEveryKindOfXmlPropertyList) {
    cf::ValueRef root = parse(kXml);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->is(cf::TypeID::Dictionary));
    EXPECT_EQ(cf::getCount(root), 6u);
    EXPECT_EQ(*cf::dictionaryGetValue(root, "Name")->asString(), "Grüße");
    EXPECT_EQ(cf::numberGetInt32(cf::dictionaryGetValue(root, "Serial")), -7);
    // A real can be read as an integer too: 2.5 comes back as 2.
    EXPECT_EQ(cf::numberGetInt32(cf::dictionaryGetValue(root, "Ratio")), 2);
    EXPECT_TRUE(*cf::dictionaryGetValue(root, "On")->asBoolean());
    cf::ValueRef list = cf::dictionaryGetValue(root, "List");
    EXPECT_TRUE(cf::arrayGetValueAtIndex(list, 1)->is(cf::TypeID::Dictionary));
    // The list has two elements, so index 2 is one past its end and gives an empty reference. A
    // missing key, and a key looked up in an array, do the same below.
    EXPECT_FALSE(cf::arrayGetValueAtIndex(list, 2));
    EXPECT_EQ(*cf::dictionaryGetValue(root, "Blob")->asData(), (cf::Data{0, 1, 2}));
    EXPECT_FALSE(cf::dictionaryGetValue(root, "Missing"));
    EXPECT_FALSE(cf::dictionaryGetValue(list, "Name"));
}

TEST(CfValue, RefusesWhatIsNotAPropertyList) {
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("hello"));
    EXPECT_FALSE(cf::propertyListCreateFromPath("/nonexistent/file.plist"));
    std::string deep;
    // The tags balance, 2000 opened and 2000 closed, so it is the depth of nesting that is put to
    // the test.
    for (int i = 0; i < 2000; ++i) deep += "<array>";
    for (int i = 0; i < 2000; ++i) deep += "</array>";
    EXPECT_FALSE(parse("<plist>" + deep + "</plist>"));
    // JSON and OpenStep lists, which newer libplist versions read as well, are no property list
    // here on any version: a customization file reads the same everywhere.
    EXPECT_FALSE(parse(R"({"Name": "Grüße", "List": ["a", {}]})"));
    EXPECT_FALSE(parse(R"(["a", "b", "c", "d"])"));
    EXPECT_FALSE(parse(R"({ Name = "Grüße"; List = (a, {}); })"));

    // A FIFO nobody writes to is refused at once instead of blocking the reader.
    vltest::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.plist").c_str(), 0600), 0);
    EXPECT_FALSE(cf::propertyListCreateFromPath(dir.file("fifo.plist")));
    // A folder exists as a path but is refused as well.
    EXPECT_FALSE(cf::propertyListCreateFromPath(dir.path()));
}

TEST(CfValue, ReadsBinaryPropertyListFromPath) {
    // bplist00 with a one-entry dictionary {"k": "v"}.
    const uint8_t bin[] = {'b',  'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x51, 'k', 0x51, 'v', 0x08, 0x0B,
                           0x0D, 0,   0,   0,   0,   0,   0,   1,   1,    0,    0,    0,    0,   0,    0,   0,    3,
                           0,    0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0,    0,   0,    0,   0x0F};
    vltest::TempDir dir;
    // The length is passed explicitly because the data contains zero bytes, where a string built
    // from the pointer alone would end.
    vltest::writeFile(dir.file("b.plist"), std::string(reinterpret_cast<const char*>(bin), sizeof bin));
    cf::ValueRef root = cf::propertyListCreateFromPath(dir.file("b.plist"));
    ASSERT_TRUE(root);
    EXPECT_EQ(*cf::dictionaryGetValue(root, "k")->asString(), "v");
}

TEST(CfValue, CStringConversionRespectsTheByteLimit) {
    cf::ValueRef s = cf::makeString("abcd");
    char buf[5];
    EXPECT_TRUE(cf::stringGetCString(s, buf, 5));
    EXPECT_STREQ(buf, "abcd");
    // "abcd" needs five bytes with its terminator. With a limit of four the call fails and leaves
    // an empty string, not a cut-off "abc"; the buffer still held "abcd" before it.
    EXPECT_FALSE(cf::stringGetCString(s, buf, 4));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(cf::stringGetCString(cf::makeInteger(1), buf, 5));
}

TEST(CfValue, NumericComparison) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"10", "9", 1}, {"9", "10", -1}, {"5", "5", 0},    {"05", "5", 0},
                 {"a", "b", -1}, {"", "0", -1},   {"2a", "2b", -1}, {"10b", "10a", 1}};
    // Runs of digits compare by value: "10" comes after "9", though byte order would put it first,
    // and "05" equals "5". With equal numbers the rest decides, as in "2a" before "2b". Results
    // are compared exactly, so they must be -1, 0 or 1.
    for (const auto& c : cases) EXPECT_EQ(cf::compareNumeric(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(CfValue, NormalizesToNfc) {
    // The letter e followed by the combining acute accent U+0301 becomes the single character
    // U+00E9. The byte 0xFF below cannot occur in UTF-8, so there is no result.
    EXPECT_EQ(cf::normalizeNFC("e\xCC\x81"), "\xC3\xA9");
    EXPECT_FALSE(cf::normalizeNFC("\xFF"));
}

TEST(CfValue, FileUrls) {
    EXPECT_EQ(cf::fileUrlToPath("file:///tmp/a%20b.plist"), "/tmp/a b.plist");
    EXPECT_EQ(cf::fileUrlToPath("file://localhost/tmp/x"), "/tmp/x");
    EXPECT_FALSE(cf::fileUrlToPath("http://example.invalid/x"));
    EXPECT_FALSE(cf::fileUrlToPath("file://otherhost/tmp/x"));
    EXPECT_FALSE(cf::fileUrlToPath("/tmp/x"));
    // Decoded, %2F would add a path separator inside a name, and %00 would end a C path early, at
    // "/tmp/a". Both are refused, while %20 is decoded.
    EXPECT_FALSE(cf::fileUrlToPath("file:///tmp/a%2Fb"));
    EXPECT_FALSE(cf::fileUrlToPath("file:///tmp/a%00b"));

    vltest::TempDir dir;
    std::string url = "file://" + dir.file("out.plist");
    const std::string text = "<plist/>";
    // Longer than the new text on purpose: 27 bytes against 8, so a write that did not truncate
    // the file would leave an old tail behind.
    vltest::writeFile(dir.file("out.plist"), "an older and longer content");
    ASSERT_TRUE(cf::writeDataToUrl(url, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(vltest::readFile(dir.file("out.plist")), text);
    // The parent folder does not exist, and the write reports this by returning false.
    EXPECT_FALSE(cf::writeDataToUrl("file://" + dir.file("missing/x"), {}));
}

}  // namespace
