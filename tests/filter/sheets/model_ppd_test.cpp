// SPDX-License-Identifier: Apache-2.0
// The model's PPD offers every option the covers, interleave sheets and borders read, and its
// tray and media codes agree with what the filter writes around inserted sheets.
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "filter/options/option_sources.hpp"
#include "filter/sheets/page_device.hpp"
#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class ModelPpd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ppd_, nullptr); }
    void TearDown() override {
        if (ppd_ != nullptr) ppdClose(ppd_);
    }
    ppd_option_t* option(const char* keyword) const { return ppdFindOption(ppd_, keyword); }
    // The option's choice keywords, in order.
    std::vector<std::string> choices(const char* keyword) const {
        std::vector<std::string> names;
        if (ppd_option_t* o = option(keyword))
            for (int i = 0; i < o->num_choices; ++i) names.emplace_back(o->choices[i].choice);
        return names;
    }

    const std::string path_ = vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
    ppd_file_t* ppd_ = ppdOpenFile(path_.c_str());
};

TEST_F(ModelPpd, CupstestppdAcceptsIt) {
    if (::access("/usr/bin/cupstestppd", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("cupstestppd is needed");
    // The filter itself is checked for in the installed ServerBin, which a build need not have.
    vltest::ProcessResult r = vltest::runProcess({"/usr/bin/cupstestppd", "-I", "filters", path_});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
}

TEST_F(ModelPpd, OffersTheCoverInterleaveBorderBookletPosterAndRotationOptionsWithReadableChoices) {
    const std::vector<std::string> onOff = {"True", "False"};
    const std::vector<std::string> trays = {"Auto", "Tray1", "Tray2", "Tray3", "Tray4", "Tray5", "Manual"};
    const std::vector<std::string> covers = {"BlankPrinter", "PrintedSingle", "PrintedDouble"};
    const std::map<std::string, std::vector<std::string>> expected = {
        {"FrontCoverPage", onOff},
        {"FrontCoverOption", covers},
        {"FrontCoverTray", trays},
        {"BackCoverPage", onOff},
        {"BackCoverOption", covers},
        {"BackCoverTray", trays},
        {"OHPInterleave", onOff},
        {"OHPInterOption", {"BlankPrinter", "PrintedSingle"}},
        {"OHPOpTray", trays},
        {"InputSlot", trays},
        {"Collate", onOff},
        {"Binding", {"Short", "Long"}},
        {"VLBorderLine", onOff},
        {"VLDuplex", {"Single", "BookletL", "BookletR", "BookletD", "BookletU"}},
        {"Combination", {"Off", "1x2", "2x2", "3x3", "4x4"}},
        {"Rotate180", onOff},
    };
    for (const auto& [keyword, names] : expected) {
        SCOPED_TRACE(keyword);
        ppd_option_t* o = option(keyword.c_str());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(choices(keyword.c_str()), names);
        EXPECT_STRNE(o->text, "");
        for (int i = 0; i < o->num_choices; ++i) EXPECT_STRNE(o->choices[i].text, o->choices[i].choice);
    }
    // Switches are off unless the user turns them on.
    for (const char* keyword : {"FrontCoverPage", "BackCoverPage", "OHPInterleave", "VLBorderLine", "Rotate180"})
        EXPECT_STREQ(option(keyword)->defchoice, "False") << keyword;
    EXPECT_STREQ(option("VLDuplex")->defchoice, "Single");
    // A booklet's sheets are turned on the short edge, so that they fold; copies are collated.
    EXPECT_STREQ(option("Binding")->defchoice, "Short");
    EXPECT_STREQ(option("Collate")->defchoice, "True");
    EXPECT_STREQ(option("Combination")->defchoice, "Off");
}

// The body's tray is one option, the standard InputSlot (the dialog's VLInputSlot is not offered):
// the code the PPD sends for the job's choice and the command the filter writes to go back to it
// after an inserted sheet name the same input.
TEST_F(ModelPpd, TrayCodesAgreeWithTheFiltersTrayNumbering) {
    EXPECT_EQ(option("VLInputSlot"), nullptr);
    ppd_option_t* slot = option("InputSlot");
    ASSERT_NE(slot, nullptr);
    const std::regex position(R"(/MediaPosition (\d+|null))");
    for (int i = 0; i < slot->num_choices; ++i) {
        const ppd_choice_t& choice = slot->choices[i];
        SCOPED_TRACE(choice.choice);
        const std::string code = choice.code;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(code, m, position));
        vltest::CupsOptions options;
        options.add("InputSlot", choice.choice);
        for (const vlfilter::OptionValue& value :
             vlfilter::resolvedOptionValues(options.count(), options.options(), ppd_, "1"))
            options.add(value.name.c_str(), value.value.c_str());
        vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
        ASSERT_TRUE(vlfilter::WritePS_MediaPosition_BottomHalf(
            vlfilter::readJobOptions(options.count(), options.options()), vlfilter::SheetKind::Body, out));
        std::smatch written;
        ASSERT_TRUE(std::regex_search(out.contents(), written, position)) << out.contents();
        EXPECT_EQ(m[1], written[1]);
        EXPECT_EQ(code.find("ManualFeed true") != std::string::npos,
                  out.contents().find("ManualFeed true") != std::string::npos);
    }
}

// The media types sit in the group the filter reads, and the plain paper the job gets back
// after an inserted sheet is the plain paper the filter sets for the sheet.
TEST_F(ModelPpd, MediaTypesLiveInTheTrayGroup) {
    bool found = false;
    for (int g = 0; g < ppd_->num_groups; ++g)
        for (int o = 0; o < ppd_->groups[g].num_options; ++o)
            if (std::strcmp(ppd_->groups[g].options[o].keyword, "MediaType") == 0)
                found = std::strcmp(ppd_->groups[g].name, "*Tray") == 0;
    EXPECT_TRUE(found);
    vlfilter::OutputSink body = vlfilter::OutputSink::toMemory(), sheet = vlfilter::OutputSink::toMemory();
    ASSERT_TRUE(vlfilter::WritePS_MediaType_BottomHalf("Plain", ppd_, body));
    ASSERT_TRUE(vlfilter::WritePS_MediaType_InsertPage_BottomHalf(vlfilter::JobOptions{},
                                                                  vlfilter::SheetKind::Interleave, ppd_, sheet));
    EXPECT_EQ(body.contents(), sheet.contents());
}

// Wake-on-LAN is offered with the keys the filter reads: the switch, off unless turned on, and
// the hardware address as a custom string long enough for each of its written forms.
TEST_F(ModelPpd, OffersWakeOnLanWithTheKeysTheFilterReads) {
    EXPECT_EQ(choices("WoLEnable"), (std::vector<std::string>{"True", "False"}));
    ASSERT_NE(option("WoLEnable"), nullptr);
    EXPECT_STREQ(option("WoLEnable")->defchoice, "False");
    ppd_coption_t* address = ppdFindCustomOption(ppd_, "DestMacAddr");
    ASSERT_NE(address, nullptr);
    ppd_cparam_t* param = ppdFirstCustomParam(address);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->type, PPD_CUSTOM_STRING);
    EXPECT_EQ(param->minimum.custom_string, 12);  // 001b2c3d4e5f
    EXPECT_EQ(param->maximum.custom_string, 17);  // 00:1b:2c:3d:4e:5f
    EXPECT_STREQ(option("DestMacAddr")->defchoice, "None");
}

#pragma GCC diagnostic pop

}  // namespace
