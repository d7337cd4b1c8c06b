// SPDX-License-Identifier: Apache-2.0
// Process tests of page overrides on VLQuillPrinterApp: the printer claims them, a job with them
// prints each page from its own tray and media type (read back by running the print data in
// Ghostscript on a device with the model's trays), and overrides the printer cannot do are
// refused at the request, naming the attribute.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;

#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

// Runs the PostScript of the print data in Ghostscript on a device that has the model's input
// positions (3, 0, 1, 2 and 38 for trays 1 to 5), and gives, for every sheet side the data
// prints, the input position and media type it is printed with: "3 (recycled)", "null (plain)".
std::vector<std::string> trayAndTypeOfEachPage(const std::string& printerData) {
    const size_t begin = printerData.find("%!PS");
    const size_t end = printerData.rfind("\x1b%-12345X@PJL EOJ");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {"no PostScript"};
    vltest::TempDir dir;
    const std::string document = dir.file("job.ps");
    vltest::writeFile(document, printerData.substr(begin, end - begin));
    const std::string probe = dir.file("probe.ps");
    vltest::writeFile(probe,
                      "<< /InputAttributes << 0 << /PageSize [595 842] >> 1 << /PageSize [595 842] >>\n"
                      "   2 << /PageSize [595 842] >> 3 << /PageSize [595 842] >> 38 << /PageSize [595 842] >> >>\n"
                      "   /EndPage { exch pop 2 ne {\n"
                      "     (SIDE ) print currentpagedevice dup /MediaPosition known { /MediaPosition get == }\n"
                      "     { pop (none) = } ifelse\n"
                      "     (TYPE ) print currentpagedevice dup /MediaType known { /MediaType get == }\n"
                      "     { pop (none) = } ifelse flush } if false } >> setpagedevice\n");
    const vltest::ProcessResult run = vltest::runProcess(
        {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", probe, document});
    EXPECT_EQ(run.exitStatus, 0) << run.err << run.out;
    std::vector<std::string> pages;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("SIDE ", 0) == 0) pages.push_back(line.substr(5));
        if (line.rfind("TYPE ", 0) == 0 && !pages.empty()) pages.back() += " " + line.substr(5);
    }
    return pages;
}

// The labels ("P1" ...) of every rendered sheet side.
std::vector<std::string> sheetTextsOf(const std::string& printerData) {
    const vltest::RenderResult rendered = vltest::renderPrinterData(printerData);
    EXPECT_TRUE(rendered.ok) << rendered.errors;
    std::vector<std::string> texts;
    for (const vltest::RenderedSheet& sheet : rendered.sheets) texts.push_back(sheet.text());
    return texts;
}

// An overrides collection for pages first to last: a tray and a media type (either may be
// empty), and sides (may be empty).
ipp_t* overrideFor(int first, int last, const char* source, const char* type, const char* sides = nullptr) {
    ipp_t* rule = ippNew();
    ippAddRange(rule, IPP_TAG_ZERO, "pages", first, last);
    if (source != nullptr || type != nullptr) {
        ipp_t* media = ippNew();
        if (source != nullptr) ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, source);
        if (type != nullptr) ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, type);
        ippAddCollection(rule, IPP_TAG_ZERO, "media-col", media);
        ippDelete(media);
    }
    if (sides != nullptr) ippAddString(rule, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "sides", nullptr, sides);
    return rule;
}

// Adds the collections as the request's "overrides" and frees them.
template <typename... Rules>
void addOverrides(ipp_t* request, Rules... rules) {
    const ipp_t* collections[] = {rules...};
    ippAddCollections(request, IPP_TAG_JOB, "overrides", static_cast<int>(sizeof...(rules)), collections);
    (ippDelete(rules), ...);
}

