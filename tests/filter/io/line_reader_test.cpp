// SPDX-License-Identifier: Apache-2.0
#include "filter/io/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bytewise_psgets.hpp"

namespace {

using namespace vlfilter;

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

namespace {

using Reader = char* (*)(char*, size_t*, FILE*);

// Every call's result (null or the line) until the end, then one more call that must be null.
// Before every third call one byte is read and a different one pushed back, so reads also start
// in stdio's push-back area.
std::vector<std::string> callsOf(Reader reader, FILE* f, size_t size) {
    std::vector<std::string> results;
    std::vector<char> buffer(size + 1, 'x');
    for (size_t call = 0;; ++call) {
        if (call % 3 == 2) {
            const int c = std::getc(f);
            if (c != EOF) std::ungetc(c == 'Q' ? 'q' : 'Q', f);
        }
        size_t length = size;
        const char* r = reader(buffer.data(), &length, f);
        if (r == nullptr) {
            results.push_back("<null " + std::to_string(length) + ">");
            length = size;
            results.push_back(reader(buffer.data(), &length, f) == nullptr ? "<null>" : "<line after the end>");
            return results;
        }
        results.emplace_back(buffer.data(), length + 1);  // the terminating zero included
        if (results.size() > 100000) return results;
    }
}

// Feeds bytes into a pipe from a thread, in pieces of 1, 2 and 3 bytes.
class PipeFeeder {
public:
    explicit PipeFeeder(const std::string& bytes) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        read_ = ::fdopen(fds[0], "rb");
        writer_ = std::thread([fd = fds[1], bytes] {
            for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 3 + 1) {
                const size_t n = std::min(piece, bytes.size() - at);
                if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
            }
            ::close(fd);
        });
    }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;
    ~PipeFeeder() {
        if (read_ != nullptr) {
            // Drain what is left so the writer never blocks, then close.
            while (std::getc(read_) != EOF) {
            }
            std::fclose(read_);
        }
        if (writer_.joinable()) writer_.join();
    }
    FILE* stream() const { return read_; }

private:
    FILE* read_ = nullptr;
    std::thread writer_;
};

// A file stream over bytes on which no stdio call was made yet, so setvbuf may still be used.
FilePtr untouchedStreamOf(const std::string& bytes) {
    FilePtr f(std::tmpfile());
    if (!f) return f;
    if (::write(fileno(f.get()), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fileno(f.get()), 0, SEEK_SET) != 0)
        f.reset();
    return f;
}

// Inputs whose terminators fall on every kind of boundary, and a long pseudo-random mix.
std::vector<std::string> trickyInputs() {
    std::vector<std::string> inputs = {
        "",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        "\r\r\n\r",
        "abc\r\ndef",
        "abc\rdef\n",
        "ab\r\r\r\n\n",
        std::string("a\0b\r\0\n\0", 7),
        std::string(4094, 'b') + "\r\n" + "tail",
        std::string(4095, 'c') + "\r\n",
        std::string(5000, 'd'),
    };
    std::mt19937 random(540);
    const char alphabet[] = {'a', '\r', '\n', '\0', 'Q', 'z'};
    std::string mix;
    for (int i = 0; i < 6000; ++i) mix.push_back(alphabet[random() % sizeof alphabet]);
    inputs.push_back(mix);
    return inputs;
}

TEST(Psgets, MatchesTheBytewiseRulesOnEveryKindOfStream) {
    struct Stream {
        const char* name;
        int mode;     // setvbuf mode, or -1 to keep the default buffer
        size_t size;  // setvbuf size
        bool memory;  // fmemopen (a file for the empty input, which fmemopen cannot open)
        bool pipe;
    };
    const Stream streams[] = {
        {"memory", -1, 0, true, false},
        {"memory, 1-byte buffer", _IOFBF, 1, true, false},
        {"file", -1, 0, false, false},
        {"file, 3-byte buffer", _IOFBF, 3, false, false},
        {"file, unbuffered", _IONBF, 0, false, false},
        {"pipe in tiny pieces", -1, 0, false, true},
        {"pipe, 2-byte buffer", _IOFBF, 2, false, true},
    };
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 4096};
    for (const std::string& input : trickyInputs()) {
        for (size_t size : sizes) {
            FilePtr reference = streamOf(input);
            const std::vector<std::string> expected = callsOf(bytewisePsgets, reference.get(), size);
            for (const Stream& s : streams) {
                std::vector<char> vbuf(s.size + 1);  // outlives the stream that uses it
                std::unique_ptr<PipeFeeder> feeder;
                FilePtr owned;
                FILE* f = nullptr;
                if (s.pipe) {
                    feeder = std::make_unique<PipeFeeder>(input);
                    f = feeder->stream();
                } else if (s.memory && !input.empty()) {
                    owned.reset(fmemopen(const_cast<char*>(input.data()), input.size(), "rb"));
                    f = owned.get();
                } else {
                    owned = untouchedStreamOf(input);
                    f = owned.get();
                }
                ASSERT_NE(f, nullptr) << s.name;
                if (s.mode != -1) {
                    ASSERT_EQ(std::setvbuf(f, s.mode == _IONBF ? nullptr : vbuf.data(), s.mode, s.size), 0);
                }
                EXPECT_EQ(callsOf(psgets, f, size), expected)
                    << s.name << ", input of " << input.size() << " bytes, size " << size;
            }
        }
    }
}

