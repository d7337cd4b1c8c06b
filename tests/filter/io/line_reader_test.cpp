#include "filter/io/line_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A stream over a copy of bytes (tmpfile, so empty input works too).
FilePtr streamOf(const std::string& bytes) {
    FilePtr f(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

// Every line psgets returns for the bytes, read with buffers of the given size.
std::vector<std::string> readAll(const std::string& bytes, size_t size) {
    FilePtr f = streamOf(bytes);
    std::vector<char> buffer(size + 1, 'x');
    std::vector<std::string> lines;
    for (;;) {
        size_t length = size;
        char* r = psgets(buffer.data(), &length, f.get());
        EXPECT_LT(length, size);
        EXPECT_EQ(buffer[length], '\0');
        if (r == nullptr) {
            EXPECT_EQ(length, 0u);
            break;
        }
        EXPECT_EQ(r, buffer.data());
        lines.emplace_back(buffer.data(), length);
        if (lines.size() > bytes.size() + 1) break;  // a reader that never ends
    }
    return lines;
}

TEST(Psgets, SplitsLinesAtEveryTerminator) {
    struct Case {
        std::string input;
        size_t size;
        std::vector<std::string> lines;
    };
    const std::string long4095(4095, 'a');
    const std::string ordinary4094(4094, 'b');
    const Case cases[] = {
        {"abc\r\ndef", 4096, {"abc\r\n", "def"}},
        {"abc\rdef\n", 4096, {"abc\r", "def\n"}},
        {"abc\n\ndef\n", 4096, {"abc\n", "\n", "def\n"}},
        {"abc\r", 4096, {"abc\r"}},
        {"\r\r\n\r", 4096, {"\r", "\r\n", "\r"}},
        {"", 4096, {}},
        {long4095 + "cd\n", 4096, {long4095, "cd\n"}},
        {ordinary4094 + "\r\n", 4096, {ordinary4094 + "\r", "\n"}},
        {ordinary4094 + "\rX", 4096, {ordinary4094 + "\r", "X"}},
        {"abcdef", 3, {"ab", "cd", "ef"}},
        {"a\r\n", 2, {"a", "\r", "\n"}},
        {std::string("a\0b\n\0\n", 6), 4096, {std::string("a\0b\n", 4), std::string("\0\n", 2)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readAll(c.input, c.size), c.lines) << "input of " << c.input.size() << " bytes, size " << c.size;
    }
}

TEST(Psgets, SizeOneStoresAnEmptyTextWithoutReading) {
    FilePtr f = streamOf("abc\n");
    char buffer[1] = {'x'};
    size_t length = 1;
    EXPECT_EQ(psgets(buffer, &length, f.get()), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(std::getc(f.get()), 'a');
}

TEST(Psgets, ZeroBytesAreCountedButEndTheText) {
    FilePtr f = streamOf(std::string("%%EndBinary\0tail\n", 17));
    char buffer[4096];
    size_t length = sizeof buffer;
    ASSERT_NE(psgets(buffer, &length, f.get()), nullptr);
    EXPECT_EQ(length, 17u);
    EXPECT_STREQ(buffer, "%%EndBinary");
}

}  // namespace