// The printer claims page overrides, and a job with them prints its first page from the
// letterhead tray (tray 1, input position 3) on recycled paper and the rest on plain paper from the
// job's own tray (the printer's choice); a second rule later in the document changes the tray
// of its pages only, and they take the media type loaded in that tray.
TEST(PrinterAppOverrides, FirstPageFromTheLetterheadTrayTheRestFromTheDefault) {
    PrinterAppServer server;
    START_SERVER(server);
    const std::string supported = server.printerAttributes({"overrides-supported"});
    for (const char* member : {"document-number", "document-numbers", "pages", "media-col", "sides"})
        EXPECT_NE(supported.find(member), std::string::npos) << member << " in " << supported;
    // Clients that send only what job-creation-attributes-supported lists send them too.
    const std::string creation = server.printerAttributes({"job-creation-attributes-supported"});
    EXPECT_NE(creation.find(",overrides"), std::string::npos) << creation;

    // Tray 4 holds labels (the Media page's fourth tray): a rule naming the tray alone takes them.
    ASSERT_EQ(server.web("/vl540/media", {{"ready3-type", "labels"}}).status, HTTP_STATUS_OK);
    vltest::TempDir dir;
    const std::string ps = dir.file("doc.ps");
    vltest::writeFile(ps, vltest::labelledDocument(5));
    std::string error;
    const int job = server.printJob(
        ps, "application/postscript", "letterhead",
        [](ipp_t* request) {
            ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "iso_a4_210x297mm");
            addOverrides(request, overrideFor(1, 1, "tray-1", "stationery-recycled"),
                         overrideFor(4, 4, "tray-4", nullptr));
        },
        &error);
    ASSERT_GT(job, 0) << error;
    const vltest::JobOutcome outcome = server.waitForJob(job);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message << server.log();
    const std::string data = server.printed("letterhead");
    EXPECT_EQ(trayAndTypeOfEachPage(data),
              (std::vector<std::string>{"3 (recycled)", "null (plain)", "null (plain)", "2 (labels)", "null (plain)"}));
    EXPECT_EQ(sheetTextsOf(data), (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"}));

    // page-ranges leaves out pages before the overrides' pages: their numbers are the document's,
    // in PostScript (pstops selects the pages) and in PDF (pdftopdf does, pdftops makes PostScript).
    const std::string pdf = dir.file("doc.pdf");
    ASSERT_EQ(vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, ps})
                  .exitStatus,
              0);
    for (const auto& [file, format] : {std::pair{ps, "application/postscript"}, std::pair{pdf, "application/pdf"}}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("ranged-") + (format[12] == 'p' ? "pdf" : "ps");
        const int ranged = server.printJob(file, format, name, [](ipp_t* request) {
            ippAddRange(request, IPP_TAG_JOB, "page-ranges", 3, 5);
            addOverrides(request, overrideFor(4, 4, "tray-1", nullptr));
        });
        ASSERT_GT(ranged, 0);
        ASSERT_EQ(server.waitForJob(ranged).state, IPP_JSTATE_COMPLETED) << server.log();
        EXPECT_EQ(trayAndTypeOfEachPage(server.printed(name)),
                  (std::vector<std::string>{"null (plain)", "3 (plain)", "null (plain)"}));
        EXPECT_EQ(sheetTextsOf(server.printed(name)), (std::vector<std::string>{"P3", "P4", "P5"}));
    }
}

// How a request with overrides ended: its status, whether the unsupported group names
// "overrides", and the job it made.
struct Refusal {
    ipp_status_t status = IPP_STATUS_OK;
    bool namesOverrides = false;
    int jobId = 0;
};

Refusal sendWithOverrides(const PrinterAppServer& server, ipp_op_t op, const std::string& document,
                          const std::function<void(ipp_t*)>& fill) {
    vltest::Connection connection(server.port());
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.printerUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/postscript");
    fill(request);
    ipp_t* response = op == IPP_OP_PRINT_JOB
                          ? cupsDoFileRequest(connection.http, request, "/ipp/print/vl540", document.c_str())
                          : cupsDoRequest(connection.http, request, "/ipp/print/vl540");
    Refusal result;
    result.status = response != nullptr ? ippGetStatusCode(response) : cupsLastError();
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response))
        if (ippGetGroupTag(attr) == IPP_TAG_UNSUPPORTED_GROUP && ippGetName(attr) != nullptr &&
            std::string(ippGetName(attr)) == "overrides")
            result.namesOverrides = true;
    result.jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    return result;
}

struct BadOverrides {
    const char* name;
    std::function<void(ipp_t*)> fill;
};

