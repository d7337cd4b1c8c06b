// SPDX-License-Identifier: Apache-2.0
// Paper size, margins and the fit scale: custom sizes parsed from "media", the marked size of a
// real PPD opened and marked as the filter does it, hand-built PPD records for the corner cases.
#include "filter/impose/paper_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "filter_fixtures.hpp"

namespace vlfilter {
namespace {

using vltest::CupsOptions;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Lets the unique_ptr below release a PPD through ppdClose. The pointer skips the call when it
// holds null, so a failed open needs no special handling.
struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdFile = std::unique_ptr<ppd_file_t, PpdCloser>;

// The geometry fixture PPD with its defaults and the job's options marked.
PpdFile openMarkedPpd(const CupsOptions& options) {
    // A failed open leaves the pointer empty and the marking is skipped. The caller has to test
    // the result before it uses it.
    PpdFile ppd(ppdOpenFile((vltest::sourceDir() + "/tests/fixtures/impose/geometry.ppd").c_str()));
    if (ppd) {
        // Defaults go first because marking a choice replaces the earlier mark of the same option.
        // In the opposite order the defaults would overwrite the media that the job asked for.
        ppdMarkDefaults(ppd.get());
        cupsMarkOptions(ppd.get(), options.count(), options.options());
    }
    return ppd;
}
#pragma GCC diagnostic pop

// For rows with custom false, width and length must be 0, because the test then compares them with
// a default CustomPaperSize.
struct CustomCase {
    const char* media;
    bool custom;
    int width;
    int length;
};

class CustomSizeTest : public ::testing::TestWithParam<CustomCase> {};

TEST_P(CustomSizeTest, ReadsWidthAndLengthFromMediaValue) {
    const CustomCase& c = GetParam();
    CupsOptions options{{"media", c.media}};
    const JobOptions job = readJobOptions(options.count(), options.options());
    EXPECT_EQ(job.customPaper.has_value(), c.custom);
    const CustomPaperSize custom = job.customPaper.value_or(CustomPaperSize{});
    EXPECT_EQ(custom.width, c.width);
    EXPECT_EQ(custom.length, c.length);
    // With a null PPD the size can only come from the job's own custom size, so negative and zero
    // values must also arrive here unchanged.
    if (c.custom) {
        int size[2] = {0, 0};
        vGetPaperSize(nullptr, job, size);
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.length);
    }
}

// The "Custom." prefix is matched with its case and may stand after other text; alone it already
// counts as custom, with both numbers 0. No name generator is given, so the test names are
// positions in this list and shift when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Media, CustomSizeTest,
                         ::testing::Values(CustomCase{"Custom.612x792", true, 612, 792},
                                           // Fractions and units are dropped: the numbers are points.
                                           CustomCase{"Custom.8.5x11in", true, 8, 11},
                                           CustomCase{"Letter,Custom.100x200", true, 100, 200},
                                           // The length follows the value's first 'x', here inside "Executive".
                                           CustomCase{"Executive,Custom.100x200", true, 100, 0},
                                           // No 'x' at all: no length, and nothing read past the value.
                                           CustomCase{"Custom.300", true, 300, 0}, CustomCase{"Custom.", true, 0, 0},
                                           CustomCase{"Custom.-50x-60", true, -50, -60},
                                           CustomCase{"Custom.x", true, 0, 0},
                                           CustomCase{"custom.100x200", false, 0, 0}, CustomCase{"A4", false, 0, 0},
                                           CustomCase{"", false, 0, 0}));

TEST(PaperGeometryTest, WithoutMediaNothingIsCustomAndSizeIsLeftAlone) {
    CupsOptions none;
    EXPECT_FALSE(readJobOptions(none.count(), none.options()).customPaper.has_value());
    int size[2] = {0, 0};
    vGetPaperSize(nullptr, readJobOptions(none.count(), none.options()), size);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    // Starting at -1 shows that the 12s are written by the call, even without a PPD.
    int margins[2] = {-1, -1};
    vGetPaperMargin(nullptr, readJobOptions(none.count(), none.options()), margins);
    EXPECT_EQ(margins[0], 12);
    EXPECT_EQ(margins[1], 12);
}

// Expected values are whole points with the fraction cut off: A4 is about 841.9 points long and
// gives 841, where rounding would give 842.
struct MarkedCase {
    const char* name;
    const char* media;  // nullptr: the PPD's default
    int size[2];
    int margins[2];
};

class MarkedPpdTest : public ::testing::TestWithParam<MarkedCase> {};