// Every call's result of a LineReader until the end, in the form of callsOf.
std::vector<std::string> readerCallsOf(FILE* f, size_t size, size_t chunkSize) {
    LineReader reader(f, chunkSize);
    std::vector<std::string> results;
    std::vector<char> buffer(size + 1, 'x');
    for (;;) {
        size_t length = size;
        if (reader.next(buffer.data(), &length) == nullptr) {
            results.push_back("<null " + std::to_string(length) + ">");
            length = size;
            results.push_back(reader.next(buffer.data(), &length) == nullptr ? "<null>" : "<line after the end>");
            return results;
        }
        results.emplace_back(buffer.data(), length + 1);
        if (results.size() > 100000) return results;
    }
}

// The job's reader takes large pieces of the stream but gives the lines psgets gives, whatever
// the size of its pieces: lines and terminators straddle them.
TEST(LineReader, MatchesTheBytewiseRulesForEveryPieceSize) {
    const size_t sizes[] = {1, 2, 3, 5, 4096};
    // Pieces of a page are mapped from a file (all but its last one).
    const size_t chunkSizes[] = {1, 2, 3, 16, 17, 4095, 4096, LineReader::kDefaultChunkSize};
    for (const std::string& input : trickyInputs()) {
        for (size_t size : sizes) {
            FilePtr reference = streamOf(input);
            std::vector<std::string> expected;
            {
                std::vector<char> buffer(size + 1);
                for (;;) {
                    size_t length = size;
                    if (bytewisePsgets(buffer.data(), &length, reference.get()) == nullptr) {
                        expected.push_back("<null " + std::to_string(length) + ">");
                        length = size;
                        expected.push_back(bytewisePsgets(buffer.data(), &length, reference.get()) == nullptr
                                               ? "<null>"
                                               : "<line after the end>");
                        break;
                    }
                    expected.emplace_back(buffer.data(), length + 1);
                }
            }
            for (size_t chunk : chunkSizes) {
                FilePtr file = streamOf(input);
                EXPECT_EQ(readerCallsOf(file.get(), size, chunk), expected)
                    << "file, input of " << input.size() << " bytes, size " << size << ", pieces of " << chunk;
            }
            PipeFeeder feeder(input);
            ASSERT_NE(feeder.stream(), nullptr);
            EXPECT_EQ(readerCallsOf(feeder.stream(), size, 7), expected)
                << "pipe, input of " << input.size() << " bytes, size " << size;
        }
    }
}

// The whole lines before a mark: where the lines as next() cuts them end, before the line the mark
// is in or, without one, before a line that may go on past the buffered bytes. Each input follows
// a first line "0\n", which fills the reader's buffer.
TEST(LineReader, WholeLinesBeforeAMarkEndWhereALineEnds) {
    struct Case {
        const char* name;
        std::string input;
        size_t lineSize;
        size_t run;  // with the mark at the first 'Q' (or mark), or at the end without one
        char mark = 'Q';
    };
    const Case cases[] = {
        {"lines, then the mark's line", "ab\ncd\nQx\n", 4096, 6},
        {"mark inside a line", "ab\ncdQ\n", 4096, 3},
        {"lone carriage return before the mark", "ab\rQ\n", 4096, 3},
        {"carriage return and line feed", "ab\r\ncdQ", 4096, 4},
        {"mark first", "Qab\n", 4096, 0},
        {"all whole lines", "ab\ncd\n", 4096, 6},
        {"a line that goes on", "ab\ncd", 4096, 3},
        {"a carriage return last may take a line feed", "ab\ncd\r", 4096, 3},
        {"full lines cut every size - 1 bytes", "abcdefgh", 4, 6},
        {"mark in the third piece", "abcdefQh", 4, 6},
        {"mark in the second piece", "abcdQfgh", 4, 3},
        {"a line feed with no room after its carriage return", "a\r\nQ", 3, 3},
        {"zero bytes are ordinary", std::string("a\0b\n\0Q", 6), 4096, 4},
        {"a mark on the line feed after a carriage return", "ab\r\ncd", 4096, 0, '\n'},
    };
    for (const Case& c : cases) {
        FilePtr f = streamOf("0\n" + c.input);
        LineReader reader(f.get());
        char first[8];
        size_t length = sizeof first;
        ASSERT_NE(reader.next(first, &length), nullptr) << c.name;
        const std::string_view ahead = reader.buffered();
        ASSERT_EQ(ahead, c.input) << c.name;
        EXPECT_EQ(reader.wholeLinesBefore(std::min(ahead.find(c.mark), ahead.size()), c.lineSize), c.run) << c.name;
    }
}

