// SPDX-License-Identifier: Apache-2.0
// Administering the real server: printer defaults refused by Set-Printer-Attributes when no job
// could print with them, number-up-default kept and applied, the page counts of printed jobs,
// no supplies where no SNMP agent names them, job messages in the log, and the command line
// (--help, options, delete) as processes against the running server.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;

#define START_SERVER(server)                                           \
    do {                                                               \
        if (!(server).failure().empty()) FAIL() << (server).failure(); \
    } while (false)

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The answer to a Set-Printer-Attributes that sets one printer attribute.
struct SetAnswer {
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    std::string message;
};

SetAnswer setPrinterAttribute(const PrinterAppServer& server, ipp_tag_t tag, const char* name, const char* value) {
    vltest::Connection connection(server.port());
    if (connection.http == nullptr) return {};
    ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    const std::string uri = server.printerUri();
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    if (tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM)
        ippAddInteger(request, IPP_TAG_PRINTER, tag, name, std::atoi(value));
    else
        ippAddString(request, IPP_TAG_PRINTER, tag, name, nullptr, value);
    ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    SetAnswer answer{cupsLastError(), cupsLastErrorString()};
    ippDelete(response);
    return answer;
}

// A PostScript document of labelled pages in the test's folder.
std::string psDocument(const vltest::TempDir& dir, int pages) {
    const std::string path = dir.file("doc" + std::to_string(pages) + ".ps");
    vltest::writeFile(path, vltest::labelledDocument(pages));
    return path;
}

// Defaults that would abort every job that leaves them to the printer are refused, with the
// reason, and nothing of the request is saved; number-up-default is kept (through a restart too)
// and lays out the jobs that give no number-up.
TEST(PrinterAppAdmin, SetPrinterAttributesRefusesDefaultsNoJobCouldPrintWith) {
    PrinterAppServer server;
    START_SERVER(server);
    const struct {
        ipp_tag_t tag;
        const char* name;
        const char* value;
        const char* reason;
    } refused[] = {
        {IPP_TAG_TEXT, "vellora-email-address-default", "notanemail", "the e-mail address is not one"},
        {IPP_TAG_KEYWORD, "vellora-output-method-default", "secure", "secure print needs a PIN"},
        {IPP_TAG_INTEGER, "number-up-default", "3", "number-up \"3\" is not supported"},
        {IPP_TAG_KEYWORD, "vellora-booklet-default", "sideways", "vellora-booklet \"sideways\" is not supported"},
        {IPP_TAG_KEYWORD, "vellora-cover-front-source-default", "tray-9", "\"tray-9\" is not supported"},
        {IPP_TAG_ENUM, "print-quality-default", "3", "print-quality \"draft\" is not supported"},
        {IPP_TAG_ENUM, "print-quality-default", "5", "print-quality \"high\" is not supported"},
    };
    for (const auto& bad : refused) {
        const SetAnswer answer = setPrinterAttribute(server, bad.tag, bad.name, bad.value);
        EXPECT_EQ(answer.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) << bad.name << ": " << answer.message;
        EXPECT_TRUE(contains(answer.message, bad.reason)) << bad.name << ": " << answer.message;
    }
    const std::string kept =
        server.printerAttributes({"vellora-email-address-default", "vellora-output-method-default", "number-up-default",
                                  "vellora-booklet-default", "print-quality-default"});
    EXPECT_FALSE(contains(kept, "notanemail")) << kept;
    EXPECT_TRUE(contains(kept, "vellora-output-method-default=normal\n")) << kept;
    EXPECT_TRUE(contains(kept, "vellora-booklet-default=none\n")) << kept;
    EXPECT_TRUE(contains(kept, "number-up-default=1\n")) << kept;
    EXPECT_TRUE(contains(kept, "print-quality-default=normal\n")) << kept;
    EXPECT_EQ(setPrinterAttribute(server, IPP_TAG_ENUM, "print-quality-default", "4").status, IPP_STATUS_OK);

    const SetAnswer numberUp = setPrinterAttribute(server, IPP_TAG_INTEGER, "number-up-default", "2");
    ASSERT_EQ(numberUp.status, IPP_STATUS_OK) << numberUp.message;
    ASSERT_EQ(server.stop(SIGTERM), 0);
    ASSERT_TRUE(server.restart()) << server.failure();
    EXPECT_TRUE(contains(server.printerAttributes({"number-up-default"}), "number-up-default=2\n"));
    vltest::TempDir dir;
    const int job = server.printJob(psDocument(dir, 4), "application/postscript", "two-up");
    ASSERT_GT(job, 0);
    ASSERT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << server.log();
    const vltest::RenderResult rendered = vltest::renderPrinterData(server.printed("two-up"));
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), 2u);
    EXPECT_TRUE(contains(rendered.sheets[0].text(), "P1") && contains(rendered.sheets[0].text(), "P2"))
        << rendered.sheets[0].text();
}

