// SPDX-License-Identifier: Apache-2.0
// The built filter takes what a job leaves out from the queue's PPD, as every filter of a PPD
// queue does: the model's own defaults, and those an administrator set (lpadmin -o
// NAME-default=CHOICE rewrites the queue's copy of the PPD, as the fixtures here do). The sheets
// are rendered and read as a person would read them. A booklet prints on both sides.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"

namespace {

// The model's PPD with these defaults changed, written into dir.
std::string ppdWithDefaults(const vltest::TempDir& dir, const std::map<std::string, std::string>& defaults) {
    std::string ppd = vltest::readFile(vltest::modelPpd());
    for (const auto& [keyword, choice] : defaults) {
        const std::regex line("\\*Default" + keyword + ": [^\n]*");
        EXPECT_TRUE(std::regex_search(ppd, line)) << keyword;
        ppd = std::regex_replace(ppd, line, "*Default" + keyword + ": " + choice);
    }
    const std::string path = dir.file("queue.ppd");
    vltest::writeFile(path, ppd);
    return path;
}

TEST(PpdDefaultsProcess, WhatTheJobLeavesOutIsTheQueuesDefault) {
    if (!vltest::renderPrinterData("").ok) VLQUILL_SKIP_OR_FAIL("Ghostscript is needed to render the sheets");
    using Sheets = std::vector<std::string>;
    struct Case {
        std::map<std::string, std::string> defaults;
        std::string options;
        Sheets sheets;
    };
    const Case cases[] = {
        // The switch alone gives the kind the PPD defaults to: a blank sheet.
        {{}, "FrontCoverPage=True", {"", "P1", "P2", "P3"}},
        {{}, "BackCoverPage=True", {"P1", "P2", "P3", ""}},
        {{}, "OHPInterleave=True", {"P1", "", "P2", "", "P3", ""}},
        // The administrator's defaults: printed interleave sheets, a cover on every job.
        {{{"OHPInterOption", "PrintedSingle"}}, "OHPInterleave=True", {"P1", "P1", "P2", "P2", "P3", "P3"}},
        {{{"FrontCoverPage", "True"}}, "", {"", "P1", "P2", "P3"}},
        // What the job gives wins over the default.
        {{{"OHPInterleave", "True"}, {"OHPInterOption", "PrintedSingle"}},
         "OHPInterOption=BlankPrinter",
         {"P1", "", "P2", "", "P3", ""}},
        {{{"FrontCoverPage", "True"}}, "FrontCoverPage=False", {"P1", "P2", "P3"}},
    };
    const std::string document = vltest::labelledDocument(3);
    for (const Case& c : cases) {
        vltest::TempDir dir;
        const vltest::FilterJobResult r = vltest::runModelFilter(document, c.options, ppdWithDefaults(dir, c.defaults));
        ASSERT_EQ(r.exitStatus, 0) << c.options << r.log;
        EXPECT_EQ(vltest::sheetTexts(r.printerData), c.sheets) << c.options;
        EXPECT_EQ(vltest::problemLines(r.log), "") << c.options;
    }
}

// An option the PPD does not declare keeps its rule: absent is off.
TEST(PpdDefaultsProcess, OptionsThePpdDoesNotDeclareStayOff) {
    if (!vltest::renderPrinterData("").ok) VLQUILL_SKIP_OR_FAIL("Ghostscript is needed to render the sheets");
    const vltest::FilterJobResult r =
        vltest::runModelFilter(vltest::labelledDocument(3), "FrontCoverPage=True OHPInterleave=True",
                               vltest::sourceDir() + "/tests/fixtures/filter/test.ppd");
    ASSERT_EQ(r.exitStatus, 0) << r.log;
    EXPECT_EQ(vltest::sheetTexts(r.printerData), (std::vector<std::string>{"P1", "P2", "P3"}));
}

// The job ticket's defaults come from the queue's PPD as well.
TEST(PpdDefaultsProcess, TheJobTicketTakesTheQueuesDefaults) {
    vltest::TempDir dir;
    const std::string ppd = ppdWithDefaults(dir, {{"Offset", "True"}, {"Collate", "False"}, {"OutputMethod", "Proof"}});
    const vltest::FilterJobResult r = vltest::runModelFilter(vltest::labelledDocument(1), "", ppd);
    ASSERT_EQ(r.exitStatus, 0) << r.log;
    const std::string ticket = "@PJL SET COPIES = 1\n@PJL SET OFFSET = ON\n@PJL SET HOLD = PROOF\n";
    EXPECT_NE(r.printerData.find(ticket + "@PJL ENTER LANGUAGE = POSTSCRIPT\n"), std::string::npos)
        << r.printerData.substr(0, 300);
}

// A booklet is printed on both sides without being asked to: the Duplex feature that pstops
// writes for the queue's default (one-sided) turns the sheets on the short edge, which folds
// them into a booklet, or on the long edge when the booklet's binding says so.
TEST(PpdDefaultsProcess, ABookletPrintsOnBothSides) {
    const std::optional<std::string> document =
        vltest::throughPstops(vltest::labelledDocument(4), vltest::modelPpd(), "VLDuplex=BookletL");
    if (!document) VLQUILL_SKIP_OR_FAIL("CUPS's pstops is needed");
    ASSERT_NE(document->find("%%BeginFeature: *Duplex None\n"), std::string::npos);
    const std::pair<std::string, std::string> cases[] = {
        {"VLDuplex=BookletL", "<</Duplex true /Tumble true>>setpagedevice\n"},
        {"VLDuplex=BookletU Duplex=None", "<</Duplex true /Tumble true>>setpagedevice\n"},
        {"VLDuplex=BookletR Binding=Long", "<</Duplex true /Tumble false>>setpagedevice\n"},
        {"VLDuplex=Single", "<</Duplex false>>setpagedevice\n"},
    };
    for (const auto& [options, duplex] : cases) {
        const vltest::FilterJobResult r = vltest::runModelFilter(*document, options);
        ASSERT_EQ(r.exitStatus, 0) << options << r.log;
        EXPECT_NE(r.printerData.find("%%BeginFeature: *Duplex None\n" + duplex + "%%EndFeature\n"), std::string::npos)
            << options;
    }
}

// The body's tray is the standard InputSlot (what IPP media-source maps to): the job's setup
// selects it and the filter goes back to it after a cover. The print dialog's VLInputSlot, given
// alone, does both too: the setup's tray code becomes the PPD's code for it.
TEST(PpdDefaultsProcess, TheBodysTrayIsTheInputSlot) {
    struct Case {
        std::string pstopsOptions, options;
        std::string setup;  // the setup's tray feature with its code
        int position;       // the body's input position after the cover
    };
    const Case cases[] = {
        {"InputSlot=Tray3", "InputSlot=Tray3",
         "%%BeginFeature: *InputSlot Tray3\n<</ManualFeed false /MediaPosition 1>>setpagedevice\n", 1},
        {"", "VLInputSlot=Tray2",
         "%%BeginFeature: *InputSlot Auto\n<</ManualFeed false /MediaPosition 0>>setpagedevice\n", 0},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> document =
            vltest::throughPstops(vltest::labelledDocument(2), vltest::modelPpd(), c.pstopsOptions);
        if (!document) VLQUILL_SKIP_OR_FAIL("CUPS's pstops is needed");
        const vltest::FilterJobResult r = vltest::runModelFilter(*document, c.options + " FrontCoverPage=True");
        ASSERT_EQ(r.exitStatus, 0) << c.options << r.log;
        EXPECT_NE(r.printerData.find(c.setup), std::string::npos) << c.options;
        const std::string back = "currentpagedevice /InputAttributes get " + std::to_string(c.position) + " known {";
        EXPECT_NE(r.printerData.find(back), std::string::npos) << c.options;
    }
}

}  // namespace
