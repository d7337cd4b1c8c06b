// SPDX-License-Identifier: Apache-2.0
// Process tests of what no request may do to VLQuillPrinterApp: end the server with a malformed
// collection, hold a printer with a document that never ends or a cut-off image, abort it when
// Avahi does not run, or fill it with more work than its bounds allow.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using vltest::PrinterAppServer;
using Clock = std::chrono::steady_clock;

#define START_SERVER(server)           \
    ASSERT_EQ((server).failure(), ""); \
    if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed")

using vltest::Connection;

// What the server answered a request: its status and message, and the job's id.
struct Answer {
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    std::string message;
    int jobId = 0;
};

Answer answerOf(ipp_t* response) {
    Answer answer;
    answer.status = response != nullptr ? ippGetStatusCode(response) : cupsLastError();
    answer.message = cupsLastErrorString();
    answer.jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    return answer;
}

ipp_t* printerRequest(const PrinterAppServer& server, ipp_op_t op, const char* user = "tester") {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.printerUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user);
    return request;
}

// Sends request with document as its body, in chunks of unknown total length when chunked.
Answer send(const PrinterAppServer& server, ipp_t* request, const std::string& document, bool chunked = false) {
    Connection connection(server.port());
    if (connection.http == nullptr) {
        ippDelete(request);
        return {};
    }
    if (!chunked) return answerOf(cupsDoFileRequest(connection.http, request, "/ipp/print/vl540", document.c_str()));
    const std::string data = vltest::readFile(document);
    if (cupsSendRequest(connection.http, request, "/ipp/print/vl540", CUPS_LENGTH_VARIABLE) == HTTP_STATUS_CONTINUE) {
        // The server may answer before the body ends: the rest is not sent then.
        for (size_t at = 0; at < data.size(); at += 16384) {
            if (cupsWriteRequestData(connection.http, data.data() + at, std::min<size_t>(16384, data.size() - at)) !=
                HTTP_STATUS_CONTINUE)
                break;
        }
    }
    ippDelete(request);
    return answerOf(cupsGetResponse(connection.http, "/ipp/print/vl540"));
}

// A media-col whose media-size is a keyword, or whatever collection make builds.
void addMediaSizeKeyword(ipp_t* col) {
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size", nullptr, "bad");
}
void addUnknownSizeName(ipp_t* col) {
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, "bad");
}
void addZeroDimensions(ipp_t* col) {
    ipp_t* size = ippNew();
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 0);
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 0);
    ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
    ippDelete(size);
}

struct BadCollection {
    const char* name;
    void (*fill)(ipp_t*);
};
const BadCollection kBadCollections[] = {
    {"media-size keyword", addMediaSizeKeyword},
    {"unknown media-size-name", addUnknownSizeName},
    {"zero dimensions", addZeroDimensions},
};

