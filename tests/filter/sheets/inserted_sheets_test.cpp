// SPDX-License-Identifier: Apache-2.0
// Cover and interleave insertions: the steps of every sequence as a pass carries them out, and the
// empty page that puts a back cover on a sheet of its own.
#include "filter/sheets/inserted_sheets.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vlfilter {
namespace {

// Writes every step as one short line, as a pass would carry it out.
class RecordingWriter : public InsertedSheetWriter {
public:
    // Kinds are logged as numbers: in the tables below 0 is the body, 1 the front cover, 2 the
    // back cover and 4 an interleave sheet.
    void mediaPair(SheetKind sheet) override { log += "media " + std::to_string(static_cast<int>(sheet)) + "\n"; }
    void coverDuplex(CoverKind coverKind) override {
        log += "duplex " + std::to_string(static_cast<int>(coverKind)) + "\n";
    }
    void restoreDuplex() override { log += "restore duplex\n"; }
    void emptyPage() override { log += "empty\n"; }
    // Pages count from 0, so the last page of a 9-page document is logged as "page 8".
    void coverPage(int page) override { log += "page " + std::to_string(page) + "\n"; }
    void repeatSheet() override { log += "repeat\n"; }
    std::string log;
};

// Turns a sequence into text that a table row can hold. A sequence without steps gives an empty
// string, which is how the rows state that nothing is inserted.
std::string written(const InsertSequence& sequence) {
    RecordingWriter writer;
    vWriteInsertSequence(sequence, writer);
    return writer.log;
}

// The settings of a job, its kinds given by their option numbers so that the tables stay short.
InsertedSheetSettings job(int front, int back, int interleave, int duplex, int faces, int total) {
    InsertedSheetSettings s;
    // The casts are unchecked on purpose: rows pass numbers such as 7 or -9 to see that an unknown
    // kind inserts nothing and takes no pages.
    s.frontCover = static_cast<CoverKind>(front);
    s.backCover = static_cast<CoverKind>(back);
    s.interleave = static_cast<InterleaveKind>(interleave);
    s.duplex = static_cast<DuplexKind>(duplex);
    s.faces = faces;
    s.totalPages = total;
    return s;
}

// Selects which of the four sequence functions a row calls.
enum class Sequence { BlankFront, PrintedFront, Interleave, Back };

struct SequenceCase {
    const char* name;
    Sequence sequence;
    InsertedSheetSettings settings;
    // The expected log, one line per step; empty when the settings do not ask for this insertion.
    const char* steps;
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

// Only the function named by the row runs, even if its settings ask for other insertions.
// BlankFrontNotAsked, for one, has a printed front cover, a blank back cover and interleave
// sheets, and still expects no steps from the blank front cover function.
TEST_P(SequenceTest, WritesTheStepsInOrder) {
    const SequenceCase& c = GetParam();
    InsertSequence steps;
    switch (c.sequence) {
        case Sequence::BlankFront:
            steps = blankFrontCoverSequence(c.settings);
            break;
        case Sequence::PrintedFront:
            steps = printedFrontCoverSequence(c.settings);
            break;
        case Sequence::Interleave:
            steps = interleaveSequence(c.settings);
            break;
        case Sequence::Back:
            steps = backCoverSequence(c.settings);
            break;
    }
    EXPECT_EQ(written(steps), c.steps);
}

// The job arguments are front, back, interleave, duplex, faces and total. A blank cover gets one
// empty page when one-sided and two when two-sided, to fill both sides. A printed cover sets its
// own duplex instead and restores the body's after the media has gone back to 0. An empty page
// that completes the body comes before the "media 2" step, since it belongs on the body's last
// sheet. Printed back covers take the last pages: with 9 pages, a double one prints pages 7 and 8.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceTest,
    ::testing::Values(
        SequenceCase{"BlankFrontOneSided", Sequence::BlankFront, job(1, 0, 0, 1, 4, 5), "media 1\nempty\nmedia 0\n"},
        SequenceCase{"BlankFrontTwoSided", Sequence::BlankFront, job(1, 0, 0, 3, 4, 5),
                     "media 1\nempty\nempty\nmedia 0\n"},
        SequenceCase{"BlankFrontNotAsked", Sequence::BlankFront, job(2, 1, 1, 2, 4, 5), ""},
        SequenceCase{"PrintedFrontSingle", Sequence::PrintedFront, job(2, 0, 0, 1, 4, 5),
                     "media 1\nduplex 2\npage 0\nmedia 0\nrestore duplex\n"},
        SequenceCase{"PrintedFrontDouble", Sequence::PrintedFront, job(3, 0, 0, 2, 4, 5),
                     "media 1\nduplex 3\npage 0\npage 1\nmedia 0\nrestore duplex\n"},
        SequenceCase{"PrintedFrontNotAsked", Sequence::PrintedFront, job(1, 3, 2, 2, 4, 5), ""},
        SequenceCase{"InterleaveBlank", Sequence::Interleave, job(0, 0, 1, 1, 2, 5), "media 4\nempty\nmedia 0\n"},
        SequenceCase{"InterleavePrinted", Sequence::Interleave, job(0, 0, 2, 1, 2, 5), "media 4\nrepeat\nmedia 0\n"},
        SequenceCase{"InterleaveNone", Sequence::Interleave, job(1, 1, 0, 2, 2, 5), ""},
        SequenceCase{"InterleaveUnknown", Sequence::Interleave, job(0, 0, 3, 1, 2, 5), ""},
        SequenceCase{"BackBlankOneSided", Sequence::Back, job(0, 1, 0, 1, 1, 3), "media 2\nempty\nmedia 0\n"},
        // 4 pages one to a side: an even number of sides, so no empty page before the cover.
        SequenceCase{"BackBlankTwoSided", Sequence::Back, job(0, 1, 0, 2, 1, 4), "media 2\nempty\nempty\nmedia 0\n"},
        // 3 pages one to a side: the body ends on a front side.
        SequenceCase{"BackBlankTwoSidedOddBody", Sequence::Back, job(0, 1, 0, 2, 1, 3),
                     "empty\nmedia 2\nempty\nempty\nmedia 0\n"},
        SequenceCase{"BackPrintedSingle", Sequence::Back, job(0, 2, 0, 1, 4, 9),
                     "media 2\nduplex 2\npage 8\nmedia 0\nrestore duplex\n"},
        SequenceCase{"BackPrintedDouble", Sequence::Back, job(0, 3, 0, 1, 4, 9),
                     "media 2\nduplex 3\npage 7\npage 8\nmedia 0\nrestore duplex\n"},
        // Two-sided 2-up, 7 pages, printed single covers: 5 body pages on 3 sides.
        SequenceCase{"BackAfterOddSides", Sequence::Back, job(2, 2, 0, 2, 2, 7),
                     "empty\nmedia 2\nduplex 2\npage 6\nmedia 0\nrestore duplex\n"},
        // A document shorter than its back cover: the page numbers fall before the document.
        SequenceCase{"BackDoubleOfOnePage", Sequence::Back, job(0, 3, 0, 1, 1, 1),
                     "media 2\nduplex 3\npage -1\npage 0\nmedia 0\nrestore duplex\n"},
        SequenceCase{"BackNotAsked", Sequence::Back, job(3, 0, 2, 2, 1, 9), ""},
        SequenceCase{"BackUnknownKind", Sequence::Back, job(0, 7, 0, 2, 1, 9), ""}),
    [](const auto& p) { return std::string(p.param.name); });

struct EmptyPageCase {
    const char* name;
    InsertedSheetSettings settings;
    // True when one empty page has to go out before the back cover.
    bool empty;
};

class EmptyPageBeforeBackCoverTest : public ::testing::TestWithParam<EmptyPageCase> {};

// The pages left after both covers are divided by the faces, rounded up, and an odd number of
// sides needs the empty page if the job is two-sided. With 4 faces, 9 pages fill 3 sides and need
// it, while 8 pages fill 2 and do not.
TEST_P(EmptyPageBeforeBackCoverTest, AddsOneWhenTheBodyEndsOnAFrontSide) {
    const EmptyPageCase& c = GetParam();
    EXPECT_EQ(bNeedToAddEmptyPageWithBackCoverPage(c.settings), c.empty);
}

// The extreme rows guard the arithmetic. HugeFaces has one side, but rounding up by adding faces -
// 1 to the total would overflow an int. MinimumTotal would overflow if the four cover pages were
// simply subtracted from INT_MIN. CoversTakeEveryPage leaves 4 - 2 - 2 = 0 body pages, so there is
// no side to complete. NegativeFaces counts as 1 face, which gives 4 sides, an even number.
INSTANTIATE_TEST_SUITE_P(Jobs, EmptyPageBeforeBackCoverTest,
                         ::testing::Values(EmptyPageCase{"SevenPagesTwoUpSingleCovers", job(2, 2, 0, 2, 2, 7), true},
                                           EmptyPageCase{"SamePagesShortEdge", job(2, 2, 0, 3, 2, 7), true},
                                           EmptyPageCase{"OneSidedNever", job(2, 2, 0, 1, 2, 7), false},
                                           EmptyPageCase{"EvenSides", job(0, 1, 0, 2, 4, 8), false},
                                           EmptyPageCase{"OddSidesLastPartlyFilled", job(0, 1, 0, 2, 4, 9), true},
                                           EmptyPageCase{"OneSide", job(1, 1, 0, 2, 4, 3), true},
                                           EmptyPageCase{"CoversTakeEveryPage", job(3, 3, 0, 2, 1, 4), false},
                                           EmptyPageCase{"NoTotal", job(0, 1, 0, 2, 1, 0), false},
                                           // A face count below 1 counts as 1.
                                           EmptyPageCase{"ZeroFaces", job(0, 1, 0, 2, 0, 3), true},
                                           EmptyPageCase{"NegativeFaces", job(0, 1, 0, 2, -6, 4), false},
                                           EmptyPageCase{"HugeTotal", job(0, 1, 0, 2, 1, INT_MAX), true},
                                           EmptyPageCase{"HugeFaces", job(0, 1, 0, 2, INT_MAX, INT_MAX), true},
                                           EmptyPageCase{"MinimumTotal", job(3, 3, 0, 2, 1, INT_MIN), false},
                                           EmptyPageCase{"UnknownCoverKindsTakeNoPages", job(9, -9, 0, 2, 1, 3), true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InsertedSheetsTest, CoverPagesAndBodyLimit) {
    // Indexed by cover kind: no cover and a blank cover take no document pages, a printed single
    // takes one and a printed double two.
    const int consumed[] = {0, 0, 1, 2};
    for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(iCoverPagesConsumed(static_cast<CoverKind>(kind)), consumed[kind]);
    // The values just outside 0 to 3 must give 0 and not index past a table.
    EXPECT_EQ(iCoverPagesConsumed(static_cast<CoverKind>(-1)), 0);
    EXPECT_EQ(iCoverPagesConsumed(static_cast<CoverKind>(4)), 0);
    // The limit is the total less the back cover's pages, here 9 - 1 = 8. A front cover does not
    // lower it, as the third check shows: a printed double front with a blank back leaves 9.
    EXPECT_EQ(iBodyPageLimit(job(0, 2, 0, 1, 4, 9)), 8);
    EXPECT_EQ(iBodyPageLimit(job(0, 3, 0, 1, 4, 9)), 7);
    EXPECT_EQ(iBodyPageLimit(job(3, 1, 0, 1, 4, 9)), 9);
    // The limit is not clamped at zero: 0 - 2 gives -2. Only the bottom of the int range is held,
    // where INT_MIN stays INT_MIN instead of wrapping to a large positive number.
    EXPECT_EQ(iBodyPageLimit(job(0, 3, 0, 1, 4, 0)), -2);
    EXPECT_EQ(iBodyPageLimit(job(0, 3, 0, 1, 4, INT_MIN)), INT_MIN);
    // The cover's page numbers count up from the body limit. At the held limit they are INT_MIN
    // and INT_MIN + 1, so neither is reached by subtracting from the total.
    EXPECT_EQ(written(backCoverSequence(job(0, 3, 0, 1, 4, INT_MIN))),
              "media 2\nduplex 3\npage " + std::to_string(INT_MIN) + "\npage " + std::to_string(INT_MIN + 1) +
                  "\nmedia 0\nrestore duplex\n");
}

}  // namespace
}  // namespace vlfilter
