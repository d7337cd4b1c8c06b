// SPDX-License-Identifier: Apache-2.0
#include "filter/sheets/page_device.hpp"

#include <gtest/gtest.h>

#include <string>

#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using vlfilter::OutputSink;
using vltest::CupsOptions;

// Expected whenever a sheet has no usable tray choice: its switch is off or absent, no tray is
// named, or the name is Auto or unknown. The comparison is byte for byte, so spacing and the final
// newline count.
const std::string kAutomatic = "<</ManualFeed false /TraySwitch true /MediaPosition null>>setpagedevice\n";

// The conditional switch to one input position.
std::string trayCommand(int position) {
    // The number appears twice, as the key looked up in InputAttributes and as the position that
    // is set. A printer without that input skips the whole block and keeps its current selection.
    const std::string n = std::to_string(position);
    // The inner test sets TraySwitch from orgTraySwitch if the page device has that key. Otherwise
    // both operands are popped, so that nothing stray is left inside the dictionary being built.
    return "currentpagedevice /InputAttributes get " + n +
           " known {\n<</ManualFeed false\n\tcurrentpagedevice /orgTraySwitch 2 copy known {\n\t\tget /TraySwitch "
           "exch\n\t}{\n\t\tpop pop\n\t}ifelse\n\t/MediaPosition " +
           n + ">>setpagedevice\n}if\n";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// A PPD opened for a test, closed on destruction.
class Ppd {
public:
    // ppdOpenFile gives null when it cannot open the file, so a test has to check get() before
    // using it.
    explicit Ppd(const std::string& path) : ppd_(ppdOpenFile(path.c_str())) {}
    ~Ppd() {
        if (ppd_ != nullptr) ppdClose(ppd_);
    }
    // A copy would close the same PPD a second time.
    Ppd(const Ppd&) = delete;
    Ppd& operator=(const Ppd&) = delete;
    // The object keeps ownership: the pointer is good only while the Ppd lives, and the caller
    // must not close it.
    ppd_file_t* get() const { return ppd_; }

private:
    ppd_file_t* ppd_;
};
#pragma GCC diagnostic pop

struct TrayCase {
    const char* name;
    const char* options;
    // Cast to SheetKind: 0 is the body, 1 the front cover, 2 the back cover and 4 an interleave
    // sheet.
    int kind;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
// contents.
void PrintTo(const TrayCase& c, std::ostream* os) {
    *os << c.name;
}

class TraySelection : public ::testing::TestWithParam<TrayCase> {};

TEST_P(TraySelection, FollowsTheSheetsTrayOption) {
    CupsOptions options(GetParam().options);
    OutputSink out = OutputSink::toMemory();
    ASSERT_TRUE(vlfilter::WritePS_MediaPosition_BottomHalf(vlfilter::readJobOptions(options.count(), options.options()),
                                                           static_cast<vlfilter::SheetKind>(GetParam().kind), out));
    EXPECT_EQ(out.contents(), GetParam().expected);
}

// Tray numbers are not input positions: trays 1 to 5 are positions 3, 0, 1, 2 and 38. Manual feed
// also uses position 3 and differs from Tray1 by "ManualFeed true". Option values match in either
// case, as TRUE, TRAY3 and tray5 show. A cover or interleave tray counts only when that sheet's
// own switch is on; another sheet's switch does not help.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TraySelection,
    ::testing::Values(
        TrayCase{"FrontCoverSwitchOff", "FrontCoverPage=False FrontCoverTray=Tray2", 1, kAutomatic},
        TrayCase{"FrontCoverNoSwitch", "FrontCoverTray=Tray2", 1, kAutomatic},
        TrayCase{"FrontCoverTray1", "FrontCoverPage=True FrontCoverTray=Tray1", 1, trayCommand(3)},
        TrayCase{"BackCoverTray2", "BackCoverPage=TRUE BackCoverTray=Tray2", 2, trayCommand(0)},
        TrayCase{"BackCoverNoTray", "BackCoverPage=true", 2, kAutomatic},
        TrayCase{"InterleaveTray3", "OHPInterleave=True OHPOpTray=TRAY3", 4, trayCommand(1)},
        TrayCase{"InterleaveSwitchOnlyOfAnother", "FrontCoverPage=True OHPOpTray=Tray3", 4, kAutomatic},
        TrayCase{"BodyTray4", "VLInputSlot=Tray4 FrontCoverPage=False", 0, trayCommand(2)},
        TrayCase{"BodyTray5LowerCase", "VLInputSlot=tray5", 0, trayCommand(38)},
        TrayCase{"BodyTray6", "VLInputSlot=Tray6", 0, kAutomatic},
        TrayCase{"BodyAuto", "VLInputSlot=Auto", 0, kAutomatic}, TrayCase{"BodyNoTray", "", 0, kAutomatic},
        TrayCase{"BodyManual", "VLInputSlot=manual", 0, "<</ManualFeed true /MediaPosition 3>>setpagedevice\n"},
        TrayCase{"OtherKindTakesTheBodysTray", "VLInputSlot=Tray1 FrontCoverTray=Tray2", 3, trayCommand(3)}),
    [](const ::testing::TestParamInfo<TrayCase>& param) { return std::string(param.param.name); });

// Pins the length of the expected text itself, so an accidental edit of the constant shows here
// apart from what the filter writes.
TEST(PageDevice, AutomaticSelectionIsSeventyTwoBytes) {
    EXPECT_EQ(kAutomatic.size(), 72u);
}

// Inserted sheets are always plain; the body gets the PPD's code for its own media type, found
// only in "*Tray" groups, written unchanged, and not at all when the job names none.
TEST(PageDevice, MediaTypeFromThePpdsTrayGroup) {
    Ppd ppd(vltest::sourceDir() + "/tests/fixtures/sheets/media.ppd");
    ASSERT_NE(ppd.get(), nullptr);
    struct Case {
        const char* options;
        int kind;
        std::string expected;
    };
    const std::string plain = "<</MediaType (plain)>>setpagedevice\n";
    // Choice names must match exactly: "thick" and "Thic" find nothing although "Thick" does. The
    // Percent row has code with % signs in it, which would come out changed if the text were used
    // as a printf format.
    for (const Case& c : {
             Case{"MediaType=Transparency", 4, plain},
             Case{"MediaType=Thick", 1, plain},
             Case{"", 2, plain},
             Case{"MediaType=Thick", 0, "<</MediaType (thick)>>setpagedevice\n"},
             Case{"", 0, ""},
             Case{"MediaType=thick", 0, ""},
             Case{"MediaType=Thic", 0, ""},
             Case{"MediaType=Percent", 0, "(100%d%s) pop\n"},
             Case{"MediaType=Long", 0, ""},
             Case{"MediaType=Film", 0, ""},
         }) {
        CupsOptions options(c.options);
        OutputSink out = OutputSink::toMemory();
        // True means that no write failed, not that something was written; the rows with empty
        // output expect true as well.
        ASSERT_TRUE(vlfilter::WritePS_MediaType_InsertPage_BottomHalf(
            vlfilter::readJobOptions(options.count(), options.options()), static_cast<vlfilter::SheetKind>(c.kind),
            ppd.get(), out));
        EXPECT_EQ(out.contents(), c.expected) << c.options << " kind " << c.kind;
    }
    OutputSink none = OutputSink::toMemory();
    // Without a PPD there is no code to look up, which counts as nothing to write and not as a
    // failure.
    EXPECT_TRUE(vlfilter::WritePS_MediaType_BottomHalf("Thick", nullptr, none));
    EXPECT_EQ(none.contents(), "");
}

// The cover's duplex follows its kind and the orientation, while the restored one follows only the
// job's own options.
TEST(PageDevice, DuplexForPrintedCoversAndBackToTheBody) {
    struct Case {
        const char* options;
        int coverKind;
        std::string cover, restore;
    };
    // Duplex and Tumble go out as two separate setpagedevice commands, in this order.
    auto duplex = [](const char* d, const char* t) {
        return std::string("<</Duplex ") + d + ">>setpagedevice\n<</Tumble " + t + ">>setpagedevice\n";
    };
    vltest::SystemRoot root;  // no system version file: a system of 10.5.0 or later
    // A printed single cover turns duplex off. A printed double turns it on, with tumble for
    // orientations 4 and 5 but not for 6. Kinds 0 and 1 write no cover command, yet the restore
    // still writes one. BookletL restores tumble as true even with LongEdge binding, where plain
    // Duplex gives false.
    for (const Case& c : {
             Case{"", 2, duplex("false", "false"), duplex("false", "false")},
             Case{"", 3, duplex("true", "false"), duplex("false", "false")},
             Case{"orientation-requested=4", 3, duplex("true", "true"), duplex("false", "false")},
             Case{"orientation-requested=5", 3, duplex("true", "true"), duplex("false", "false")},
             Case{"orientation-requested=6", 3, duplex("true", "false"), duplex("false", "false")},
             Case{"", 1, "", duplex("false", "false")},
             Case{"", 0, "", duplex("false", "false")},
             Case{"VLDuplex=Duplex Binding=LongEdge", 2, duplex("false", "false"), duplex("true", "false")},
             Case{"VLDuplex=Duplex Binding=ShortEdge", 2, duplex("false", "false"), duplex("true", "true")},
             Case{"VLDuplex=BookletL Binding=LongEdge", 2, duplex("false", "false"), duplex("true", "true")},
         }) {
        CupsOptions options(c.options);
        OutputSink cover = OutputSink::toMemory(), restore = OutputSink::toMemory();
        ASSERT_TRUE(vlfilter::WritePS_ModifyToCoverPageDuplex_BottomHalf(
            vlfilter::readJobOptions(options.count(), options.options()), static_cast<vlfilter::CoverKind>(c.coverKind),
            cover));
        ASSERT_TRUE(vlfilter::WritePS_RestoreDuplex_BottomHalf(
            vlfilter::readJobOptions(options.count(), options.options()), restore));
        EXPECT_EQ(cover.contents(), c.cover) << c.options << " cover " << c.coverKind;
        EXPECT_EQ(restore.contents(), c.restore) << c.options;
    }
}

TEST(PageDevice, ALostWriteIsReported) {
    // Each write to this Linux device fails as if the disk were full, which gives a real write
    // error without filling anything.
    FILE* full = std::fopen("/dev/full", "we");
    ASSERT_NE(full, nullptr);
    // Without stdio buffering the error shows at the write itself and not at a later flush or
    // close.
    std::setvbuf(full, nullptr, _IONBF, 0);
    OutputSink out = OutputSink::toStream(full);
    // The sink gathers writes; more than its buffer holds makes it meet the full device now.
    EXPECT_FALSE(out.write(std::string(1 << 20, ' ')));
    // After the loss, each later command must report failure too, so a caller that checks only a
    // later result still learns that output is missing.
    CupsOptions options("VLInputSlot=Tray1");
    EXPECT_FALSE(vlfilter::WritePS_MediaPosition_BottomHalf(
        vlfilter::readJobOptions(options.count(), options.options()), vlfilter::SheetKind::Body, out));
    EXPECT_FALSE(vlfilter::WritePS_MediaType_InsertPage_BottomHalf(
        vlfilter::readJobOptions(options.count(), options.options()), vlfilter::SheetKind::Interleave, nullptr, out));
    EXPECT_FALSE(
        vlfilter::WritePS_RestoreDuplex_BottomHalf(vlfilter::readJobOptions(options.count(), options.options()), out));
    std::fclose(full);
}

}  // namespace
