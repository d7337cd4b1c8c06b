// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/page_index.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter/impose/document_writers.hpp"
#include "spool_document.hpp"

namespace {

using vlfilter::DocumentIndex;
using vlfilter::IoStatus;
using vltest::DocumentParts;

const std::string kPjl = "\x1b%-12345X@PJL JOB\n@PJL SET QTY = 1\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
const std::string kPjlEnd = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";

struct IndexCase {
    const char* name;
    std::vector<std::string> parts;  // header, prolog, setup, pages..., trailer: joined, the document
    std::string pagesLine;           // the line at the Pages-comment offset, "" for none
    bool openAtEnd = false;          // a section is still open at the end: it is none
};

void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

// The document is the parts joined; the index must cut it into exactly these parts.
DocumentParts expectedParts(const IndexCase& c) {
    DocumentParts p;
    p.header = c.parts[0];
    p.prolog = c.parts[1];
    p.setup = c.parts[2];
    for (size_t i = 3; i + 1 < c.parts.size(); ++i) p.pages.push_back(c.parts[i]);
    p.trailer = c.parts.back();
    return p;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& p : parts) all += p;
    return all;
}

class PageIndexCases : public ::testing::TestWithParam<IndexCase> {};

TEST_P(PageIndexCases, CutsTheDocumentIntoItsParts) {
    const IndexCase& c = GetParam();
    const std::string text = joined(c.parts);
    vlfilter::SpoolReader input = vltest::readerOver(text);
    DocumentIndex index;
    ASSERT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
    ASSERT_EQ(index.pageOffsets.size(), static_cast<size_t>(index.pageCount) + 1);
    EXPECT_EQ(vltest::partsOf(text, index), expectedParts(c));
    if (c.pagesLine.empty()) {
        EXPECT_EQ(index.pagesCommentOffset, 0);
    } else {
        EXPECT_EQ(text.substr(static_cast<size_t>(index.pagesCommentOffset), c.pagesLine.size()), c.pagesLine);
    }
}

// The index made while the document is written, a byte at a time (every line and line end cut)
// or in one piece, cuts it the same way.
TEST_P(PageIndexCases, TheIndexMadeWhileWritingCutsItTheSame) {
    const IndexCase& c = GetParam();
    const std::string text = joined(c.parts);
    for (const size_t piece : {size_t{1}, text.size() + 1}) {
        vlfilter::PageIndexBuilder builder;
        for (size_t at = 0; at < text.size(); at += piece)
            builder.take(text.data() + at, std::min(piece, text.size() - at));
        DocumentIndex index;
        // A section still open at the end is left to the file's index, which takes it as none.
        ASSERT_EQ(builder.finish(index), !c.openAtEnd);
        if (c.openAtEnd) {
            vlfilter::SpoolReader input = vltest::readerOver(text);
            ASSERT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
        }
        EXPECT_EQ(vltest::partsOf(text, index), expectedParts(c)) << "pieces of " << piece;
        const std::string pagesLine =
            index.pagesCommentOffset == 0
                ? ""
                : text.substr(static_cast<size_t>(index.pagesCommentOffset), c.pagesLine.size());
        EXPECT_EQ(pagesLine, c.pagesLine);
    }
}

