// SPDX-License-Identifier: Apache-2.0
// Bytes of a file handed to the output sink: whichever way the sink moves them (spliced into a
// pipe, copied in the kernel to a file or a socket, read and written where the kernel refuses
// that), the output holds every byte in the order it was handed over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "filter/io/output_sink.hpp"
#include "platform/cf/unique_fd.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;

// A source file of distinct lines, so that a byte out of place shows.
std::string sourceText(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + " of the source file\n";
    text.resize(size);
    return text;
}

// Everything the descriptor gives until its end.
std::string drain(int fd) {
    std::string all;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
}

// Hands the sink a mix of its own bytes and the source's: short and long runs, runs that follow
// each other, repeats of the bytes ahead and a write that is none; returns what the output must
// hold. Checks the sink's count and last byte on the way.
std::string writeMix(OutputSink& out, int fd, const std::string& src) {
    std::string expected;
    auto own = [&](const std::string& text) {
        EXPECT_TRUE(out.write(text));
        expected += text;
    };
    auto file = [&](size_t from, size_t n) {
        EXPECT_TRUE(out.writeFileBytes(fd, static_cast<int64_t>(from), std::string_view(src).substr(from, n)));
        expected += src.substr(from, n);
    };
    own("%!PS header\n");
    file(0, 100);          // short: copied, yet the runs after it join it
    file(100, 40000);      // long enough together to move from the file
    file(40100, 3000000);  // past the most one move takes
    // The pass repeats the line ahead (it joins the run), then writes one of its own.
    out.noteFileBytesAhead(fd, 3040100, std::string_view(src).substr(3040100, 60));
    own(src.substr(3040100, 20));
    own(src.substr(3040120, 40));
    own("inserted line\n");
    own(src.substr(3040160, 10));  // not ahead of the file bytes any more: copied
    out.clearFileBytesAhead();
    EXPECT_EQ(out.bytesWritten(), static_cast<int64_t>(expected.size()));
    file(3100000, 200000);  // a run elsewhere in the file
    EXPECT_EQ(out.lastByte(), static_cast<unsigned char>(src[3299999]));
    file(3400000, 50000);  // right after it, but not where it ends
    file(3300000, 100);
    EXPECT_EQ(out.bytesWritten(), static_cast<int64_t>(expected.size()));
    own("%%EOF\n");
    file(5, 7);
    return expected;
}

class FileBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        src_ = sourceText(4 * 1024 * 1024);
        vltest::writeFile(dir_.file("source"), src_);
        fd_.reset(::open(dir_.file("source").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd_);
    }

    vltest::TempDir dir_;
    std::string src_;
    cf::UniqueFd fd_;
};

// A pipe and a socket are read while the sink writes; the files are read afterwards. A file
// opened for appending takes no copy in the kernel, so its bytes are read and written.
TEST_F(FileBytesTest, EveryTargetGetsTheBytesInTheOrderTheyWereHandedOver) {
    struct Target {
        const char* name;
        std::function<void(int fds[2])> open;  // fds[1] is written, fds[0] read
    };
    const std::string path = dir_.file("out");
    const Target targets[] = {
        {"pipe", [](int fds[2]) { ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0); }},
        {"socket", [](int fds[2]) { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }},
        {"file",
         [&](int fds[2]) {
             fds[1] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             fds[0] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         }},
        {"file opened for appending",
         [&](int fds[2]) {
             fds[1] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
             fds[0] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         }},
    };
    for (const Target& t : targets) {
        int fds[2] = {-1, -1};
        t.open(fds);
        cf::UniqueFd reader(fds[0]);
        cf::UniqueFd writer(fds[1]);
        ASSERT_TRUE(reader && writer) << t.name;
        std::string got;
        std::thread readAll;
        const bool streamed = std::string(t.name) == "pipe" || std::string(t.name) == "socket";
        if (streamed) readAll = std::thread([&] { got = drain(reader.get()); });
        std::string expected;
        {
            OutputSink out = OutputSink::toDescriptor(writer.get());
            expected = writeMix(out, fd_.get(), src_);
            EXPECT_TRUE(out.flush()) << t.name;
            EXPECT_FALSE(out.failed()) << t.name;
        }
        writer.reset();
        if (streamed) {
            readAll.join();
        } else {
            got = drain(reader.get());
        }
        EXPECT_EQ(got.size(), expected.size()) << t.name;
        EXPECT_TRUE(got == expected) << t.name;
    }
}

