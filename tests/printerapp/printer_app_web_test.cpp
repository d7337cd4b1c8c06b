// SPDX-License-Identifier: Apache-2.0
// The web interface in a real browser: headless Chromium opens the server's pages; the test
// reads what they show and keeps a screenshot of each in the build tree
// (printerapp-screenshots/), for a person to look at.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "chromium.hpp"
#include "printer_app_server.hpp"

namespace {

using vltest::chromium;
using vltest::kChromium;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The session token of the forms of the page at path, as a browser that opened it holds it.
std::string sessionToken(const vltest::PrinterAppServer& server, const std::string& path) {
    const std::string page = server.web(path).body;
    const std::string marker = "name=\"session\" value=\"";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    return page.substr(start, page.find('"', start) - start);
}

// The text of the banner a page shows after a form was sent; empty when it shows none.
std::string banner(const std::string& dom) {
    const std::string marker = "<div class=\"banner\">";
    const size_t at = dom.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    return dom.substr(start, dom.find('<', start) - start);
}

// Sends the form of the page at path with fields (and the page's session token) from Chromium;
// the banner of the page that answers.
std::string submitted(const vltest::PrinterAppServer& server, const std::string& path,
                      std::vector<std::pair<std::string, std::string>> fields) {
    fields.emplace_back("session", sessionToken(server, path));
    const vltest::ProcessResult answer =
        vltest::browserSubmit("http://localhost:" + std::to_string(server.port()) + path, fields);
    EXPECT_EQ(answer.exitStatus, 0) << answer.err;
    return banner(answer.out);
}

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
        {"/vl540/supplies", "supplies", {"Black Toner", "Not known"}},
        {"/security", "security", {"Set Access Password"}},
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

// The Security page sets the access password and changes it given the old one (PAPPL 1.3.1
// took no old password); the Logs page shows the log, sets its level and offers it as a file.
TEST(PrinterAppWeb, SecurityPageSetsThePasswordAndLogsPageShowsTheLog) {
    if (::access(kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    EXPECT_EQ(submitted(server, "/security", {{"new_password", "Quill2027x"}, {"new_password2", "Quill2027x"}}),
              "Password changed.");
    EXPECT_TRUE(contains(vltest::browserDom("http://localhost:" + std::to_string(server.port()) + "/security").out,
                         "Change Access Password"));
    const struct {
        const char* old;
        const char* shown;
    } changes[] = {{"Wrong2027x", "Wrong old password."}, {"Quill2027x", "Password changed."}};
    for (const auto& change : changes)
        EXPECT_EQ(
            submitted(server, "/security",
                      {{"old_password", change.old}, {"new_password", "Other2027y"}, {"new_password2", "Other2027y"}}),
            change.shown)
            << change.old;
    EXPECT_EQ(submitted(server, "/security",
                        {{"old_password", "Other2027y"}, {"new_password", "short"}, {"new_password2", "short"}})
                  .rfind("Password must be", 0),
              0u);

    // A refused default leaves its line in the log, which the page shows once its script ran.
    ASSERT_FALSE(server.setPrinterDefaults({{"vellora-booklet-default", "sideways"}}));
    const std::string logs = "http://localhost:" + std::to_string(server.port()) + "/logs";
    const vltest::ProcessResult page = vltest::browserDomAfterScripts(logs);
    ASSERT_EQ(page.exitStatus, 0) << page.err;
    EXPECT_TRUE(contains(page.out, "Printer defaults refused: vellora-booklet")) << page.out;
    EXPECT_EQ(submitted(server, "/logs", {{"log_level", "Debugging"}}), "Changes Saved.");
    EXPECT_TRUE(contains(vltest::browserDom(logs).out, "<option value=\"Debugging\" selected=\"\">"));
    const vltest::WebReply file = server.web("/logfile.txt");
    EXPECT_EQ(file.status, HTTP_STATUS_OK);
    EXPECT_TRUE(contains(file.body, "Printer defaults refused")) << file.body;
    const size_t refusal = file.body.find("Printer defaults refused");
    const std::string line = file.body.substr(refusal, file.body.find('\n', refusal) - refusal);
    EXPECT_TRUE(contains(line, "\u201csideways\u201d")) << line;
    const vltest::WebReply tail = server.web("/logfile.txt", {}, true, "bytes=" + std::to_string(refusal) + "-");
    EXPECT_EQ(tail.status, HTTP_STATUS_PARTIAL_CONTENT);
    EXPECT_EQ(tail.body.rfind("Printer defaults refused", 0), 0u) << tail.body.substr(0, 200);
    vltest::browserScreenshot("http://localhost:" + std::to_string(server.port()) + "/security", "security");
    vltest::browserScreenshot(logs, "logs");
}

// Defaults that would abort every job are not saved, and the page says why; number-up is a
// default like the others.
TEST(PrinterAppWeb, PrintingDefaultsRefuseWhatNoJobCouldPrintWith) {
    if (::access(kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    const struct {
        const char* field;
        const char* value;
        const char* reason;
    } refused[] = {
        {"vellora-email-address", "notanemail", "the e-mail address is not one"},
        {"vellora-output-method", "secure", "secure print needs a PIN"},
        {"number-up", "3", "number-up \"3\" is not supported"},
        {"print-quality", "draft", "print-quality \"draft\" is not supported"},
    };
    for (const auto& bad : refused) {
        const std::string shown = submitted(server, "/vl540/printing", {{bad.field, bad.value}});
        EXPECT_TRUE(contains(shown, "Not saved: ") && contains(shown, bad.reason)) << bad.field << ": " << shown;
    }
    const std::string kept = server.printerAttributes(
        {"vellora-email-address-default", "vellora-output-method-default", "number-up-default"});
    EXPECT_FALSE(contains(kept, "notanemail")) << kept;
    EXPECT_TRUE(contains(kept, "vellora-output-method-default=normal\n")) << kept;
    EXPECT_TRUE(contains(kept, "number-up-default=1\n")) << kept;

    EXPECT_EQ(submitted(server, "/vl540/printing", {{"number-up", "4"}, {"vellora-email-address", "desk@example.com"}}),
              "Changes saved.");
    const std::string saved = server.printerAttributes({"vellora-email-address-default", "number-up-default"});
    EXPECT_TRUE(contains(saved, "number-up-default=4\n")) << saved;
    EXPECT_TRUE(contains(saved, "vellora-email-address-default=desk@example.com\n")) << saved;
    const std::string page =
        vltest::browserDom("http://localhost:" + std::to_string(server.port()) + "/vl540/printing").out;
    EXPECT_TRUE(contains(page, "Pages per sheet:")) << page;
    EXPECT_TRUE(contains(page, "<option value=\"4\" selected=\"\">4</option>")) << page;
}

// The tray select of the Printing Defaults page offers the automatic tray first, and none of
// the trays is marked while it is the default, so a browser that saves the page unchanged sends
// it: the default stays automatic and a job naming no tray is printed from the tray the printer
// chooses. It can be chosen again after another tray was.
TEST(PrinterAppWeb, SavingPrintingDefaultsUnchangedKeepsTheAutomaticTray) {
    if (::access(kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    const std::string base = "http://localhost:" + std::to_string(server.port());
    const vltest::ProcessResult dom = vltest::browserDom(base + "/vl540/printing");
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    const size_t select = dom.out.find("<select name=\"media-source\">");
    ASSERT_NE(select, std::string::npos) << dom.out;
    const std::string trays = dom.out.substr(select, dom.out.find("</select>", select) - select);
    EXPECT_TRUE(contains(trays, "<select name=\"media-source\"><option value=\"auto\">Automatic</option>")) << trays;
    EXPECT_FALSE(contains(trays, "selected")) << trays;

    // What a browser sends for the select: its first option, none being marked.
    EXPECT_EQ(submitted(server, "/vl540/printing", {{"media-source", "auto"}}), "Changes saved.");
    EXPECT_TRUE(contains(server.printerAttributes({"media-col-default"}), "media-source=auto"))
        << server.printerAttributes({"media-col-default"});
    const std::string document = server.file("page.ps");
    vltest::writeFile(document, "%!PS\n/Helvetica findfont 24 scalefont setfont 72 400 moveto (P1) show showpage\n");
    const int job = server.printJob(document, "application/postscript", "notray");
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(contains(server.printed("notray"), "/MediaPosition null")) << "the job is not from the automatic tray";

    EXPECT_EQ(submitted(server, "/vl540/printing", {{"media-source", "tray-2"}}), "Changes saved.");
    EXPECT_TRUE(contains(server.printerAttributes({"media-col-default"}), "media-source=tray-2"));
    EXPECT_EQ(submitted(server, "/vl540/printing", {{"media-source", "auto"}}), "Changes saved.");
    EXPECT_TRUE(contains(server.printerAttributes({"media-col-default"}), "media-source=auto"))
        << server.printerAttributes({"media-col-default"});
}

// With an authentication service the Security page's group selects (PAPPL wrote them without
// the '=' of their name) set the admin and print groups; None leaves a group as it is.
TEST(PrinterAppWeb, SecurityPageSetsTheGroups) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = nobody != nullptr ? ::getgrgid(nobody->pw_gid) : nullptr;
    const std::string chosen = nogroup != nullptr ? nogroup->gr_name : "";
    if (chosen.empty()) VLQUILL_SKIP_OR_FAIL("the account nobody is needed");
    vltest::PrinterAppServer server("", 60, {"auth-service=vlquill-test"});
    ASSERT_EQ(server.failure(), "");
    std::filesystem::create_directories(server.file("pam"));
    vltest::writeFile(server.file("pam/vlquill-test"), "auth required pam_permit.so\naccount required pam_permit.so\n");
    const std::string page = server.webSignedIn("root:any", "/security").body;
    EXPECT_TRUE(contains(page, "<select name=\"admin_group\">")) << page;
    EXPECT_TRUE(contains(page, "<select name=\"print_group\">")) << page;

    const vltest::WebReply saved =
        server.webSignedIn("root:any", "/security", {{"admin_group", chosen}, {"print_group", chosen}});
    EXPECT_EQ(saved.status, HTTP_STATUS_OK);
    EXPECT_TRUE(contains(saved.body, "Group changes saved.")) << saved.body;
    const std::string selected = "<option selected>" + chosen + "</option>";
    const auto selectedIn = [&](const std::string& body, const char* select) {
        const size_t at = body.find(std::string("<select name=\"") + select + "\">");
        return at != std::string::npos &&
               body.substr(at, body.find("</select>", at) - at).find(selected) != std::string::npos;
    };
    const std::string after = server.webSignedIn("root:any", "/security").body;
    EXPECT_TRUE(selectedIn(after, "admin_group")) << after;
    EXPECT_TRUE(selectedIn(after, "print_group")) << after;

    const vltest::WebReply none =
        server.webSignedIn("root:any", "/security", {{"admin_group", ""}, {"print_group", ""}});
    EXPECT_FALSE(contains(none.body, "Bad administration group.")) << none.body;
    EXPECT_TRUE(selectedIn(server.webSignedIn("root:any", "/security").body, "admin_group"));
}

// The log level the Logs page sets is the server's after a restart too.
TEST(PrinterAppWeb, LogsPageLevelOutlivesARestart) {
    if (::access(kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    EXPECT_EQ(submitted(server, "/logs", {{"log_level", "Informational"}}), "Changes Saved.");
    ASSERT_EQ(server.stop(SIGTERM), 0);
    ASSERT_TRUE(server.restart()) << server.failure();
    const std::string logs = "http://localhost:" + std::to_string(server.port()) + "/logs";
    const std::string page = vltest::browserDom(logs).out;
    EXPECT_TRUE(contains(page, "<option value=\"Informational\" selected=\"\">")) << page;
}

}  // namespace