// A malformed media-col ends neither the server nor a job half-way: the Print-Job is refused
// with client-error-attributes-or-values-not-supported and leaves nothing in the spool; the same
// value as media-col-default (and too many media-col-ready values) is refused by
// Set-Printer-Attributes; the server prints on.
TEST(PrinterAppRequests, RefusesMalformedCollectionsAndPrintsOn) {
    PrinterAppServer server;
    START_SERVER(server);
    const std::string document = server.file("page.ps");
    vltest::writeFile(document, vltest::labelledDocument(1));
    for (const BadCollection& bad : kBadCollections) {
        SCOPED_TRACE(bad.name);
        ipp_t* col = ippNew();
        bad.fill(col);
        ipp_t* job = printerRequest(server, IPP_OP_PRINT_JOB);
        ippAddString(job, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/postscript");
        ippAddCollection(job, IPP_TAG_JOB, "media-col", col);
        const Answer printed = send(server, job, document);
        EXPECT_EQ(printed.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) << printed.message;
        EXPECT_EQ(printed.jobId, 0);

        ipp_t* set = printerRequest(server, IPP_OP_SET_PRINTER_ATTRIBUTES);
        ippAddCollection(set, IPP_TAG_PRINTER, "media-col-default", col);
        Connection connection(server.port());
        const Answer setDefault = answerOf(cupsDoRequest(connection.http, set, "/ipp/print/vl540"));
        EXPECT_EQ(setDefault.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) << setDefault.message;
        ippDelete(col);
        ASSERT_TRUE(server.running()) << server.log();
    }
    // More media-col-ready values than PAPPL keeps trays for.
    ipp_t* set = printerRequest(server, IPP_OP_SET_PRINTER_ATTRIBUTES);
    std::vector<ipp_t*> ready;
    for (int i = 0; i < 40; ++i) {
        ready.push_back(ippNew());
        ippAddString(ready.back(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, "iso_a4_210x297mm");
    }
    ippAddCollections(set, IPP_TAG_PRINTER, "media-col-ready", static_cast<int>(ready.size()),
                      const_cast<const ipp_t**>(ready.data()));
    for (ipp_t* col : ready) ippDelete(col);
    Connection connection(server.port());
    EXPECT_EQ(answerOf(cupsDoRequest(connection.http, set, "/ipp/print/vl540")).status,
              IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    ASSERT_TRUE(server.running()) << server.log();
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();
}

// A cut-off PNG (its whole header, part of its image data) ends aborted at once, its message
// not logged without end, and the printer prints the next job; a whole PNG prints.
TEST(PrinterAppRequests, ACutOffPngEndsAndTheNextJobPrints) {
    if (::access("/usr/lib/cups/filter/imagetopdf", X_OK) != 0)
        VLQUILL_SKIP_OR_FAIL("cups-filters' imagetopdf is not installed");
    PrinterAppServer server;
    START_SERVER(server);
    // A 64 by 64 grey PNG, and its first 60 bytes (signature, IHDR, the start of IDAT).
    const std::string png = server.file("whole.png");
    const std::string made = server.file("whole.pgm");
    std::string pgm = "P5 64 64 255\n" + std::string(64 * 64, '\x80');
    vltest::writeFile(made, pgm);
    const vltest::ProcessResult converted = vltest::runProcess(
        {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r72", "-dDEVICEWIDTHPOINTS=64",
         "-dDEVICEHEIGHTPOINTS=64", "-sOutputFile=" + png, "-c", "0.5 setgray 0 0 64 64 rectfill showpage"});
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    const std::string whole = vltest::readFile(png);
    ASSERT_GT(whole.size(), 60U);
    const std::string cut = server.file("cut.png");
    vltest::writeFile(cut, whole.substr(0, 60));

    const auto start = Clock::now();
    const int cutJob = server.printJob(cut, "image/png", "cut");
    ASSERT_GT(cutJob, 0);
    const vltest::JobOutcome outcome = server.waitForJob(cutJob, std::chrono::seconds(60));
    EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED) << outcome.message;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    const int wholeJob = server.printJob(png, "image/png", "whole");
    ASSERT_GT(wholeJob, 0);
    EXPECT_EQ(server.waitForJob(wholeJob, std::chrono::seconds(60)).state, IPP_JSTATE_COMPLETED) << server.log();
    EXPECT_NE(server.printed("whole").find("@PJL EOJ"), std::string::npos);
    const std::string log = server.log();
    size_t readErrors = 0;
    for (size_t at = log.find("Read Error"); at != std::string::npos; at = log.find("Read Error", at + 1)) ++readErrors;
    EXPECT_LE(readErrors, 10U);
}

// A document that never ends shows how long it has converted, is stopped at the conversion
// time limit, and a cancel stops it within 3 seconds.
TEST(PrinterAppRequests, AnEndlessDocumentEndsAtTheLimitOrOnCancel) {
    PrinterAppServer server("", 12);
    START_SERVER(server);
    const int timed = server.printEndlessJob("timed");
    ASSERT_GT(timed, 0);
    std::string shown;
    EXPECT_TRUE(vltest::waitFor(
        [&] {
            shown = server.jobStatus(timed).message;
            return shown.find("Converting for 10 s (the limit is 12 s)") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << shown;
    const vltest::JobOutcome outcome = server.waitForJob(timed, std::chrono::seconds(30));
    EXPECT_EQ(outcome.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(outcome.message.find("12 seconds"), std::string::npos) << outcome.message;

    const int canceled = server.printEndlessJob("canceled");
    ASSERT_GT(canceled, 0);
    const auto asked = Clock::now();
    ASSERT_TRUE(server.cancelJob(canceled));
    EXPECT_EQ(server.waitForJob(canceled, std::chrono::seconds(30)).state, IPP_JSTATE_CANCELED);
    EXPECT_TRUE(vltest::waitFor([&] { return server.spoolFiles().empty(); }, std::chrono::seconds(10)));
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(4));
}

// The id of the printer's first job that is not done, 0 when there is none.
int activeJob(const PrinterAppServer& server) {
    Connection connection(server.port());
    ipp_t* request = printerRequest(server, IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    return answerOf(cupsDoRequest(connection.http, request, "/ipp/print/vl540")).jobId;
}

// A PWG raster stream that stops after its page header, the connection kept open, ends within
// 3 seconds of its cancel (PAPPL reads it from the connection as it comes, and waited for the
// rest for ever); a stream cut off by the client's end ends at once; the printer prints on.
TEST(PrinterAppRequests, ACutOffOrStalledRasterStreamEnds) {
    PrinterAppServer server;
    START_SERVER(server);
    const std::string raster = server.file("page.pwg");
    const vltest::ProcessResult made =
        vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r100",
                            "-sPAPERSIZE=a4", "-sOutputFile=" + raster, "-c", "showpage"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string data = vltest::readFile(raster);
    const std::string head = data.substr(0, 1800 + 4 + 200);

    // The request by hand on a socket of its own: its Content-Length promises the whole stream,
    // the head is sent, and the socket stays open.
    ipp_t* request = printerRequest(server, IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    std::string message;
    ippSetState(request, IPP_STATE_IDLE);
    ippWriteIO(
        &message,
        [](void* to, ipp_uchar_t* bytes, size_t length) -> ssize_t {
            static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(bytes), length);
            return static_cast<ssize_t>(length);
        },
        1, nullptr, request);
    ippDelete(request);
    const std::string header =
        "POST /ipp/print/vl540 HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
        "Content-Length: " +
        std::to_string(message.size() + data.size()) + "\r\n\r\n";
    const std::string sent = header + message + head;
    Connection stalled(server.port());
    ASSERT_NE(stalled.http, nullptr);
    ASSERT_EQ(::send(httpGetFd(stalled.http), sent.data(), sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(sent.size()));
    int job = 0;
    ASSERT_TRUE(vltest::waitFor([&] { return (job = activeJob(server)) > 0; }, std::chrono::seconds(30)))
        << server.log();
    const auto asked = Clock::now();
    ASSERT_TRUE(server.cancelJob(job));
    EXPECT_EQ(server.waitForJob(job, std::chrono::seconds(30)).state, IPP_JSTATE_CANCELED);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(4));
    // The printer is free again while the stalled connection stays open.
    const std::string page = server.file("page.ps");
    vltest::writeFile(page, vltest::labelledDocument(1));
    const int next = server.printJob(page, "application/postscript", "after-stall");
    ASSERT_GT(next, 0);
    EXPECT_EQ(server.waitForJob(next, std::chrono::seconds(20)).state, IPP_JSTATE_COMPLETED) << server.log();

    // Cut off after the head, and the same with a page of 2^31 lines (big-endian cupsHeight at
    // byte 380 of the file), which PAPPL went on reading line by line after the data ended.
    std::string endless = head;
    const char lines[] = {'\x7f', '\xff', '\xff', '\xff'};
    endless.replace(380, 4, lines, 4);
    for (const std::string& stream : {head, endless}) {
        const std::string cut = server.file("cut.pwg");
        vltest::writeFile(cut, stream);
        const auto start = Clock::now();
        const int cutJob = server.printJob(cut, "image/pwg-raster", "cut-raster");
        if (cutJob > 0) {
            EXPECT_GE(server.waitForJob(cutJob, std::chrono::seconds(60)).state, IPP_JSTATE_CANCELED);
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();
}

// Without Avahi (no system bus to reach it on) the Add Printer page opens, twice, offering the
// device typed by hand, and the devices subcommand says why discovery is off, where both
// aborted the process.
TEST(PrinterAppRequests, WithoutAvahiDiscoveryIsOffAndNothingAborts) {
    const std::map<std::string, std::string> noBus = {
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vlquill-test-bus"}};
    PrinterAppServer server("", 60, {}, noBus);
    START_SERVER(server);
    for (int visit = 0; visit < 2; ++visit) {
        const vltest::WebReply page = server.web("/addprinter");
        EXPECT_EQ(page.status, HTTP_STATUS_OK);
        EXPECT_NE(page.body.find("hostname"), std::string::npos);
        ASSERT_TRUE(server.running()) << server.log();
    }
    const vltest::ProcessResult devices = server.command({"devices"});
    EXPECT_EQ(devices.exitStatus, 0) << devices.out << devices.err;
    EXPECT_NE((devices.out + devices.err).find("Avahi daemon is not running"), std::string::npos)
        << devices.out << devices.err;
    EXPECT_NE(server.log().find("Avahi daemon is not running"), std::string::npos);
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();
}

// Sends a 1 MB PostScript document with its length known and chunked; the answers, in that order.
std::vector<Answer> sendLargeDocument(const PrinterAppServer& server) {
    const std::string large = server.file("large.ps");
    vltest::writeFile(large, "%!PS\n%" + std::string(1 << 20, 'x') + "\nshowpage\n");
    std::vector<Answer> answers;
    for (const bool chunked : {false, true}) {
        ipp_t* request = printerRequest(server, IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "application/postscript");
        answers.push_back(send(server, request, large, chunked));
    }
    return answers;
}

// The bounds refuse work with a status that says which: a document beyond max-document-size
// (of known length, and chunked) with client-error-request-entity-too-large and nothing left in
// the spool; a user's job beyond max-jobs-per-user with server-error-too-many-jobs, while
// another user still prints.
TEST(PrinterAppRequests, BoundsRefuseTooLargeDocumentsAndTooManyJobs) {
    PrinterAppServer server("", 60, {"max-document-size=64k", "max-jobs-per-user=2"});
    START_SERVER(server);
    for (const Answer& answer : sendLargeDocument(server)) {
        EXPECT_EQ(answer.status, IPP_STATUS_ERROR_REQUEST_ENTITY) << answer.message;
        EXPECT_TRUE(vltest::waitFor([&] { return server.spoolFiles().empty(); }, std::chrono::seconds(10)));
    }

    const std::string page = server.file("page.ps");
    vltest::writeFile(page, vltest::labelledDocument(1));
    auto heldJob = [&](const char* user) {
        ipp_t* request = printerRequest(server, IPP_OP_PRINT_JOB, user);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "application/postscript");
        // With fidelity, which PAPPL's own check takes for "valid" whatever came before.
        ippAddBoolean(request, IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
        return send(server, request, page);
    };
    EXPECT_EQ(heldJob("many").status, IPP_STATUS_OK);
    EXPECT_EQ(heldJob("many").status, IPP_STATUS_OK);
    const Answer third = heldJob("many");
    EXPECT_EQ(third.status, IPP_STATUS_ERROR_TOO_MANY_JOBS) << third.message;
    EXPECT_EQ(third.jobId, 0);
    EXPECT_EQ(heldJob("other").status, IPP_STATUS_OK);
    EXPECT_TRUE(server.running()) << server.log();
}

// A document that would fill the spool beyond max-spool-size is refused with server-error-busy
// (the client may try again later) and leaves nothing behind; a small one still prints.
TEST(PrinterAppRequests, ADocumentThatWouldFillTheSpoolIsRefused) {
    PrinterAppServer server("", 60, {"max-spool-size=256k"});
    START_SERVER(server);
    for (const Answer& answer : sendLargeDocument(server)) {
        EXPECT_EQ(answer.status, IPP_STATUS_ERROR_BUSY) << answer.message;
        EXPECT_NE(answer.message.find("spool is full"), std::string::npos) << answer.message;
    }
    EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty()) << server.log();
}

}  // namespace