// Taking runs of whole lines up to the next mark between lines gives the bytes back in order, the
// runs hold no mark and end where the bytewise rules end a line, and every line read after a run
// is the one those rules give there: for every piece and buffer size.
TEST(LineReader, RunsBeforeMarksKeepTheBytewiseLines) {
    const size_t sizes[] = {2, 3, 5, 4096};
    const size_t chunkSizes[] = {1, 2, 3, 16, 17, 4095, 4096, LineReader::kDefaultChunkSize};
    for (const std::string& input : trickyInputs()) {
        for (size_t size : sizes) {
            std::vector<std::string> expected;
            std::vector<size_t> starts;  // where each bytewise line starts
            {
                FilePtr reference = streamOf(input);
                std::vector<char> buffer(size + 1);
                size_t offset = 0;
                for (;;) {
                    size_t length = size;
                    if (bytewisePsgets(buffer.data(), &length, reference.get()) == nullptr) break;
                    starts.push_back(offset);
                    expected.emplace_back(buffer.data(), length);
                    offset += length;
                }
            }
            for (size_t chunk : chunkSizes) {
                FilePtr file = streamOf(input);
                LineReader reader(file.get(), chunk);
                std::vector<char> buffer(size + 1);
                size_t offset = 0;
                std::string where = std::to_string(input.size()) + " bytes, size " + std::to_string(size) +
                                    ", pieces of " + std::to_string(chunk);
                for (size_t guard = 0; guard <= input.size() + 1; ++guard) {
                    const std::string_view ahead = reader.buffered();
                    const size_t run = reader.wholeLinesBefore(std::min(ahead.find('Q'), ahead.size()), size);
                    ASSERT_LE(run, ahead.size()) << where;
                    ASSERT_EQ(ahead.substr(0, run), std::string_view(input).substr(offset, run)) << where;
                    ASSERT_EQ(ahead.substr(0, run).find('Q'), std::string_view::npos) << where;
                    reader.skip(run);
                    offset += run;
                    const auto line = std::lower_bound(starts.begin(), starts.end(), offset);
                    ASSERT_TRUE(offset == input.size() || (line != starts.end() && *line == offset))
                        << where << ": a run ends inside a line at " << offset;
                    size_t length = size;
                    if (reader.next(buffer.data(), &length) == nullptr) {
                        EXPECT_EQ(offset, input.size()) << where;
                        break;
                    }
                    ASSERT_EQ(std::string(buffer.data(), length), expected[static_cast<size_t>(line - starts.begin())])
                        << where << " at " << offset;
                    offset += length;
                }
            }
        }
    }
}

// A reader starts where its stream stands, read by offset or through the stream: at the start,
// inside a page, at a page boundary, near and at the end, and after a byte the stream holds in
// its own buffer.
TEST(LineReader, StartsWhereTheStreamStands) {
    std::string input;
    for (int line = 0; input.size() < 5 * 4096; ++line) input += "line " + std::to_string(line) + "\r\n";
    struct Case {
        const char* name;
        long position;
        bool readOneByte;  // the stream reads a byte into its buffer first
    };
    const Case cases[] = {
        {"start", 0, false},
        {"inside the first page", 1000, false},
        {"a page boundary", 8192, false},
        {"near the end", static_cast<long>(input.size()) - 5, false},
        {"the end", static_cast<long>(input.size()), false},
        {"after a buffered byte", 4000, true},
    };
    for (const Case& c : cases) {
        FilePtr file = streamOf(input);
        ASSERT_EQ(std::fseek(file.get(), c.position, SEEK_SET), 0);
        size_t from = static_cast<size_t>(c.position);
        if (c.readOneByte) {
            std::fgetc(file.get());
            ++from;
        }
        FilePtr reference = streamOf(input.substr(from));
        std::vector<std::string> expected;
        {
            char buffer[4096];
            for (size_t length = sizeof buffer; bytewisePsgets(buffer, &length, reference.get()) != nullptr;
                 length = sizeof buffer)
                expected.emplace_back(buffer, length);
        }
        LineReader reader(file.get(), 4096);
        std::vector<std::string> lines;
        char buffer[4096];
        for (size_t length = sizeof buffer; reader.next(buffer, &length) != nullptr; length = sizeof buffer)
            lines.emplace_back(buffer, length);
        EXPECT_EQ(lines, expected) << c.name;
    }
}

// A stream that cannot be read ends the lines as its end would; the reader and the stream's error
// flag tell.
TEST(LineReader, AReadErrorEndsTheInputWithTheStreamsErrorSet) {
    FilePtr directory(std::fopen("/", "rb"));
    ASSERT_TRUE(directory);
    LineReader reader(directory.get());
    char buffer[16];
    size_t length = sizeof buffer;
    EXPECT_EQ(reader.next(buffer, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.shrank());
    EXPECT_NE(std::ferror(directory.get()), 0);
}

}  // namespace