const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Documents, PageIndexCases,
    ::testing::Values(
        IndexCase{"Complete",
                  {kPjl + "%!PS-Adobe-3.0\n%%Creator: t\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n",
                   "/F{}def\n%%EndProlog\n%%BeginSetup\nF\n", "%%EndSetup\n", "%%Page: 1 1\nF showpage\n",
                   "%%Page: 2 2\nF showpage\n", "%%Trailer\n%%Pages: 2\n%%EOF\n" + kPjlEnd},
                  "%%Pages: (atend)\n"},
        // Without %%EndComments the header ends at the first line that is not a DSC comment or
        // "%!"; the PJL lines in front are the envelope, not the end of the header.
        IndexCase{"NoEndComments",
                  {kPjl + "%!PS\n%%Pages: 2\n", "/F{}def\n% a comment\n", "", "%%Page: a 1\nF\n", "%%Page: b 2\nF\n",
                   "%%EOF\n"},
                  "%%Pages: 2\n"},
        IndexCase{"PlainCommentEndsTheHeader",
                  {"%!PS\n%%Pages: 1\n", "% plain comment\n/F{}def\n", "", "%%Page: 1 1\nF\n", ""},
                  "%%Pages: 1\n"},
        // %%BeginProlog moves the header end past itself even after %%EndComments set it.
        IndexCase{"BeginPrologAfterEndComments",
                  {"%!PS\n%%EndComments\n/a 1 def\n%%BeginProlog\n", "/F{}def\n%%EndProlog\n", "", "%%Page: 1 1\nF\n",
                   "%%Trailer\n"},
                  ""},
        // Pages inside embedded documents, files and binary sections are not pages; nesting counts.
        IndexCase{"EmbeddedPagesAreNotPages",
                  {"%!PS\n%%EndComments\n", "", "",
                   "%%Page: 1 1\n%%BeginDocument: x.eps\n%%Page: e 1\n%%BeginFile: f\n%%Page: f 1\n%%EndFile\n"
                   "%%Page: e 2\n%%Trailer\n%%EndDocument\n%%BeginBinary\n%%Page: b 1\n%%EndBinary\nshowpage\n",
                   "%%Page: 2 2\nshowpage\n", "%%EOF\n"},
                  ""},
        // An End comment without its Begin is ignored: the pages after it still count.
        IndexCase{"StrayEndComment",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%EndFile\n%%EndDocument\nshowpage\n",
                   "%%Page: 2 2\nshowpage\n", "%%EOF\n"},
                  ""},
        // A Begin without its End is no section: the pages after it are the document's.
        IndexCase{"UnclosedBeginDocument",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%BeginDocument: x\n", "%%Page: 2 2\n", "%%EOF\n"},
                  "",
                  true},
        IndexCase{
            "UnclosedBeginFileAfterAClosedOne",
            {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%BeginFile: a\n%%Page: 1 1\n%%EndFile\n%%BeginFile: b\n",
             "%%Page: 2 2\n%%BeginBinary: 3\nab\n", "%%Page: 3 3\n", "%%EOF\n"},
            "",
            true},
        IndexCase{"SetupEndsAtEndSetup",
                  {"%!PS\n%%EndComments\n", "%%BeginSetup\n/x 1 def\n", "%%EndSetup\n% tail\n", "%%Page: 1 1\n", ""},
                  ""},
        // %%EndSetup after the first page leaves the setup empty.
        IndexCase{"EndSetupAfterTheFirstPage",
                  {"%!PS\n%%EndComments\n", "/x 1 def\n", "", "%%Page: 1 1\n%%EndSetup\n", "%%Trailer\n"},
                  ""},
        IndexCase{"NoPages", {kPjl + "%!PS\n%%EndComments\n", "/x 1 def\n", "", "%%Trailer\n%%EOF\n" + kPjlEnd}, ""},
        IndexCase{"NoPagesNoTrailer", {"%!PS\n%%EndComments\n", "/x 1 def\n", "", ""}, ""},
        // A %%Trailer followed by more pages was not the trailer.
        IndexCase{"TrailerInTheMiddle",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%Trailer\n% more\n", "%%Page: 2 2\n%%EOF\n",
                   "%%Page: 3 3\n", "%%Trailer\n%%EOF\n"},
                  ""},
        // The header ends no later than the first page, and a "%%Pages:" line after it is not the
        // header's.
        IndexCase{"PagesCommentAfterTheFirstPage", {"%!PS\n", "", "", "%%Page: 1 1\n%%Pages: 9\nshowpage\n", ""}, ""},
        IndexCase{"CarriageReturnLineEnds",
                  {"%!PS\r\n%%Pages: 1\r%%EndComments\r\n", "/x 1 def\r", "", "%%Page: 1 1\r\nshowpage\r",
                   "%%Page: 2 2\rshowpage\r\n", "%%EOF\r"},
                  "%%Pages: 1\r"},
        // Text past a line's first 4095 bytes never starts a line: neither a page nor a header end.
        IndexCase{"LongLines",
                  {"%!PS\n%%Title: " + kLong + "\n%%EndComments\n", "", "",
                   "%%Page: 1 1\n" + std::string(4095, 'y') + "%%Page: x 9\n", "%%Page: 2 2\n" + kLong, ""},
                  ""},
        IndexCase{"LastLineWithoutLineEnd", {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\nshowpage", ""}, ""}),
    [](const ::testing::TestParamInfo<IndexCase>& param) { return std::string(param.param.name); });

// "%%BeginBinary:" with a count followed by count bytes of data.
std::string binarySection(const std::string& data, const char* lineEnd = "\n") {
    return "%%BeginBinary: " + std::to_string(data.size()) + lineEnd + data;
}

constexpr char kBinaryBytes[] = "%%Page: 9 9\n%%EndBinary\n%%Trailer\n\0\x02%%EndDocument\n%%Page: 8 8\n";
const std::string kBinaryData(kBinaryBytes, sizeof kBinaryBytes - 1);

// A binary section with a byte count is skipped by its count, as the job flow copies it, whatever
// the data hold and whether or not "%%EndBinary" follows where the count ends; never past the
// end of the file. A count the comment does not give exactly is no count.
INSTANTIATE_TEST_SUITE_P(
    BinarySections, PageIndexCases,
    ::testing::Values(
        IndexCase{"DataHoldingCommentsAndZeroBytes",
                  {"%!PS\n%%EndComments\n", "", "",
                   "%%Page: 1 1\n" + binarySection(kBinaryData) + "\n%%EndBinary\nshowpage\n",
                   "%%Page: 2 2\nshowpage\n", "%%EOF\n"},
                  ""},
        // Data that end in a carriage return end their line there, or with the line feed after it.
        IndexCase{"CarriageReturnLineEnds",
                  {"%!PS\r\n%%EndComments\r\n", "", "",
                   "%%Page: 1 1\r\n" + binarySection(std::string("\r\n\0%\r", 5), "\r\n") + "\n%%EndBinary\r\n",
                   "%%Page: 2 2\r" + binarySection("%%Page: 3 3\r", "\r") + "%%EndBinary\r", "%%EOF\r"},
                  ""},
        IndexCase{"InsideAnEmbeddedDocument",
                  {"%!PS\n%%EndComments\n", "", "",
                   "%%Page: 1 1\n%%BeginDocument: x\n" + binarySection(kBinaryData) + "%%EndBinary\n%%EndDocument\n",
                   "%%Page: 2 2\n", ""},
                  ""},
        // Lines are read again at the line after the one the count ends in.
        IndexCase{"ACountThatEndsInsideALine",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n" + binarySection("abc") + "%%Page: 9 9\n",
                   "%%Page: 2 2\n%%EndBinary\n", "%%EOF\n"},
                  ""},
        // A count past the end of the file makes no section either.
        IndexCase{"ACountPastTheEndOfTheFile",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%BeginBinary: 5000\nabc\n%%EndBinary\n",
                   "%%Page: 2 2\n", "%%EOF\n"},
                  "",
                  true},
        IndexCase{"AnUncountedSectionWithoutItsEnd",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%BeginBinary\nabc\n", "%%Page: 2 2\n", "%%EOF\n"},
                  "",
                  true},
        IndexCase{
            "AZeroCount",
            {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n%%BeginBinary: 0\n%%EndBinary\n", "%%Page: 2 2\n", ""},
            ""},
        IndexCase{"NoCountOrNotOnlyACount",
                  {"%!PS\n%%EndComments\n", "", "",
                   "%%Page: 1 1\n%%BeginBinary:\n%%Page: b 1\n%%EndBinary\n%%BeginBinary: 12 bytes\n%%Page: b 2\n"
                   "%%EndBinary\n%%BeginBinary: 99999999999999999999\n%%Page: b 3\n%%EndBinary\n",
                   "%%Page: 2 2\n", ""},
                  ""},
        // A section without a count is data up to the line that begins with "%%EndBinary": the
        // comments it holds open nothing, and "%%EndBinary" outside a section closes nothing.
        IndexCase{
            "UncountedSectionsAreData",
            {"%!PS\n%%EndComments\n", "", "",
             "%%Page: 1 1\n%%BeginBinary\n%%BeginDocument: x\n(x %%EndBinary) pop\n%%Page: b 1\n%%EndBinary\n",
             "%%Page: 2 2\n%%BeginDocument: y\n%%EndBinary\n%%Page: e 1\n%%EndDocument\n", "%%Page: 3 3\n", "%%EOF\n"},
            ""},
        // Section comments count only where they begin their line.
        IndexCase{"MarkersInsideALineAreNoSection",
                  {"%!PS\n%%EndComments\n", "", "", "%%Page: 1 1\n(quota note: %%BeginBinary) pop\n",
                   "%%Page: 2 2\n % %%BeginBinary: 3\n", "%%Page: 3 3\n", "%%EOF\n"},
                  ""}),
    [](const ::testing::TestParamInfo<IndexCase>& param) { return std::string(param.param.name); });

