// SPDX-License-Identifier: Apache-2.0
// The Printer Application prints the sheets a CUPS queue with the model's PPD prints: a table of
// documents (portrait, landscape, mixed, a PDF page with /Rotate 90, PostScript, PNG, JPEG) and
// options (none, number-up 2 and 4, booklet, a printed front cover, a 2x2 poster, landscape,
// two copies), each job sent to one running server over IPP and to one private cupsd with lp,
// both sets of print data rendered, and the sheets compared side by side: which pages each
// sheet holds, where, which way up, none cut at the edges, and the same copy count.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "printer_app_server.hpp"
#include "private_cups.hpp"
#include "shaded_pages.hpp"
#include "test_support.hpp"

namespace {

using vltest::PageSize;

constexpr PageSize kPortrait{595, 842};
constexpr PageSize kLandscape{842, 595};
// How far (points) a page's box or the centre of its ink may lie from where the CUPS path puts
// them: a few pixels of the rendering, far less than any misplaced or turned page moves.
constexpr double kTolerance = 12;

// A document of the table: the file is made once for the whole table.
struct Document {
    const char* name;
    const char* format;
    int pages;
};

const Document kDocuments[] = {
    {"portrait", "application/pdf", 4}, {"landscape", "application/pdf", 4},         {"mixed", "application/pdf", 4},
    {"rotate90", "application/pdf", 4}, {"postscript", "application/postscript", 4}, {"png", "image/png", 1},
    {"jpeg", "image/jpeg", 1},
};

// An option set of the table, as an IPP client asks the Printer Application for it and as a
// user of the CUPS queue asks lp for it.
struct OptionSet {
    const char* name;
    std::function<void(ipp_t*)> ipp;
    std::vector<std::string> lp;
    int copies = 1;
};

void keyword(ipp_t* request, const char* name, const char* value) {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, value);
}

