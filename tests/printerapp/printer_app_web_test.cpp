// SPDX-License-Identifier: Apache-2.0
// The web interface in a real browser: headless Chromium opens the server's pages; the test
// reads what they show and keeps a screenshot of each in the build tree
// (printerapp-screenshots/), for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "chromium.hpp"
#include "printer_app_server.hpp"

namespace {

using vltest::chromium;
using vltest::kChromium;

TEST(PrinterAppWeb, PagesShowTheStatusMediaTraysAndEveryVendorDefault) {
    if (::access(kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    ASSERT_TRUE(server.setPrinterDefaults({{"vellora-booklet-default", "right-binding"}}));
    const std::string base = "http://localhost:" + std::to_string(server.port());
    const std::string shots = vltest::binaryDir() + "/printerapp-screenshots";
    std::filesystem::create_directories(shots);

    struct Page {
        const char* path;
        const char* name;
        std::vector<std::string> shows;
    };
    const Page pages[] = {
        {"/", "system", {"vl540", "VELLORA 540 Printer Application"}},
        {"/vl540/", "printer", {"VELLORA 540 PS", "Idle"}},
        {"/vl540/media", "media", {"Tray 1", "Tray 5", "A4"}},
        {"/vl540/printing",
         "printing-defaults",
         {"vellora-booklet", "vellora-poster", "vellora-poster-frame", "vellora-page-border", "vellora-cover-front",
          "vellora-cover-front-source", "vellora-cover-back", "vellora-cover-back-source", "vellora-interleave",
          "vellora-interleave-source", "vellora-rotate-180", "vellora-offset", "vellora-output-method",
          "vellora-email-address",
          // The labels, in place of the attributes' names.
          "Booklet:", "Poster tile frames:", "Front cover tray:", "Interleave sheets:", "Output method:",
          "Notify by e-mail:", "Bound on the right", "4 sheets (2 by 2)", "Printed on both sides"}},
        {"/vl540/supplies", "supplies", {"Black Toner"}},
        {"/vl540/device", "device-settings", {"Hardware address", "SNMP community", "value=\"public\""}},
        {"/vl540/snmp", "printer-status", {"network printers only"}},
    };
    vltest::ProcessOptions slow;
    slow.timeout = std::chrono::seconds(90);
    for (const Page& page : pages) {
        vltest::TempDir profile;
        const vltest::ProcessResult dom = vltest::runProcess(chromium(profile, {"--dump-dom", base + page.path}), slow);
        ASSERT_EQ(dom.exitStatus, 0) << page.path << ": " << dom.err;
        for (const std::string& text : page.shows)
            EXPECT_NE(dom.out.find(text), std::string::npos) << page.path << " does not show " << text;
        vltest::TempDir shotProfile;
        const std::string shot = shots + "/" + page.name + ".png";
        const vltest::ProcessResult taken = vltest::runProcess(
            chromium(shotProfile, {"--window-size=1200,1400", "--screenshot=" + shot, base + page.path}), slow);
        EXPECT_EQ(taken.exitStatus, 0) << taken.err;
        EXPECT_GT(vltest::readFile(shot).size(), 1000u) << shot;
    }
    EXPECT_TRUE(server.running()) << "the server survives every page";
    // The labels are PAPPL's localization, not a strings resource that PAPPL would list again in
    // printer-strings-languages-supported on every request.
    for (int request = 0; request < 3; ++request) {
        const std::string listed = server.printerAttributes({"printer-strings-languages-supported"});
        EXPECT_LE(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
    }
}

}  // namespace