// Every page is recorded however many there are: the offsets grow with the pages found.
TEST(PageIndex, HoldsAHundredThousandPages) {
    std::string text = "%!PS\n%%EndComments\n";
    std::vector<int64_t> starts;
    for (int i = 0; i < 100000; ++i) {
        starts.push_back(static_cast<int64_t>(text.size()));
        text += "%%Page: " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\nshowpage\n";
    }
    starts.push_back(static_cast<int64_t>(text.size()));
    text += "%%EOF\n";
    vlfilter::SpoolReader input = vltest::readerOver(text);
    DocumentIndex index;
    ASSERT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
    EXPECT_EQ(index.pageCount, 100000);
    EXPECT_EQ(index.pageOffsets.toVector(), starts);
}

// What the document defines before its first page decides the guards the passes write.
TEST(PageIndex, NotesTheDocumentsOwnEspDefinitions) {
    struct Case {
        std::string prolog;
        bool showpage, procs;
    };
    const std::string helpers =
        "userdict/ESPrc/rectclip where{pop/rectclip load}\nuserdict/ESPrf/rectfill where{pop/rectfill load}\n"
        "userdict/ESPrs/rectstroke where{pop/rectstroke load}\nuserdict/ESPwl{}bind put\n";
    for (const Case& c : {Case{"", false, false}, Case{helpers, false, true},
                          Case{"userdict/ESPshowpage/showpage load put\n" + helpers, true, true},
                          Case{"userdict/ESPwl{}bind put\n", false, false}}) {
        // Definitions inside a page or an embedded document are not the document's own.
        const std::string text = "%!PS\n%%EndComments\n" + c.prolog +
                                 "%%BeginDocument: x\nuserdict/ESPshowpage{}put\n%%EndDocument\n%%Page: 1 1\n" +
                                 helpers + "userdict/ESPshowpage/showpage load put\n";
        vlfilter::SpoolReader input = vltest::readerOver(text);
        DocumentIndex index;
        ASSERT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
        EXPECT_EQ(index.definesEspShowpage, c.showpage) << c.prolog;
        EXPECT_EQ(index.definesEspProcs, c.procs) << c.prolog;
        vlfilter::PageIndexBuilder builder;
        for (const char& byte : text) builder.take(&byte, 1);
        DocumentIndex built;
        ASSERT_TRUE(builder.finish(built));
        EXPECT_EQ(built.definesEspShowpage, c.showpage) << c.prolog;
        EXPECT_EQ(built.definesEspProcs, c.procs) << c.prolog;
    }
}

