// SPDX-License-Identifier: Apache-2.0
// Media as the model's PPD has it, in the Printer Application: the media types, trays and
// resolution the printer offers over IPP (against the PPD, and against a CUPS queue made from
// it), the tray and media-type commands jobs reach the device with, the Media page in a browser,
// and what a CUPS 2.4 driverless queue of the printer offers and sends.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>

#include "appsocket_listener.hpp"
#include "chromium.hpp"
#include "driverless_cups.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;

// The model's PPD MediaType choices, in the PPD's order, and the media-type keyword of each, as
// CUPS names them (each a PWG 5101.1 keyword).
const std::pair<const char*, const char*> kPpdMediaTypes[] = {
    {"Plain", "stationery"},
    {"Recycled", "stationery-recycled"},
    {"StationeryLightweight", "stationery-lightweight"},
    {"StationeryHeavyweight", "stationery-heavyweight"},
    {"Labels", "labels"},
    {"Envelope", "envelope"},
    {"Transparency", "transparency"},
};

// The model's InputSlot choices, the media-source keyword of each and the PostScript the PPD
// has for it (its input position).
struct TrayRow {
    const char* ppd;
    const char* ipp;
    const char* command;
};
const TrayRow kPpdTrays[] = {
    {"Auto", "auto", "/MediaPosition null"},  {"Tray1", "tray-1", "/MediaPosition 3"},
    {"Tray2", "tray-2", "/MediaPosition 0"},  {"Tray3", "tray-3", "/MediaPosition 1"},
    {"Tray4", "tray-4", "/MediaPosition 2"},  {"Tray5", "tray-5", "/MediaPosition 38"},
    {"Manual", "manual", "/ManualFeed true"},
};

std::string modelPpd() {
    return vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
}

// The choices of one of a PPD's options (the model's by default), in its order.
std::vector<std::string> ppdChoices(const char* keyword, const std::string& path = modelPpd()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::vector<std::string> names;
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    if (ppd == nullptr) return names;
    if (ppd_option_t* option = ppdFindOption(ppd, keyword))
        for (int i = 0; i < option->num_choices; ++i) names.emplace_back(option->choices[i].choice);
    ppdClose(ppd);
#pragma GCC diagnostic pop
    return names;
}

// The value of one "name=value" line of printerAttributes' text; empty when it has none.
std::string valueOf(const std::string& attributes, const std::string& name) {
    std::istringstream lines(attributes);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : ",") + value;
    return text;
}

// The "%%BeginFeature: *KEY CHOICE" lines of printer data, as "KEY CHOICE".
std::vector<std::string> features(const std::string& data, const std::string& key) {
    std::vector<std::string> found;
    const std::string mark = "%%BeginFeature: *" + key + " ";
    for (size_t at = data.find(mark); at != std::string::npos; at = data.find(mark, at + 1)) {
        const size_t end = data.find_first_of("\r\n", at);
        found.push_back(data.substr(at + mark.size(), end - at - mark.size()));
    }
    return found;
}

// The body of a GET of path from the server at the domain socket; empty when there is none.
std::string httpGetBody(const std::string& socket, const std::string& path) {
    http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) return {};
    std::string body;
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_HOST, "localhost");
    if (httpGet(http, path.c_str()) == 0) {
        http_status_t status = HTTP_STATUS_CONTINUE;
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        char buffer[8192];
        for (ssize_t got = 0; (got = httpRead2(http, buffer, sizeof(buffer))) > 0;)
            body.append(buffer, static_cast<size_t>(got));
        if (status != HTTP_STATUS_OK) body.clear();
    }
    httpClose(http);
    return body;
}

#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

