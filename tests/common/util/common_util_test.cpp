// SPDX-License-Identifier: Apache-2.0
#include "common/common_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

TEST(Str2num, DecodesTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        int expected;
    };
    // A single minus sign may come first, then digits up to the first other character, so "1-2"
    // gives 1. Blanks are not skipped, unlike with atoi, and " 5" gives 0. The smallest int is
    // written as a subtraction because 2147483648 by itself does not fit an int.
    const Case cases[] = {
        {"", 0},
        {"x1", 0},
        {"12ab", 12},
        {"-7", -7},
        {"1-2", 1},
        {" 5", 0},
        {"--5", 0},
        {"-", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"4294967297", 1},  // beyond 32 bits the value wraps around
    };
    for (const auto& c : cases) EXPECT_EQ(str2num(c.text), c.expected) << '"' << c.text << '"';
    // Null gives the same 0 as a text without a number, so a caller cannot tell these from a real
    // zero.
    EXPECT_EQ(str2num(nullptr), 0);
}

TEST(VLCStringDecode, DecodesPairsOfHexDigits) {
    // The filler 0xEE marks the bytes that the decoder has not touched.
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The length counts characters: 4 of them give two bytes and a closing zero byte, so the
    // output needs length / 2 + 1 bytes. The fourth byte must keep its filler.
    VLCStringDecode("4A4B", out, 4);
    EXPECT_EQ(out[0], 0x4A);
    EXPECT_EQ(out[1], 0x4B);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0xEE);
}

TEST(VLCStringDecode, DoesNothingForOddLengthOrNullArguments) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // With an odd length not even the closing zero byte is written, so the buffer keeps whatever
    // it held before.
    VLCStringDecode("4A4B", out, 3);
    VLCStringDecode(nullptr, out, 4);
    VLCStringDecode("4A4B", nullptr, 4);
    for (unsigned char b : out) EXPECT_EQ(b, 0xEE);
}

TEST(VLCStringDecode, LengthZeroWritesOnlyTheZeroByte) {
    // Even an empty text needs room for one byte of output.
    unsigned char out[2] = {0xEE, 0xEE};
    VLCStringDecode("", out, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xEE);
}

TEST(VLCStringDecode, NonHexCharactersUseTheUncheckedArithmetic) {
    // 'a' (97) counts 42 and '0' counts 0: 42 * 16 mod 256 = 160; '@' (64) counts 16.
    unsigned char out[3] = {};
    // 'A' to 'F' lose 55 and give 10 to 15. Lower-case letters lose 55 too, so 'a' becomes 42
    // instead of 10, while '@', just below 'A', loses 48 like a digit.
    VLCStringDecode("a0@0", out, 4);
    EXPECT_EQ(out[0], 160);
    EXPECT_EQ(out[1], 0);  // 16 * 16 = 256 wraps to 0
    EXPECT_EQ(out[2], 0);
    // Lower-case "ff" therefore does not decode to 255; texts have to use upper-case digits to
    // give their usual value.
    VLCStringDecode("ff", out, 2);  // 47 * 16 + 47 = 799 -> 31
    EXPECT_EQ(out[0], 31);
}