const std::vector<OptionSet>& optionSets() {
    static const std::vector<OptionSet> sets = {
        {"none", {}, {}},
        {"numberup2",
         [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", 2); },
         {"number-up=2"}},
        {"numberup4",
         [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", 4); },
         {"number-up=4"}},
        {"booklet", [](ipp_t* r) { keyword(r, "vellora-booklet", "left-binding"); }, {"VLDuplex=BookletL"}},
        {"frontcover",
         [](ipp_t* r) { keyword(r, "vellora-cover-front", "print-front"); },
         {"FrontCoverPage=True", "FrontCoverOption=PrintedSingle"}},
        {"poster2x2", [](ipp_t* r) { keyword(r, "vellora-poster", "2x2"); }, {"Combination=2x2"}},
        {"orientation4",
         [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested", IPP_ORIENT_LANDSCAPE); },
         {"orientation-requested=4"}},
        {"copies2", [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2); }, {}, 2},
    };
    return sets;
}

// Cells that differ because of a known fault outside the Printer Application's conversion
// chain, with the fault: such a cell is skipped naming it while the sheets still differ, and
// runs as every other cell once they agree.
const std::map<std::string, std::string>& knownFaults() {
    static const std::map<std::string, std::string> faults = {};
    return faults;
}

struct Cell {
    const Document* document;
    const OptionSet* options;
    std::string name() const { return std::string(document->name) + "_" + options->name; }
};

// Names a cell in GoogleTest's messages.
void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.name();
}

std::vector<Cell> cells() {
    std::vector<Cell> all;
    for (const Document& d : kDocuments)
        for (const OptionSet& o : optionSets()) all.push_back({&d, &o});
    return all;
}

// The copy count the PJL header gives the printer ("QTY = 2", "COPIES = 1"), "" when none.
std::string copyCount(const std::string& data) {
    static const std::regex line("@PJL SET (QTY|COPIES) = [0-9]+");
    std::smatch match;
    return std::regex_search(data, match, line) ? match.str() : "";
}

// The pages that the CUPS path prints whole and the Printer Application cuts (a side of the
// frame missing), as "sheet N: Pk" lines. What the CUPS path cuts itself (pstops turning a
// page drawn upright onto the sheet for orientation-requested 4, as it does for every PPD) is
// compared by place only.
std::string cutPages(const std::vector<vltest::SheetMarks>& expected, const std::vector<vltest::SheetMarks>& actual) {
    std::string out;
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
        for (const vltest::PageMark& e : expected[i].pages)
            for (const vltest::PageMark& a : actual[i].pages)
                if (a.page == e.page && e.frameWhole && !a.frameWhole)
                    out += "sheet " + std::to_string(i + 1) + ": P" + std::to_string(a.page) + " cut\n";
    return out;
}

// Makes one of the table's documents from shaded pages, with Ghostscript; error collects what
// went wrong.
std::string makeDocument(const vltest::TempDir& dir, const std::string& name, std::string& error) {
    const std::string ps = dir.file(name + ".ps");
    std::vector<std::string> gs = {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    std::string out;
    if (name == "postscript") {
        vltest::writeFile(ps, vltest::shadedPagesPostScript({kPortrait, kPortrait, kPortrait, kPortrait}, false));
        return ps;
    }
    if (name == "png" || name == "jpeg") {
        // One page at 72 pixels an inch: an image of the page's own size.
        vltest::writeFile(ps, vltest::shadedPagesPostScript({kPortrait}));
        out = dir.file(name == "png" ? "page.png" : "page.jpg");
        if (name == "png")
            gs.insert(gs.end(), {"-r72", "-sDEVICE=png16m"});
        else
            gs.insert(gs.end(), {"-r72", "-sDEVICE=jpeg", "-dJPEGQ=95"});
    } else {
        std::vector<PageSize> sizes(4, kPortrait);
        std::vector<int> rotate;
        if (name == "landscape") sizes.assign(4, kLandscape);
        if (name == "mixed") sizes = {kPortrait, kLandscape, kPortrait, kLandscape};
        if (name == "rotate90") rotate = {2};
        vltest::writeFile(ps, vltest::shadedPagesPostScript(sizes, true, rotate));
        out = dir.file(name + ".pdf");
        gs.insert(gs.end(), {"-sDEVICE=pdfwrite", "-dAutoRotatePages=/None"});
    }
    gs.push_back("-sOutputFile=" + out);
    gs.push_back(ps);
    const vltest::ProcessResult made = vltest::runProcess(gs);
    if (made.exitStatus != 0) error += name + ": " + made.err;
    return out;
}

class PrinterAppAgainstCups : public ::testing::TestWithParam<Cell> {
protected:
    // One Printer Application and one cupsd for the whole table, and its documents.
    static void SetUpTestSuite() {
        if (::geteuid() != 0) return;
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/gs"})
            if (::access(tool, X_OK) != 0) missing_ = std::string(tool) + " is not installed";
        if (!missing_.empty()) return;
        dir_ = std::make_unique<vltest::TempDir>();
        ::chmod(dir_->path().c_str(), 0755);  // the cupsd's filters (lp) read the documents
        for (const Document& d : kDocuments) files_[d.name] = makeDocument(*dir_, d.name, setupFailure_);
        server_ = std::make_unique<vltest::PrinterAppServer>("", 120);
        cups_ = std::make_unique<vltest::PrivateCups>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        cups_.reset();
        dir_.reset();
    }

    static inline std::unique_ptr<vltest::TempDir> dir_;
    static inline std::map<std::string, std::string> files_;
    static inline std::unique_ptr<vltest::PrinterAppServer> server_;
    static inline std::unique_ptr<vltest::PrivateCups> cups_;
    static inline std::string missing_;
    static inline std::string setupFailure_;
};

TEST_P(PrinterAppAgainstCups, PrintsTheSheetsOfTheCupsPath) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run its filters as lp");
    if (!missing_.empty()) VLQUILL_SKIP_OR_FAIL(missing_);
    ASSERT_EQ(setupFailure_, "");
    ASSERT_EQ(server_->failure(), "");
    ASSERT_EQ(cups_->failure(), "");
    const Cell& cell = GetParam();
    const std::string file = files_.at(cell.document->name);
    const std::string jobName = cell.name();

    // The Printer Application converts while cupsd prints the same job.
    std::string error;
    const int job = server_->printJob(
        file, cell.document->format, jobName,
        [&](ipp_t* request) {
            keyword(request, "media", "iso_a4_210x297mm");
            if (cell.options->ipp) cell.options->ipp(request);
        },
        &error);
    ASSERT_GT(job, 0) << error;
    std::vector<std::string> lpOptions = {"media=A4"};
    lpOptions.insert(lpOptions.end(), cell.options->lp.begin(), cell.options->lp.end());
    const vltest::PrivateCups::Printed reference = cups_->print(file, lpOptions, jobName, cell.options->copies);
    ASSERT_EQ(reference.state, IPP_JSTATE_COMPLETED) << cups_->errorLog();
    const vltest::JobOutcome outcome = server_->waitForJob(job);
    ASSERT_EQ(outcome.state, IPP_JSTATE_COMPLETED) << outcome.message << "\n" << server_->log();
    const std::string printed = server_->printed(jobName);

    const int pages = cell.document->pages;
    auto referenceRender =
        std::async(std::launch::async, [&] { return vltest::renderShadedSheets(reference.data, pages); });
    const vltest::SheetRender actual = vltest::renderShadedSheets(printed, pages);
    const vltest::SheetRender expected = referenceRender.get();
    ASSERT_TRUE(expected.ok) << "the CUPS path's print data do not render: " << expected.errors;
    ASSERT_TRUE(actual.ok) << "the Printer Application's print data do not render: " << actual.errors;

    std::string differences = vltest::compareSheets(expected.sheets, actual.sheets, kTolerance);
    // A poster tile holds a part of its page by design; every other sheet holds whole pages.
    const bool poster = std::string(cell.options->name).rfind("poster", 0) == 0;
    if (!poster) {
        const std::string cut = cutPages(expected.sheets, actual.sheets);
        if (!cut.empty()) differences += "cut by the Printer Application:\n" + cut;
    }
    if (copyCount(printed) != copyCount(reference.data))
        differences += "copy count \"" + copyCount(printed) + "\", expected \"" + copyCount(reference.data) + "\"\n";

    const std::string report = "the CUPS path:\n" + vltest::describeSheets(expected.sheets) +
                               "the Printer Application:\n" + vltest::describeSheets(actual.sheets);
    if (const auto fault = knownFaults().find(cell.name()); fault != knownFaults().end() && !differences.empty())
        GTEST_SKIP() << "known fault: " << fault->second << "\n" << differences << report;
    EXPECT_EQ(differences, "") << report;
}

INSTANTIATE_TEST_SUITE_P(Table, PrinterAppAgainstCups, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<Cell>& cell) { return cell.param.name(); });

}  // namespace
