// SPDX-License-Identifier: Apache-2.0
// The JPEG frame reader and the DCTDecode wrapper: which JPEGs the printer can decode, and a
// wrapped JPEG that Ghostscript prints as one page.
#include "printerapp/jpeg_postscript.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "render_support.hpp"
#include "test_support.hpp"

namespace {

// Copies by the string's length, so zero bytes inside the data are kept.
std::vector<unsigned char> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// SOI, then a frame segment of the given marker, precision, size and components.
std::string frame(unsigned char marker, int precision, int height, int width, int components) {
    // The length field counts itself but not the marker: 8 bytes of fixed fields and 3 for each
    // component, so 17 for three components. Building from a list of characters keeps the zero
    // bytes.
    std::string segment = {'\xff', '\xd8', '\xff', static_cast<char>(marker), 0, static_cast<char>(8 + 3 * components)};
    segment += static_cast<char>(precision);
    // JPEG stores the height before the width, high byte first: a height of 600 becomes 0x02 0x58.
    segment += {static_cast<char>(height >> 8), static_cast<char>(height & 0xff), static_cast<char>(width >> 8),
                static_cast<char>(width & 0xff), static_cast<char>(components)};
    // Each component has a number counted from 1, sampling factors of 1 by 1, and quantisation
    // table 0.
    for (int i = 0; i < components; ++i) segment += {static_cast<char>(i + 1), '\x11', 0};
    return segment;
}

TEST(JpegHeader, FramesThePrinterCanAndCannotDecode) {
    struct Case {
        const char* name;
        std::string data;
        int width, height, components;
        bool inverted;
        const char* error;
    };
    // The explicit 18 is needed because the data holds zero bytes. The literal is split before
    // "Adobe" since "A" and "d" are hex digits and would be read as part of the \x0e escape.
    const std::string adobe = std::string(
        "\xff\xd8\xff\xee\x00\x0e"
        "Adobe\x00\x64\x00\x00\x00\x00\x02",
        18);
    // A null error marks a frame that has to be accepted. frame() takes the height first while a
    // row expects the width first, so frame(0xC0, 8, 20, 30, 1) has to give 30 by 20. The Adobe
    // row drops the frame's first two bytes, since the prefix already has the SOI. The overlong
    // segment claims 256 bytes in 8 bytes of data.
    const Case cases[] = {
        {"baseline gray", frame(0xC0, 8, 20, 30, 1), 30, 20, 1, false, nullptr},
        {"progressive RGB", frame(0xC2, 8, 600, 800, 3), 800, 600, 3, false, nullptr},
        {"Adobe CMYK", adobe + frame(0xC1, 8, 2, 2, 4).substr(2), 2, 2, 4, true, nullptr},
        {"CMYK without Adobe marker", frame(0xC0, 8, 2, 2, 4), 2, 2, 4, false, nullptr},
        {"not a JPEG", "GIF89a", 0, 0, 0, false, "not a JPEG"},
        {"arithmetic coding", frame(0xC9, 8, 2, 2, 1), 0, 0, 0, false, "cannot decode"},
        {"12-bit samples", frame(0xC1, 12, 2, 2, 1), 0, 0, 0, false, "8-bit"},
        {"two components", frame(0xC0, 8, 2, 2, 2), 0, 0, 0, false, "2 colour components"},
        {"height from a later DNL marker", frame(0xC0, 8, 0, 2, 1), 0, 0, 0, false, "picture size"},
        {"segment longer than the data", std::string("\xff\xd8\xff\xe0\x01\x00xx", 8), 0, 0, 0, false, "frame"},
        {"scan before any frame", std::string("\xff\xd8\xff\xda\x00\x02", 6), 0, 0, 0, false, "frame"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto info = vlprinterapp::parseJpegHeader(bytes(c.data), error);
        if (c.error == nullptr) {
            // Has to stop the test, because the next lines dereference the result.
            ASSERT_TRUE(info.has_value()) << c.name << ": " << error;
            EXPECT_EQ(info->width, c.width) << c.name;
            EXPECT_EQ(info->height, c.height) << c.name;
            EXPECT_EQ(info->components, c.components) << c.name;
            EXPECT_EQ(info->invertedCmyk, c.inverted) << c.name;
        } else {
            EXPECT_FALSE(info.has_value()) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(JpegPostScript, WrappedJpegIsOneCountedBinarySectionThatPrints) {
    vltest::TempDir dir;
    const std::string jpeg = vltest::sourceDir() + "/tests/fuzz/corpus/jpeg_header/gray.jpg";
    const std::string ps = dir.file("out.ps");
    std::string error;
    ASSERT_TRUE(vlprinterapp::writeJpegPostScript(jpeg, ps, vlprinterapp::PageBox{}, error)) << error;
    const std::string doc = vltest::readFile(ps);
    const size_t begin = doc.find("%%BeginBinary: ");
    ASSERT_NE(begin, std::string::npos);
    // The data starts right after the line break that ends the comment line.
    const size_t dataStart = doc.find('\n', begin) + 1;
    // 15 is the length of "%%BeginBinary: "; stoul stops at the first character that is not a
    // digit.
    const size_t count = std::stoul(doc.substr(begin + 15));
    // 13 is the length of the closing text with both its line breaks. A count that is off by even
    // one byte moves the comparison and fails.
    EXPECT_EQ(doc.compare(dataStart + count, 13, "\n%%EndBinary\n"), 0) << "the count covers the data exactly";
    // The wrapper may add less than 1024 bytes. The subtraction is unsigned, so a document shorter
    // than the JPEG wraps to a huge number and fails as well.
    EXPECT_EQ(doc.size() - vltest::readFile(jpeg).size() < 1024, true);

    const vltest::RenderResult rendered = vltest::renderPostScript(doc);
    EXPECT_TRUE(rendered.ok) << rendered.errors;
    EXPECT_EQ(rendered.sheets.size(), 1u);
    // The first call created this path, so the same call now has to be refused.
    EXPECT_FALSE(vlprinterapp::writeJpegPostScript(jpeg, ps, vlprinterapp::PageBox{}, error))
        << "an existing file is never written through";
}

}  // namespace