TEST(CompareVersionStr, ComparesThreeNumericComponents) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Components are compared as numbers, so 10.10 is later than 10.5. Missing ones count as zero
    // and a fourth one is ignored, but a letter directly after the third makes that version the
    // later one.
    const Case cases[] = {
        {"10.4.11", "10.5.0", -1}, {"10.10", "10.5.0", 1},   {"10.5", "10.5.0", 0},   {"10.5.0", "10.5.0", 0},
        {"10.5.0.9", "10.5.0", 0}, {"10", "10.0.0", 0},      {"11.0.1", "10.5.0", 1}, {"10.5.1", "10.5.0", 1},
        {"9.9.9", "10.5.0", -1},   {"10.5.0b", "10.5.0", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersionStr(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which also tests each row from the other
        // side.
        EXPECT_EQ(CompareVersionStr(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
    // A null on either side gives 0, the same answer as for equal versions.
    EXPECT_EQ(CompareVersionStr(nullptr, "10.5.0"), 0);
    EXPECT_EQ(CompareVersionStr("10.4", nullptr), 0);
}

TEST(CFDictionaryGetValueWithType, ChecksTheTypeOfTheValue) {
    cf::ValueRef dict = cf::makeDictionary({
        {"dict", cf::makeDictionary({})},
        {"array", cf::makeArray({})},
        {"string", cf::makeString("s")},
        {"url", std::make_shared<const cf::Value>(cf::Url{"file:///tmp"})},
        {"number", cf::makeInteger(5)},
        {"boolean", cf::makeBoolean(true)},
    });
    // The order matters: the key at index i holds a value of type code i + 1, which is what the
    // comparison in the loop relies on.
    const char* keys[] = {"dict", "array", "string", "url", "number", "boolean"};
    for (int key = 0; key < 6; ++key) {
        for (int type = 1; type <= 6; ++type) {
            // Of the 36 pairs of key and type, only the six where the code fits the value may
            // return it; "array" at index 1, for instance, answers to type 2 alone.
            EXPECT_EQ(CFDictionaryGetValueWithType(dict, keys[key], type) != nullptr, key + 1 == type)
                << keys[key] << " as type " << type;
        }
        // Any other code asks for no particular type.
        EXPECT_NE(CFDictionaryGetValueWithType(dict, keys[key], 0), nullptr);
        EXPECT_NE(CFDictionaryGetValueWithType(dict, keys[key], 7), nullptr);
    }
    EXPECT_EQ(CFDictionaryGetValueWithType(dict, "missing", 0), nullptr);
    EXPECT_EQ(CFDictionaryGetValueWithType(dict, nullptr, 0), nullptr);
    EXPECT_EQ(CFDictionaryGetValueWithType(nullptr, "string", 0), nullptr);
    // Something that is not a dictionary is treated like a missing key, so callers may pass a
    // value whose type they have not checked.
    EXPECT_EQ(CFDictionaryGetValueWithType(cf::makeString("x"), "string", 0), nullptr);
    EXPECT_EQ(CFDictionaryGetValueWithType(cf::makeDictionary({}), "string", 0), nullptr);
}

TEST(CFDictionaryGetValueIfPresentWithType, StoresTheResultAndReportsIt) {
    cf::ValueRef dict = cf::makeDictionary({{"n", cf::makeInteger(1)}});
    // Starts with an old value to show that a failed lookup clears it instead of leaving it
    // behind.
    cf::ValueRef out = cf::makeString("old");
    EXPECT_TRUE(CFDictionaryGetValueIfPresentWithType(dict, "n", &out, kVLTypeNumber));
    EXPECT_TRUE(out->is(cf::TypeID::Number));
    EXPECT_FALSE(CFDictionaryGetValueIfPresentWithType(dict, "n", &out, kVLTypeString));
    EXPECT_EQ(out, nullptr);
    // The key exists and the type fits, yet without a place to store the value the answer is
    // false.
    EXPECT_FALSE(CFDictionaryGetValueIfPresentWithType(dict, "n", nullptr, kVLTypeNumber));
}

TEST(CreateDictionaryFromPath, ReadsAPropertyListOfAnyType) {
    vltest::TempDir dir;
    vltest::writeFile(dir.file("a.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                      "<string>x</string></array></plist>\n");
    vltest::writeFile(dir.file("bad.plist"), "not a property list");
    // The root here is an array: despite the function's name, the caller has to check the type of
    // what it gets.
    cf::ValueRef list = CreateDictionaryFromPath(dir.file("a.plist").c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->is(cf::TypeID::Array));
    EXPECT_EQ(CreateDictionaryFromPath(dir.file("bad.plist").c_str()), nullptr);
    EXPECT_EQ(CreateDictionaryFromPath(dir.file("missing.plist").c_str()), nullptr);
    // A directory exists but holds no property list, and gives null like a missing or malformed
    // file.
    EXPECT_EQ(CreateDictionaryFromPath(dir.path().c_str()), nullptr);
    EXPECT_EQ(CreateDictionaryFromPath(nullptr), nullptr);
}

// A system root whose version file the test writes and removes.
class SystemVersionTest : public ::testing::Test {
protected:
    void writeVersion(const std::string& version) { root_.writeVersion(version); }
    std::string versionFile() const { return root_.versionFile(); }

    // The version is held for the whole process, so each test needs both this root and the held
    // version to start out empty.
    vltest::SystemRoot root_;
};

TEST_F(SystemVersionTest, ReadsAndHoldsTheProductVersion) {
    writeVersion("10.4.11");
    // Stops the test here if nothing was read, before the text is compared.
    ASSERT_NE(GetSystemVersionStr(), nullptr);
    EXPECT_STREQ(GetSystemVersionStr(), "10.4.11");
    EXPECT_TRUE(bIsOlderSystem());
    // With the file gone, the next answer can only come from memory.
    std::filesystem::remove(versionFile());
    EXPECT_STREQ(GetSystemVersionStr(), "10.4.11");  // held for the life of the process
    // Dropping the held version forces a new read, which now finds no file and gives null.
    vResetSystemVersionCache();
    EXPECT_EQ(GetSystemVersionStr(), nullptr);
}

TEST_F(SystemVersionTest, AMissingFileMeansALaterSystemAndIsReadAgainNextTime) {
    // A failed read is not remembered; that is why the version written below is found by the very
    // next call, without a reset.
    EXPECT_EQ(GetSystemVersionStr(), nullptr);
    EXPECT_FALSE(bIsOlderSystem());
    writeVersion("10.6.8");
    EXPECT_STREQ(GetSystemVersionStr(), "10.6.8");
    EXPECT_FALSE(bIsOlderSystem());
}

TEST_F(SystemVersionTest, AVersionThatIsNotAStringIsNotHeld) {
    // The file is written directly because its ProductVersion has to be an integer, so the
    // directories must be created first.
    std::filesystem::create_directories(root_.file("System/Library/CoreServices"));
    vltest::writeFile(versionFile(),
                      "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>ProductVersion</key>"
                      "<integer>10</integer></dict></plist>\n");
    // The key is present but its value has the wrong type, which counts as having no version.
    EXPECT_EQ(GetSystemVersionStr(), nullptr);
}

}  // namespace