// What the printer offers is what the PPD has: every media type and tray once, under the
// keywords CUPS gives the PPD's choices, and one resolution and quality, since the PPD has no
// option for either.
TEST(PrinterAppMedia, OffersTheMediaTypesTraysAndResolutionOfThePpd) {
    PrinterAppServer server;
    START_SERVER(server);
    std::vector<std::string> ppdTypes, types;
    for (const auto& [ppd, ipp] : kPpdMediaTypes) ppdTypes.emplace_back(ppd), types.emplace_back(ipp);
    ASSERT_EQ(ppdChoices("MediaType"), ppdTypes) << "the table follows the model's PPD";
    std::vector<std::string> ppdTrays, trays;
    for (const TrayRow& tray : kPpdTrays) ppdTrays.emplace_back(tray.ppd);
    ASSERT_EQ(ppdChoices("InputSlot"), ppdTrays) << "the table follows the model's PPD";
    // PAPPL lists "auto" last, after the trays paper is loaded in.
    for (const TrayRow& tray : kPpdTrays)
        if (std::string(tray.ipp) != "auto") trays.emplace_back(tray.ipp);
    trays.emplace_back("auto");

    const std::string attrs = server.printerAttributes(
        {"media-type-supported", "media-source-supported", "media-col-ready", "printer-resolution-supported",
         "printer-resolution-default", "print-quality-supported", "print-quality-default",
         "pwg-raster-document-resolution-supported"});
    EXPECT_EQ(valueOf(attrs, "media-type-supported"), joined(types)) << attrs;
    EXPECT_EQ(valueOf(attrs, "media-source-supported"), joined(trays)) << attrs;
    EXPECT_NE(valueOf(attrs, "media-col-ready").find("media-source=manual"), std::string::npos) << attrs;
    EXPECT_EQ(valueOf(attrs, "printer-resolution-supported"), "600dpi") << attrs;
    EXPECT_EQ(valueOf(attrs, "printer-resolution-default"), "600dpi") << attrs;
    EXPECT_EQ(valueOf(attrs, "pwg-raster-document-resolution-supported"), "600dpi") << attrs;
    EXPECT_EQ(valueOf(attrs, "print-quality-supported"), "normal") << attrs;
    EXPECT_EQ(valueOf(attrs, "print-quality-default"), "normal") << attrs;
}

// Jobs reach the device with the PPD's tray and media-type code: the media type a job names, else
// the one the Media page says is loaded in the tray it names. The page's form sets tray 3.
TEST(PrinterAppMedia, JobsPrintOnTheMediaTypeTheyNameOrTheirTrayHolds) {
    PrinterAppServer server;
    START_SERVER(server);
    const vltest::WebReply saved =
        server.web("/vl540/media", {{"ready2-size", "na_letter_8.5x11in"}, {"ready2-type", "stationery-heavyweight"}});
    ASSERT_EQ(saved.status, HTTP_STATUS_OK);
    EXPECT_NE(saved.body.find("Changes saved."), std::string::npos) << saved.body.substr(0, 2000);
    const std::string ready = valueOf(server.printerAttributes({"media-col-ready"}), "media-col-ready");
    const size_t tray3 = ready.find("media-source=tray-3 ");
    ASSERT_NE(tray3, std::string::npos) << ready;
    const size_t start = ready.rfind('{', ready.rfind("media-size=", tray3) - 1);
    const std::string loaded = ready.substr(start, ready.find("},{", tray3) - start);
    EXPECT_NE(loaded.find("media-size-name=na_letter_8.5x11in"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("media-type=stationery-heavyweight"), std::string::npos) << loaded;
    // A form naming what the model does not have changes nothing.
    const vltest::WebReply refused = server.web("/vl540/media", {{"ready0-type", "photographic"}});
    EXPECT_NE(refused.body.find("does not have"), std::string::npos) << refused.body.substr(0, 2000);

    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    struct Case {
        const char* name;
        const char* source;  // media-col's media-source (with a '+', a job attribute of its own), null for none
        const char* type;    // media-col's media-type, null for none
        const char* mediaType;
        const char* trayCommand;
    };
    const Case cases[] = {
        {"named-type", nullptr, "stationery-lightweight", "StationeryLightweight", "/MediaPosition null"},
        {"tray-holds", "tray-3", nullptr, "StationeryHeavyweight", "/MediaPosition 1"},
        {"named-over-tray", "tray-3", "labels", "Labels", "/MediaPosition 1"},
        {"tray-attribute", "+tray-3", nullptr, "StationeryHeavyweight", "/MediaPosition 1"},
        {"other-tray", "tray-5", nullptr, "Plain", "/MediaPosition 38"},
        {"manual-tray", "manual", "envelope", "Envelope", "/ManualFeed true"},
        {"nothing-named", nullptr, nullptr, "Plain", "/MediaPosition null"},
    };
    std::map<std::string, int> jobs;
    for (const Case& c : cases) {
        jobs[c.name] = server.printJob(ps, "application/postscript", c.name, [&](ipp_t* request) {
            if (c.source != nullptr && c.source[0] == '+') {
                ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media-source", nullptr, c.source + 1);
                return;
            }
            if (c.source == nullptr && c.type == nullptr) return;
            ipp_t* media = ippNew();
            if (c.source != nullptr)
                ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, c.source);
            if (c.type != nullptr) ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, c.type);
            ippAddCollection(request, IPP_TAG_JOB, "media-col", media);
            ippDelete(media);
        });
    }
    for (const Case& c : cases) {
        ASSERT_GT(jobs[c.name], 0) << c.name;
        const vltest::JobOutcome outcome = server.waitForJob(jobs[c.name]);
        ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << c.name << ": " << outcome.message << server.log();
        const std::string data = server.printed(c.name);
        EXPECT_EQ(features(data, "MediaType"), std::vector<std::string>{c.mediaType}) << c.name;
        EXPECT_NE(data.find(c.trayCommand), std::string::npos) << c.name;
    }
}