// Standard output may be a non-blocking pipe or socket (a spooler's own choice); with a slow
// reader it is soon full. The sink waits for it, so no byte is lost and the job does not fail:
// its own writes, the file bytes it moves, and through a stdio stream as the filter writes.
TEST_F(FileBytesTest, ANonBlockingTargetWithASlowReaderIsWaitedFor) {
    for (const bool socket : {false, true}) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(testing::Message() << (socket ? "socket" : "pipe") << (stream ? ", stdio stream" : ""));
            int fds[2] = {-1, -1};
            ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC), 0);
            cf::UniqueFd reader(fds[0]);
            cf::UniqueFd writer(fds[1]);
            ASSERT_EQ(::fcntl(writer.get(), F_SETFL, O_NONBLOCK), 0);
            std::string got;
            std::thread slowReader([&] {
                char buffer[4096];
                ssize_t n = 0;
                while ((n = ::read(reader.get(), buffer, sizeof buffer)) > 0) {
                    got.append(buffer, static_cast<size_t>(n));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the slow reader
                }
            });
            std::string expected;
            FILE* file = stream ? ::fdopen(writer.release(), "w") : nullptr;
            if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
            {
                OutputSink out = stream ? OutputSink::toStream(file) : OutputSink::toDescriptor(writer.get());
                expected = writeMix(out, fd_.get(), src_);
                EXPECT_TRUE(out.flush());
                EXPECT_FALSE(out.failed());
            }
            if (file != nullptr) {
                EXPECT_EQ(std::fclose(file), 0);
            }
            writer.reset();
            slowReader.join();
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

// A stdio stream keeps its own buffer: what it holds goes out before the file bytes.
TEST_F(FileBytesTest, AStreamSinkEmptiesTheStreamsBufferFirst) {
    FILE* file = std::fopen(dir_.file("out").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::string expected;
    {
        OutputSink out = OutputSink::toStream(file);
        expected = writeMix(out, fd_.get(), src_);
        EXPECT_TRUE(out.flush());
    }
    std::fclose(file);
    EXPECT_TRUE(vltest::readFile(dir_.file("out")) == expected);
}

// A memory sink keeps the bytes it was shown.
TEST_F(FileBytesTest, AMemorySinkKeepsTheBytesItWasShown) {
    OutputSink out = OutputSink::toMemory();
    const std::string expected = writeMix(out, fd_.get(), src_);
    EXPECT_TRUE(out.flush());
    EXPECT_TRUE(out.contents() == expected);
}

// Bytes still to move when their file shrank, or when the reader of the pipe went away, are
// lost: the sink says so, as for any write it could not make.
TEST_F(FileBytesTest, FileBytesThatCannotBeMovedFailTheSink) {
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        cf::UniqueFd reader(fds[0]);
        cf::UniqueFd writer(fds[1]);
        std::thread readAll([&] { drain(reader.get()); });
        OutputSink out = OutputSink::toDescriptor(writer.get());
        EXPECT_TRUE(out.writeFileBytes(fd_.get(), 0, std::string_view(src_).substr(0, 500000)));
        ASSERT_EQ(::truncate(dir_.file("source").c_str(), 100000), 0);
        EXPECT_FALSE(out.flush());
        EXPECT_TRUE(out.failed());
        EXPECT_FALSE(out.write("more\n"));
        writer.reset();
        readAll.join();
    }
    {
        vltest::writeFile(dir_.file("source"), src_);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        cf::UniqueFd writer(fds[1]);
        ::close(fds[0]);
        OutputSink out = OutputSink::toDescriptor(writer.get());
        EXPECT_TRUE(out.writeFileBytes(fd_.get(), 0, std::string_view(src_).substr(0, 500000)));
        EXPECT_FALSE(out.flush());
        EXPECT_TRUE(out.failed());
    }
    // (A pipe that takes no more without waiting is waited for: ANonBlockingTargetWithASlowReaderIsWaitedFor.)
}

// A reader that closes its file first lets the sink go of it: the bytes are out by then.
TEST_F(FileBytesTest, ReleasingAFileMovesItsBytesBeforeItIsClosed) {
    const std::string path = dir_.file("out");
    cf::UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    cf::UniqueFd own(::open(dir_.file("source").c_str(), O_RDONLY | O_CLOEXEC));
    OutputSink out = OutputSink::toDescriptor(writer.get());
    EXPECT_TRUE(out.write("head\n"));
    EXPECT_TRUE(out.writeFileBytes(own.get(), 10, std::string_view(src_).substr(10, 200000)));
    EXPECT_TRUE(out.releaseFile(own.get()));
    own.reset();
    EXPECT_TRUE(out.write("tail\n"));
    EXPECT_TRUE(out.flush());
    EXPECT_TRUE(vltest::readFile(path) == "head\n" + src_.substr(10, 200000) + "tail\n");
}

}  // namespace