// A page's own landscape box is kept for the passes that fit it into its cell: the first box of
// a page, outside embedded documents, wider than tall and made of four numbers; the same by
// both indexers.
TEST(PageIndex, KeepsTheWideBoxesOfPages) {
    const std::string text =
        "%!PS\n%%BoundingBox: 0 0 842 595\n%%EndComments\n%%PageBoundingBox: 0 0 900 100\n"
        "%%Page: 1 1\n%%PageBoundingBox: 0 0 842 595\n%%PageBoundingBox: 0 0 10 900\n"
        "%%Page: 2 2\n%%PageBoundingBox: 0 0 595 842\n"
        "%%Page: 3 3\n%%PageBoundingBox: (atend)\n"
        "%%Page: 4 4\n%%BeginDocument: x\n%%PageBoundingBox: 0 0 842 595\n%%EndDocument\n"
        "%%Page: 5 5\n%%PageBoundingBox: 0 0 inf 595\n"
        "%%Page: 6 6\n%%PageBoundingBox: 10.5 20 1000 700.25\n%%Trailer\n";
    vlfilter::SpoolReader input = vltest::readerOver(text);
    DocumentIndex index;
    ASSERT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
    vlfilter::PageIndexBuilder builder;
    for (const char& byte : text) builder.take(&byte, 1);
    DocumentIndex built;
    ASSERT_TRUE(builder.finish(built));
    for (const DocumentIndex* i : {&index, &built}) {
        ASSERT_EQ(i->widePageBoxes.size(), 2u);
        EXPECT_EQ(i->widePageBoxes[0].page, 0);
        EXPECT_EQ(i->widePageBoxes[0].urx, 842);
        EXPECT_EQ(i->widePageBoxes[0].ury, 595);
        EXPECT_EQ(i->widePageBoxes[1].page, 5);
        EXPECT_EQ(i->widePageBoxes[1].llx, 10.5);
        EXPECT_EQ(i->widePageBoxes[1].ury, 700.25);
    }
}

