// SPDX-License-Identifier: Apache-2.0
// The bound on a repeated log line: written kMaxRepeats times, a note, then nothing until
// another line comes, which starts over.
#include "printerapp/log_repeats.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using vlprinterapp::LogRepeat;
using vlprinterapp::nextLogLine;

TEST(LogRepeats, ALineInALoopIsWrittenABoundedNumberOfTimes) {
    std::thread([] {
        int written = 0;
        int notes = 0;
        for (int i = 0; i < 100000; ++i) {
            const LogRepeat what = nextLogLine("PNG: Read Error");
            written += what == LogRepeat::Write ? 1 : 0;
            notes += what == LogRepeat::WriteNote ? 1 : 0;
        }
        EXPECT_EQ(written, vlprinterapp::kMaxRepeats);
        EXPECT_EQ(notes, 1);
        EXPECT_EQ(nextLogLine("another line"), LogRepeat::Write);
        EXPECT_EQ(nextLogLine("PNG: Read Error"), LogRepeat::Write);
        EXPECT_EQ(nextLogLine("PNG: Read Error"), LogRepeat::Write);
    }).join();
}

}  // namespace