// The Jobs page and IPP show the pages a job printed, PDF too (PAPPL counted none for a PDF and
// one for any PostScript document), with the printer's copies; a file device gives no supply
// level.
TEST(PrinterAppAdmin, PrintedJobsShowTheirPagesAndAFileDeviceNoSupplyLevel) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string ps = psDocument(dir, 3);
    const std::string pdf = dir.file("doc.pdf");
    const vltest::ProcessResult made = vltest::runProcess(
        {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const struct {
        std::string file;
        const char* format;
        int copies;
        int impressions;
        int completed;
    } jobs[] = {
        {pdf, "application/pdf", 1, 3, 3},
        {ps, "application/postscript", 2, 3, 6},
    };
    for (const auto& sent : jobs) {
        const int copies = sent.copies;
        const int job =
            server.printJob(sent.file, sent.format, std::string("pages-") + sent.format[12],
                            [copies](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", copies); });
        ASSERT_GT(job, 0) << sent.format;
        ASSERT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << sent.format << server.log();
        const std::string attributes = server.jobAttributes(job);
        EXPECT_TRUE(contains(attributes, "job-impressions=" + std::to_string(sent.impressions) + "\n"))
            << sent.format << "\n"
            << attributes;
        EXPECT_TRUE(contains(attributes, "job-impressions-completed=" + std::to_string(sent.completed) + "\n"))
            << sent.format << "\n"
            << attributes;
        const std::string page = server.web("/vl540/jobs").body;
        const std::string row = "<td>" + std::to_string(job) + "</td>";
        ASSERT_TRUE(contains(page, row)) << page;
        const std::string cells = page.substr(page.find(row), 400);
        EXPECT_TRUE(contains(cells, "</td><td>" + std::to_string(sent.completed) + "</td>")) << cells;
    }
    // The toner is there, its level not known (IPP Everywhere asks every printer for its
    // supplies); it was "100%", which nothing had measured.
    const std::string supplies = server.printerAttributes({"printer-supply", "marker-levels"});
    EXPECT_TRUE(contains(supplies, "level=-2;")) << supplies;
    EXPECT_TRUE(contains(supplies, "marker-levels=-2\n")) << supplies;
    const std::string page = server.web("/vl540/supplies").body;
    EXPECT_TRUE(contains(page, "<td>Black Toner</td><td>Not known</td>")) << page;
    EXPECT_TRUE(contains(page, "this printer's device gives none")) << page;
}

// A job aborted for a tray the printer lacks says so with plain quotes, to the client and in the
// log (where PAPPL put a backslash before each quote).
TEST(PrinterAppAdmin, AJobMessageReachesTheLogWithoutBackslashes) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const int job = server.printJob(psDocument(dir, 1), "application/postscript", "tray-nine", [](ipp_t* r) {
        ipp_t* media = ippNew();
        ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, "tray-9");
        ippAddCollection(r, IPP_TAG_JOB, "media-col", media);
        ippDelete(media);
    });
    ASSERT_GT(job, 0);
    const vltest::JobOutcome outcome = server.waitForJob(job);
    EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED);
    EXPECT_TRUE(contains(outcome.message, "edia-source \"tray-9\" is not a tray")) << outcome.message;
    // The log line of the abort, as PAPPL writes it (at log level debug PAPPL also logs the IPP
    // answers, escaped as it escapes them).
    std::string line;
    ASSERT_TRUE(vltest::waitFor(
        [&] {
            const std::string log = server.log();
            const size_t at = log.find("Aborted: ");
            if (at == std::string::npos) return false;
            line = log.substr(at, log.find('\n', at) - at);
            return true;
        },
        std::chrono::seconds(10)))
        << server.log();
    EXPECT_TRUE(contains(line, "\u201ctray-9\u201d is not a tray")) << line;
    EXPECT_FALSE(contains(line, "\\")) << line;
}