TEST(PageIndex, AnUnreadableSpoolFileFailsTheIndex) {
    vlfilter::SpoolReader closed{cf::UniqueFd()};
    DocumentIndex index;
    EXPECT_EQ(vlfilter::searchPagePositions(closed, index), IoStatus::readFailed);
    // A directory opens but cannot be read.
    vlfilter::SpoolReader directory{cf::UniqueFd(::open("/", O_RDONLY | O_CLOEXEC))};
    EXPECT_EQ(vlfilter::searchPagePositions(directory, index), IoStatus::readFailed);
    EXPECT_FALSE(vlfilter::SpoolReader::open("/").isOpen());
    EXPECT_FALSE(vlfilter::SpoolReader::open("/nonexistent/spool").isOpen());
}

}  // namespace

namespace {

// Offsets past 2 GiB: a document whose second page starts after a long run of data.
TEST(PageIndex, OffsetsBeyondTwoGibibytes) {
    const std::string head = "%!PS\n%%EndComments\n%%Page: 1 1\n";
    const std::string tail = "\n%%Page: 2 2\nshowpage\n%%Trailer\n";
    const int64_t secondPage = (int64_t{5} << 29) + 1;  // 2.5 GiB and the line end before it
    cf::UniqueFd fd(::memfd_create("large-document", MFD_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // The bytes between are a hole of zero bytes: one long line of page 1.
    ASSERT_EQ(::pwrite(fd.get(), tail.data(), tail.size(), secondPage - 1), static_cast<ssize_t>(tail.size()));
    vlfilter::SpoolReader input(std::move(fd));
    DocumentIndex index;
    ASSERT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
    ASSERT_EQ(index.pageCount, 2);
    EXPECT_EQ(index.pageOffsets[1], secondPage);
    EXPECT_EQ(index.pageOffsets[2], secondPage + static_cast<int64_t>(std::string("%%Page: 2 2\nshowpage\n").size()));
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    int ordinal = 0;
    ASSERT_EQ(vlfilter::copyPage(1, input, out, index, ordinal), IoStatus::ok);
    EXPECT_EQ(out.contents(), "%%Page: 2 1\nshowpage\n");
}

}  // namespace