// Overrides the printer cannot do are refused with client-error-attributes-or-values-not-supported
// and "overrides" in the unsupported group, by Validate-Job and Print-Job alike (which then
// makes no job); good ones validate.
TEST(PrinterAppOverrides, RefusesOverridesThePrinterCannotDo) {
    PrinterAppServer server;
    START_SERVER(server);
    const std::string document = server.file("page.ps");
    vltest::writeFile(document, vltest::labelledDocument(2));
    const auto withRule = [](const std::function<void(ipp_t*)>& change) {
        return [change](ipp_t* request) {
            ipp_t* rule = overrideFor(1, 1, "tray-1", nullptr);
            change(rule);
            addOverrides(request, rule);
        };
    };
    const BadOverrides cases[] = {
        {"a tray the printer lacks", [](ipp_t* r) { addOverrides(r, overrideFor(1, 1, "tray-9", nullptr)); }},
        {"an unknown media type", [](ipp_t* r) { addOverrides(r, overrideFor(1, 1, nullptr, "cardstock")); }},
        {"another page size", withRule([](ipp_t* rule) {
             ippAddString(rule, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media", nullptr, "na_letter_8.5x11in");
         })},
        {"document-copies", withRule([](ipp_t* rule) { ippAddRange(rule, IPP_TAG_ZERO, "document-copies", 1, 2); })},
        {"a page 0", [](ipp_t* r) { addOverrides(r, overrideFor(0, 1, "tray-1", nullptr)); }},
        {"overlapping pages",
         [](ipp_t* r) { addOverrides(r, overrideFor(1, 3, "tray-1", nullptr), overrideFor(3, 4, "tray-2", nullptr)); }},
        {"no pages",
         [](ipp_t* r) {
             ipp_t* rule = ippNew();
             ippAddString(rule, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "sides", nullptr, "one-sided");
             addOverrides(r, rule);
         }},
        {"not a collection",
         [](ipp_t* r) { ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "overrides", nullptr, "pages"); }},
        {"with 2-up",
         [](ipp_t* r) {
             ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", 2);
             addOverrides(r, overrideFor(1, 1, "tray-1", nullptr));
         }},
    };
    for (const BadOverrides& bad : cases) {
        SCOPED_TRACE(bad.name);
        const Refusal validated = sendWithOverrides(server, IPP_OP_VALIDATE_JOB, document, bad.fill);
        EXPECT_EQ(validated.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
        EXPECT_TRUE(validated.namesOverrides);
    }
    const Refusal printed = sendWithOverrides(server, IPP_OP_PRINT_JOB, document, cases[0].fill);
    EXPECT_EQ(printed.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    EXPECT_EQ(printed.jobId, 0);

    // What the printer can do validates: its own size, a tray, a type, sides, a second document
    // (which the job does not have).
    const Refusal good = sendWithOverrides(server, IPP_OP_VALIDATE_JOB, document, [](ipp_t* r) {
        ipp_t* first = overrideFor(1, 1, "tray-1", "stationery", "one-sided");
        ippAddString(first, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media", nullptr, "iso_a4_210x297mm");
        ipp_t* other = overrideFor(1, 2, "tray-3", nullptr);
        ippAddRange(other, IPP_TAG_ZERO, "document-numbers", 2, 2);
        addOverrides(r, first, other);
    });
    EXPECT_EQ(good.status, IPP_STATUS_OK);
    EXPECT_FALSE(good.namesOverrides);
    ASSERT_TRUE(server.running()) << server.log();
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();

    // A printer default that moves pages (a booklet) is only known once the job prints: the job
    // then ends aborted with the reason, and nothing reaches the device.
    ASSERT_TRUE(server.setPrinterDefaults({{"vellora-booklet-default", "left-binding"}}));
    const int job = server.printJob(document, "application/postscript", "booklet-default",
                                    [](ipp_t* r) { addOverrides(r, overrideFor(1, 1, "tray-1", nullptr)); });
    ASSERT_GT(job, 0);
    const vltest::JobOutcome outcome = server.waitForJob(job);
    EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(outcome.message.find("cannot be combined"), std::string::npos) << outcome.message;
    EXPECT_EQ(server.printed("booklet-default"), "");
}

}  // namespace