TEST_P(MarkedPpdTest, ReadsSizeAndMarginsOfTheMarkedPageSize) {
    const MarkedCase& c = GetParam();
    CupsOptions options;
    // Without a media option the PPD keeps its default page size marked, which is what the first
    // case reads.
    if (c.media != nullptr) options.add("media", c.media);
    PpdFile ppd = openMarkedPpd(options);
    ASSERT_TRUE(ppd);
    int size[2] = {0, 0};
    int margins[2] = {0, 0};
    // The same options serve twice: they marked the PPD above and are parsed again here. The
    // custom case needs both, as its size comes from the parsed value and its margins from the
    // PPD.
    vGetPaperSize(ppd.get(), readJobOptions(options.count(), options.options()), size);
    vGetPaperMargin(ppd.get(), readJobOptions(options.count(), options.options()), margins);
    EXPECT_EQ(size[0], c.size[0]);
    EXPECT_EQ(size[1], c.size[1]);
    EXPECT_EQ(margins[0], c.margins[0]);
    EXPECT_EQ(margins[1], c.margins[1]);
}

INSTANTIATE_TEST_SUITE_P(Ppd, MarkedPpdTest,
                         ::testing::Values(MarkedCase{"DefaultA4Truncated", nullptr, {595, 841}, {18, 24}},
                                           MarkedCase{"Letter", "Letter", {612, 792}, {12, 12}},
                                           // The marked custom entry is not consulted: size from the value, margins
                                           // from the PPD's custom-size margins.
                                           MarkedCase{"Custom", "Custom.300x400", {300, 400}, {9, 15}}),
                         [](const auto& p) { return std::string(p.param.name); });

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// A PPD record holding only the given page sizes.
struct HandMadePpd {
    // The record points into this array, so a HandMadePpd must stay where it was built; a copy
    // would still refer to the sizes of its source. Nothing here is allocated, so it is not handed
    // to ppdClose.
    ppd_size_t sizes[3]{};
    ppd_file_t ppd{};
    HandMadePpd() {
        ppd.sizes = sizes;
        // All three entries count from the start. Those a test doesn't set stay zeroed and
        // therefore unmarked.
        ppd.num_sizes = 3;
        // Fractions of .9 tell truncation from rounding: 7.9 must become 7, not 8.
        ppd.custom_margins[0] = 7.9f;
        ppd.custom_margins[1] = 8.9f;
    }
    void set(int i, bool marked, float width, float length, float left, float bottom) {
        sizes[i].marked = marked ? 1 : 0;
        sizes[i].width = width;
        sizes[i].length = length;
        sizes[i].left = left;
        sizes[i].bottom = bottom;
    }
};
#pragma GCC diagnostic pop

TEST(PaperGeometryTest, FirstMarkedEntryWinsAndUnmarkedPpdGivesDefaults) {
    CupsOptions none;
    HandMadePpd hand;
    // Entry 0 is unmarked and must be passed over, while entry 2 is marked as well and must lose
    // to entry 1. Each entry has different numbers, so the result shows which one was read.
    hand.set(0, false, 100, 200, 1, 2);
    hand.set(1, true, 300.9f, 400.9f, 5.9f, 6.9f);
    hand.set(2, true, 500, 600, 7, 8);
    int size[2] = {0, 0};
    int margins[2] = {0, 0};
    vGetPaperSize(&hand.ppd, readJobOptions(none.count(), none.options()), size);
    vGetPaperMargin(&hand.ppd, readJobOptions(none.count(), none.options()), margins);
    EXPECT_EQ(size[0], 300);
    EXPECT_EQ(size[1], 400);
    EXPECT_EQ(margins[0], 5);
    EXPECT_EQ(margins[1], 6);

    // Now no entry is marked. The margins still hold 5 and 6 from the calls above, so reading 12
    // proves that the defaults were written over them.
    hand.set(1, false, 0, 0, 0, 0);
    hand.set(2, false, 0, 0, 0, 0);
    int unchanged[2] = {0, 0};
    vGetPaperSize(&hand.ppd, readJobOptions(none.count(), none.options()), unchanged);
    vGetPaperMargin(&hand.ppd, readJobOptions(none.count(), none.options()), margins);
    EXPECT_EQ(unchanged[0], 0);
    EXPECT_EQ(unchanged[1], 0);
    EXPECT_EQ(margins[0], 12);
    EXPECT_EQ(margins[1], 12);
}