// The sources of media-col-ready in their order, each with its media type ("tray-1:stationery").
std::vector<std::string> readyTrays(const PrinterAppServer& server) {
    const std::string ready = valueOf(server.printerAttributes({"media-col-ready"}), "media-col-ready");
    std::vector<std::string> trays;
    for (size_t at = ready.find("media-source="); at != std::string::npos; at = ready.find("media-source=", at + 1)) {
        const size_t end = ready.find_first_of(" }", at);
        const size_t type = ready.find("media-type=", at);
        const size_t typeEnd = ready.find_first_of(" }", type);
        trays.push_back(ready.substr(at + 13, end - at - 13) + ":" + ready.substr(type + 11, typeEnd - type - 11));
    }
    return trays;
}

// What each tray holds survives a restart with its tray, also from a state saved when "auto" was
// the first of PAPPL's trays (the state keeps them by position).
TEST(PrinterAppMedia, EachTrayKeepsItsMediaFromASavedState) {
    PrinterAppServer server;
    START_SERVER(server);
    ASSERT_NE(server.web("/vl540/media", {{"ready2-type", "stationery-heavyweight"}, {"ready5-type", "envelope"}})
                  .body.find("Changes saved."),
              std::string::npos);
    const std::vector<std::string> expected = {
        "tray-1:stationery", "tray-2:stationery", "tray-3:stationery-heavyweight",
        "tray-4:stationery", "tray-5:stationery", "manual:envelope"};
    EXPECT_EQ(readyTrays(server), expected);
    ASSERT_EQ(server.stop(SIGTERM), 0);
    const std::string stateFile = server.stateDir() + "/VLQuillPrinterApp.state";
    const std::string saved = vltest::readFile(stateFile);
    ASSERT_NE(saved.find("media-col-ready2 "), std::string::npos) << saved;
    // The same media one position on, with "auto" first, as an earlier version saved them.
    std::istringstream lines(saved);
    std::string older;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("media-col-ready", 0) == 0) {
            const int index = std::atoi(line.c_str() + 15);
            const std::string rest = line.substr(line.find(' '));
            if (index == 0) {
                std::string autoLine = rest;
                const size_t tray = autoLine.find("tray-1");
                ASSERT_NE(tray, std::string::npos) << line;
                autoLine.replace(tray, 6, "auto");
                older += "media-col-ready0" + autoLine + "\n";
            }
            line = "media-col-ready" + std::to_string(index + 1) + rest;
        }
        older += line + "\n";
    }
    vltest::writeFile(stateFile, older);
    ASSERT_TRUE(server.restart()) << server.failure();
    EXPECT_EQ(readyTrays(server), expected) << older;
}

