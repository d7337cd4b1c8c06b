// SPDX-License-Identifier: Apache-2.0
// When a job's print data may leave for the device: only once the programs that read the whole
// document have ended well and the first page is whole; never when the conversion fails first.
#include "printerapp/held_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vlprinterapp::HeldOutput;

// One step of a chain as the output sees it: bytes that come, or a program that ends.
struct Step {
    std::string bytes;
    int endedProgram = -1;  // with endedStatus, when bytes is empty
    int endedStatus = 0;
    size_t sentAfter;  // what the device holds after the step
};

TEST(HeldOutput, SendsNothingUntilTheDocumentWasReadAndTheFirstPageIsWhole) {
    const std::string head = "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS-Adobe-3.0\n";
    const std::string page1 = "%%Page: 1 1\n(P1) show showpage\n";
    const struct {
        const char* name;
        size_t checked;
        std::vector<Step> steps;
        bool converted;
        size_t sentAtEnd;
    } cases[] = {
        // The checked program ends after the first page is whole: all goes then.
        {"pdf",
         1,
         {{head + page1, -1, 0, 0}, {"%%Page: 2 2\n", -1, 0, 0}, {"", 0, 0, head.size() + page1.size() + 12}},
         true,
         head.size() + page1.size() + 12},
        // A page comment cut between two pieces still counts, once.
        {"cut-comment",
         0,
         {{head + page1 + "\n%%Pa", -1, 0, 0}, {"ge: 2 2\n", -1, 0, head.size() + page1.size() + 13}},
         true,
         head.size() + page1.size() + 13},
        // The trailer after one page ends it too.
        {"one-page",
         0,
         {{head + page1, -1, 0, 0}, {"%%Trailer\n", -1, 0, head.size() + page1.size() + 10}},
         true,
         head.size() + page1.size() + 10},
        // The reader fails: what the later programs made of its output never leaves.
        {"reader-fails", 1, {{head, -1, 0, 0}, {"", 0, 1, 0}, {page1 + "%%Trailer\n%%EOF\n", -1, 0, 0}}, false, 0},
        // A whole page from a chain whose reader has not ended waits; the chain times out.
        {"reader-runs", 1, {{head + page1 + "%%Page: 2 2\n%%Trailer\n", -1, 0, 0}}, false, 0},
        // A document without page comments goes when the chain ends well.
        {"no-pages", 0, {{head + "(x) show showpage\n", -1, 0, 0}}, true, head.size() + 18},
        // The filter failing at the end drops what was held.
        {"filter-fails", 0, {{head + page1, -1, 0, 0}, {"", 2, 1, 0}}, false, 0},
    };
    for (const auto& c : cases) {
        std::string sent;
        HeldOutput output(
            [&sent](const char* data, size_t size) {
                sent.append(data, size);
                return true;
            },
            c.checked);
        size_t step = 0;
        for (const Step& s : c.steps) {
            if (s.endedProgram >= 0)
                output.programEnded(static_cast<size_t>(s.endedProgram), s.endedStatus);
            else
                EXPECT_TRUE(output.write(s.bytes.data(), s.bytes.size()));
            EXPECT_EQ(sent.size(), s.sentAfter) << c.name << ", step " << step++;
        }
        EXPECT_TRUE(output.finish(c.converted));
        EXPECT_EQ(sent.size(), c.sentAtEnd) << c.name;
        EXPECT_EQ(output.released(), c.sentAtEnd > 0) << c.name;
    }
}

// Past its limit the output goes as it is, so that a first page of any size cannot fill the
// server's memory.
TEST(HeldOutput, ALongFirstPageGoesOutAtTheLimit) {
    std::string sent;
    HeldOutput output(
        [&sent](const char* data, size_t size) {
            sent.append(data, size);
            return true;
        },
        0, 1000);
    const std::string piece(600, 'x');
    EXPECT_TRUE(output.write(piece.data(), piece.size()));
    EXPECT_EQ(sent.size(), 0u);
    EXPECT_TRUE(output.write(piece.data(), piece.size()));
    EXPECT_EQ(sent.size(), 1200u);
    EXPECT_TRUE(output.write(piece.data(), piece.size()));
    EXPECT_EQ(sent.size(), 1800u);
}

}  // namespace