// presentation-direction-number-up-default is kept and lays out the jobs that give no
// presentation-direction-number-up, as number-up-default does: right to left, then down.
TEST(PrinterAppAdmin, JobsTakeTheNumberUpDirectionDefault) {
    PrinterAppServer server;
    START_SERVER(server);
    const SetAnswer set =
        setPrinterAttribute(server, IPP_TAG_KEYWORD, "presentation-direction-number-up-default", "toleft-tobottom");
    ASSERT_EQ(set.status, IPP_STATUS_OK) << set.message;
    EXPECT_TRUE(contains(server.printerAttributes({"presentation-direction-number-up-default"}),
                         "presentation-direction-number-up-default=toleft-tobottom\n"));
    vltest::TempDir dir;
    const int job = server.printJob(psDocument(dir, 4), "application/postscript", "four-up", [](ipp_t* request) {
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", 4);
    });
    ASSERT_GT(job, 0);
    ASSERT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << server.log();
    const vltest::RenderResult rendered = vltest::renderPrinterData(server.printed("four-up"));
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), 1u);
    const vltest::RenderedSheet& sheet = rendered.sheets[0];
    const vltest::TextSpan* p1 = sheet.find("P1");
    const vltest::TextSpan* p2 = sheet.find("P2");
    const vltest::TextSpan* p3 = sheet.find("P3");
    ASSERT_TRUE(p1 != nullptr && p2 != nullptr && p3 != nullptr) << sheet.text();
    EXPECT_GT(p1->x0, p2->x0) << "P1 is not right of P2";
    EXPECT_NEAR(p1->y0, p2->y0, 5.0) << "P1 and P2 are not side by side";
    EXPECT_GT(p1->y0, p3->y0) << "P3 is not below P1";
    EXPECT_NEAR(p1->x0, p3->x0, 5.0) << "P3 is not under P1";
}

// A job that asks for a print quality the printer has not (it prints normal only) with
// ipp-attribute-fidelity is refused (Validate-Job answers as job creation does); without
// fidelity it is printed normal.
TEST(PrinterAppAdmin, JobsAskingForAnotherPrintQualityAreRefused) {
    PrinterAppServer server;
    START_SERVER(server);
    vltest::TempDir dir;
    const std::string document = psDocument(dir, 1);
    for (const int quality : {IPP_QUALITY_DRAFT, IPP_QUALITY_HIGH}) {
        vltest::Connection connection(server.port());
        ASSERT_NE(connection.http, nullptr);
        const std::string uri = server.printerUri();
        for (const bool fidelity : {true, false}) {
            ipp_t* request = ippNewRequest(IPP_OP_VALIDATE_JOB);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
            ippAddBoolean(request, IPP_TAG_OPERATION, "ipp-attribute-fidelity", fidelity ? 1 : 0);
            ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "print-quality", quality);
            ipp_t* response = cupsDoRequest(connection.http, request, "/ipp/print/vl540");
            EXPECT_EQ(cupsLastError() == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, fidelity) << quality;
            ipp_attribute_t* named = ippFindAttribute(response, "print-quality", IPP_TAG_ZERO);
            if (fidelity) {
                EXPECT_TRUE(named != nullptr && ippGetGroupTag(named) == IPP_TAG_UNSUPPORTED_GROUP) << quality;
            }
            ippDelete(response);
        }
    }
    const int job = server.printJob(document, "application/postscript", "substituted", [](ipp_t* request) {
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "print-quality", IPP_QUALITY_HIGH);
    });
    ASSERT_GT(job, 0);
    EXPECT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(contains(server.jobAttributes(job), "print-quality=normal")) << server.jobAttributes(job);
}