TEST(PaperGeometryTest, HostileDimensionsTruncateWithinIntRange) {
    CupsOptions none;
    HandMadePpd hand;
    // Converting a float outside the int range is undefined in C++, so such values need a defined
    // result: NaN gives 0, 1e20 the largest int and -1e20 the smallest. -0.9 is in range and
    // truncates toward zero.
    hand.set(0, true, std::numeric_limits<float>::quiet_NaN(), 1e20f, -1e20f, -0.9f);
    int size[2] = {1, 1};
    int margins[2] = {1, 1};
    vGetPaperSize(&hand.ppd, readJobOptions(none.count(), none.options()), size);
    vGetPaperMargin(&hand.ppd, readJobOptions(none.count(), none.options()), margins);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], std::numeric_limits<int>::max());
    EXPECT_EQ(margins[0], std::numeric_limits<int>::min());
    EXPECT_EQ(margins[1], 0);
}

TEST(PaperGeometryTest, CustomSizeTakesCustomMarginsOfThePpd) {
    CupsOptions options{{"media", "Custom.300x400"}};
    HandMadePpd hand;
    // The marked entry offers margins 20 and 30 as a decoy. The expected 7 and 8 come from the
    // record's custom margins, 7.9 and 8.9.
    hand.set(0, true, 612, 792, 20, 30);
    int margins[2] = {0, 0};
    vGetPaperMargin(&hand.ppd, readJobOptions(options.count(), options.options()), margins);
    EXPECT_EQ(margins[0], 7);
    EXPECT_EQ(margins[1], 8);
}

TEST(FitScaleTest, KindOneFitsTwoTurnedPagesAlongTheLength) {
    const int size[2] = {612, 792};
    const int margins[2] = {12, 12};
    // The outputs start at values the fit can't produce here, so an offset that the kind doesn't
    // set is still recognisable as -7.
    float sx = -1, sy = -1, a = -7, b = -7;
    vConvertNupScale(size, margins, sx, sy, a, b, kFitTwoAlongLength);
    EXPECT_NEAR(sx, 0.6327f, 5e-5f);
    EXPECT_EQ(sx, sy);
    // Half the length less both margins is 396 - 24 = 372, and the printable width is 612 - 24 =
    // 588.
    EXPECT_FLOAT_EQ(sx, 372.0f / 588.0f);
    // The offset centres the scaled printable length across the printable width: (588 - 0.6327 *
    // 768) / 2 is about 51.1.
    EXPECT_FLOAT_EQ(b, (588.0f - sx * 768.0f) * 0.5f);
    EXPECT_EQ(a, -7);  // offset A untouched
}

TEST(FitScaleTest, KindThreeFitsSixTurnedPages) {
    const int size[2] = {612, 792};
    const int margins[2] = {12, 12};
    float sx = -1, sy = -1, a = -7, b = -7;
    vConvertNupScale(size, margins, sx, sy, a, b, kFitSixUp);
    // a = (264 - 24) / 588 = 0.408, b = (306 - 24) / 768 = 0.367: the smaller one.
    EXPECT_FLOAT_EQ(sx, 282.0f / 768.0f);
    EXPECT_EQ(sx, sy);
    // Three full page widths are centred along the sheet length, then one margin is taken off:
    // 0.3672 * 1836 is about 674.2, (792 - 674.2) / 2 is about 58.9, and less 12 gives 46.9.
    EXPECT_FLOAT_EQ(a, (792.0f - sx * 612.0f * 3.0f) * 0.5f - 12.0f);
    EXPECT_EQ(b, -7);  // offset B untouched
}

TEST(FitScaleTest, OtherKindsAndSheetsWithoutPrintableAreaChangeNothing) {
    struct Case {
        int size[2];
        int margins[2];
        int kind;
    };
    // The first three rows have a usable sheet, so only the kind can stop the fit. The others use
    // a valid kind with a printable side of zero or less, such as 24 - 24 = 0 or 612 - 800 = -188.
    // In the last row, twice the margin no longer fits in an int.
    const Case cases[] = {{{612, 792}, {12, 12}, 0},
                          {{612, 792}, {12, 12}, 2},
                          {{612, 792}, {12, 12}, -1},
                          {{24, 792}, {12, 12}, 1},
                          {{612, 24}, {12, 12}, 3},
                          {{0, 0}, {12, 12}, 1},
                          {{612, 792}, {400, 12}, 3},
                          {{-612, 792}, {0, 0}, 1},
                          {{std::numeric_limits<int>::min(), 792}, {std::numeric_limits<int>::max(), 0}, 1}};
    for (const Case& c : cases) {
        // Four different start values also reveal a result written to the wrong output.
        float sx = 5, sy = 6, a = 7, b = 8;
        vConvertNupScale(c.size, c.margins, sx, sy, a, b, c.kind);
        EXPECT_EQ(sx, 5);
        EXPECT_EQ(sy, 6);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, 8);
    }
}

}  // namespace
}  // namespace vlfilter