// The Media page in a browser: every tray the paper is loaded in, the manual one too, each with
// one size and one media type marked.
TEST(PrinterAppMedia, MediaPageShowsEveryTrayWithOneSizeAndTypeMarked) {
    if (::access(vltest::kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    const std::string url = "http://localhost:" + std::to_string(server.port()) + "/vl540/media";
    const vltest::ProcessResult dom = vltest::browserDom(url);
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    vltest::browserScreenshot(url, "media-trays");
    for (const char* tray : {"Tray 1", "Tray 2", "Tray 3", "Tray 4", "Tray 5", "Bypass Tray"})
        EXPECT_NE(dom.out.find(std::string(tray) + ":"), std::string::npos) << "no " << tray << "\n" << dom.out;
    EXPECT_NE(dom.out.find("Thick Paper"), std::string::npos) << "the PPD's names of the media types";
    int selects = 0;
    for (size_t at = dom.out.find("<select"); at != std::string::npos; at = dom.out.find("<select", at + 1)) {
        const size_t end = dom.out.find("</select>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string select = dom.out.substr(at, end - at);
        size_t marks = 0;
        for (size_t m = select.find(" selected"); m != std::string::npos; m = select.find(" selected", m + 1)) ++marks;
        EXPECT_EQ(marks, 1u) << select.substr(0, select.find('>') + 1);
        ++selects;
    }
    EXPECT_EQ(selects, 12) << "a size and a media type for each of six trays";
    EXPECT_NE(dom.out.find("selected=\"\" value=\"iso_a4_210x297mm\""), std::string::npos) << dom.out;
}

// A CUPS 2.4 queue made from the model's PPD offers the same media types and trays as the printer.
// A driverless queue of the printer (lpadmin -m everywhere) offers them as MediaType and InputSlot
// choices, and lp's MediaType and InputSlot reach the printer data as the PPD's choices.
TEST(PrinterAppMedia, CupsQueuesOfThePpdAndOfThePrinterOfferTheSameMedia) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its backends as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    PrinterAppServer app(printer.uri());
    START_SERVER(app);
    vltest::DriverlessCups cups;
    ASSERT_TRUE(cups.up()) << cups.errorLog();
    vltest::TempDir dir;
    const vltest::ProcessResult byPpd = vltest::runProcess(
        {"/usr/sbin/lpadmin", "-h", cups.socket(), "-p", "PPD540", "-v", "file:///dev/null", "-P", modelPpd()});
    ASSERT_EQ(byPpd.exitStatus, 0) << byPpd.err << cups.errorLog();
    const vltest::ProcessResult driverless = vltest::runProcess(
        {"/usr/sbin/lpadmin", "-h", cups.socket(), "-p", "VL540", "-E", "-v", app.printerUri(), "-m", "everywhere"});
    ASSERT_EQ(driverless.exitStatus, 0) << driverless.err << cups.errorLog();

    // The PPD queue's media-type-supported and media-source-supported, as cupsd derives them.
    http_t* http = httpConnect2(cups.socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    ASSERT_NE(http, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/printers/PPD540");
    ipp_t* response = cupsDoRequest(http, request, "/printers/PPD540");
    httpClose(http);
    const std::string offered = app.printerAttributes({"media-type-supported", "media-source-supported"});
    for (const char* name : {"media-type-supported", "media-source-supported"}) {
        char text[4096] = "";
        ippAttributeString(ippFindAttribute(response, name, IPP_TAG_ZERO), text, sizeof(text));
        std::vector<std::string> cupsValues, appValues;
        std::istringstream a(text), b(valueOf(offered, name));
        for (std::string v; std::getline(a, v, ',');) cupsValues.push_back(v);
        for (std::string v; std::getline(b, v, ',');) appValues.push_back(v);
        std::sort(cupsValues.begin(), cupsValues.end());
        std::sort(appValues.begin(), appValues.end());
        EXPECT_EQ(appValues, cupsValues) << name;
    }
    ippDelete(response);

    // The driverless queue's PPD, as cupsd made it from the printer's attributes: a MediaType and
    // an InputSlot choice for each media type and tray of the printer.
    // cupsd makes it in the background, once lpadmin has returned.
    const std::string queuePpd = dir.file("VL540.ppd");
    std::string made;
    ASSERT_TRUE(vltest::waitFor(
        [&] {
            made = httpGetBody(cups.socket(), "/printers/VL540.ppd");
            return made.find("*OpenUI *MediaType") != std::string::npos;
        },
        std::chrono::seconds(90), std::chrono::milliseconds(200)))
        << made.substr(0, 2000) << cups.errorLog();
    vltest::writeFile(queuePpd, made);
    const std::vector<std::string> mediaTypes = ppdChoices("MediaType", queuePpd);
    const std::vector<std::string> inputSlots = ppdChoices("InputSlot", queuePpd);
    EXPECT_EQ(mediaTypes.size(), std::size(kPpdMediaTypes)) << joined(mediaTypes);
    EXPECT_EQ(inputSlots.size(), std::size(kPpdTrays)) << joined(inputSlots);
    const auto choiceFor = [](const std::vector<std::string>& choices, const char* ppdized) {
        for (const std::string& choice : choices)
            if (strcasecmp(choice.c_str(), ppdized) == 0) return choice;
        return std::string();
    };
    const std::string heavy = choiceFor(mediaTypes, "StationeryHeavyweight");
    const std::string tray4 = choiceFor(inputSlots, "Tray4");
    ASSERT_FALSE(heavy.empty() || tray4.empty()) << joined(mediaTypes) << " " << joined(inputSlots);

    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(1));
    EXPECT_EQ(cups.print("VL540", ps, {"MediaType=" + heavy, "InputSlot=" + tray4}), IPP_JSTATE_COMPLETED)
        << cups.errorLog() << app.log();
    ASSERT_TRUE(vltest::waitFor([&] { return printer.received().find("@PJL EOJ") != std::string::npos; },
                                std::chrono::seconds(30)));
    const std::string data = printer.received();
    EXPECT_EQ(features(data, "MediaType"), std::vector<std::string>{"StationeryHeavyweight"}) << data.substr(0, 3000);
    EXPECT_NE(data.find("/MediaPosition 2"), std::string::npos) << "tray 4 is input position 2";
}

}  // namespace