// --help names the program's own server options and device schemes, as its manual page does;
// options lists the vendor attributes with their values; delete deletes a printer added while
// the server runs.
TEST(PrinterAppAdmin, TheCommandLineHelpsListsOptionsAndDeletes) {
    PrinterAppServer server;
    START_SERVER(server);
    const vltest::ProcessResult help = server.command({"--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    std::ifstream manual(vltest::sourceDir() + "/man/VLQuillPrinterApp.1");
    const std::string page((std::istreambuf_iterator<char>(manual)), std::istreambuf_iterator<char>());
    for (const std::string name : {"conversion-time-limit", "conversion-memory-limit", "conversion-user",
                                   "max-document-size", "max-spool-size", "max-jobs-per-user", "max-active-jobs",
                                   "socket://", "wakesocket://", "file://", "VLQUILL_PRINTERAPP_STATE_DIR"}) {
        EXPECT_TRUE(contains(help.out, name)) << name << " is not in --help:\n" << help.out;
        std::string escaped;
        for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_TRUE(contains(page, escaped) || contains(page, name)) << name << " is not in the manual page";
    }

    const vltest::ProcessResult options = server.command({"options", "-d", "vl540"});
    EXPECT_EQ(options.exitStatus, 0) << options.err;
    for (const char* line :
         {"  -o media-source=", "  -o vellora-booklet=none (default)\n", "  -o vellora-booklet=left-binding\n",
          "  -o vellora-output-method=secure\n", "  -o vellora-rotate-180=true\n", "  -o number-up=1 (default)\n",
          "  -o number-up=16\n", "  -o vellora-email-address=TEXT\n", "  -o job-password=DIGITS"})
        EXPECT_TRUE(contains(options.out, line)) << line << " is not listed:\n" << options.out;

    const vltest::ProcessResult added =
        server.command({"add", "-d", "spare", "-m", "vellora_540", "-v", "file:///dev/null"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    ASSERT_TRUE(contains(server.command({"printers"}).out, "spare\n"));
    const vltest::ProcessResult deleted = server.command({"delete", "-d", "spare"});
    EXPECT_EQ(deleted.exitStatus, 0) << deleted.out << deleted.err;
    const vltest::ProcessResult listed = server.command({"printers"});
    EXPECT_FALSE(contains(listed.out, "spare\n")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "vl540\n")) << listed.out;
}

}  // namespace

// A deleted printer's web pages (PAPPL's and the program's, which PAPPL removes with the printer
// by their path and data) answer 404 and the server stays up; a printer added again under the
// name has pages of its own.
TEST(PrinterAppAdmin, ADeletedPrintersPagesAreGone) {
    PrinterAppServer server;
    START_SERVER(server);
    const std::vector<std::string> add = {"add", "-d", "spare", "-m", "vellora_540", "-v", "file:///dev/null"};
    ASSERT_EQ(server.command(add).exitStatus, 0);
    const std::vector<std::string> pages = {"",
                                            "cancelall",
                                            "delete",
                                            "config",
                                            "jobs",
                                            "media",
                                            "printing",
                                            "supplies",
                                            "snmp",
                                            "device",
                                            "layout-preview",
                                            "layout-preview-1.png",
                                            "layout-preview-4.png",
                                            "icon-sm.png",
                                            "icon-md.png",
                                            "icon-lg.png"};
    EXPECT_EQ(server.web("/spare/").status, HTTP_STATUS_OK);
    ASSERT_EQ(server.command({"delete", "-d", "spare"}).exitStatus, 0);
    for (const std::string& page : pages) EXPECT_EQ(server.web("/spare/" + page).status, HTTP_STATUS_NOT_FOUND) << page;
    ASSERT_TRUE(server.running()) << server.log();
    EXPECT_EQ(server.web("/vl540/").status, HTTP_STATUS_OK);

    ASSERT_EQ(server.command(add).exitStatus, 0);
    for (const char* page : {"", "printing", "snmp", "media"}) {
        const vltest::WebReply reply = server.web("/spare/" + std::string(page));
        EXPECT_NE(reply.status, HTTP_STATUS_NOT_FOUND) << page;
        EXPECT_NE(reply.status, 0) << page;
    }
    EXPECT_TRUE(contains(server.web("/spare/").body, "spare"));
    EXPECT_TRUE(server.running()) << server.log();
}
