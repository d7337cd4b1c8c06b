// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/document_writers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "spool_document.hpp"

namespace {

using vlfilter::DocumentIndex;
using vlfilter::IoStatus;
using vlfilter::OutputSink;
using vlfilter::SpoolLine;
using vlfilter::SpoolReader;

// A document and its index, ready for the writers.
struct Indexed {
    explicit Indexed(const std::string& text) : input(vltest::readerOver(text)) {
        EXPECT_EQ(vlfilter::searchPagePositions(input, index), IoStatus::ok);
    }
    SpoolReader input;
    DocumentIndex index;
};

// The page count is deferred with "(atend)", and one label is in parentheses while the other is a
// bare word, so both forms must survive being rewritten.
const std::string kDocument =
    "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n"
    "/F{}def\n%%EndProlog\n%%BeginSetup\n"
    "%%EndSetup\n"
    "%%Page: (one) 1\nF 1\n"
    "%%Page: two 2\nF 2\n"
    "%%Trailer\n%%EOF\n";

// Passing over lines to the next that starts with a byte finds the lines reading every line
// finds: after a line feed, after a lone carriage return, after a carriage return and line feed,
// never inside a line, across the reader's windows and at the file's first byte.
TEST(SpoolReaderWindows, SkippingToALineThatStartsWithAByteFindsTheLinesReadingFinds) {
    const char* const ends[] = {"\n", "\r", "\r\n"};
    std::string text = "%first\n";
    std::vector<int64_t> marked = {0};
    bool atWindowEdge = false;
    for (int i = 0; text.size() < 900 * 1024; ++i) {
        // One marked line starts right where the reader's first window ends.
        if (!atWindowEdge && text.size() > 256 * 1024 - 200) {
            text += std::string(256 * 1024 - 1 - text.size(), 'b') + "\n";
            marked.push_back(static_cast<int64_t>(text.size()));
            text += "%%Page: edge\n";
            atWindowEdge = true;
        }
        if (i % 7 == 0) marked.push_back(static_cast<int64_t>(text.size()));
        text += i % 7 == 0 ? "%%Page: x" : "text % inside " + std::string(static_cast<size_t>(i % 50), 'a');
        text += i % 11 == 0 ? "\r%" : "";  // a lone carriage return ends the line: "%" starts one
        if (i % 11 == 0) marked.push_back(static_cast<int64_t>(text.size()) - 1);
        text += ends[i % 3];
    }
    SpoolReader reader = vltest::readerOver(text);
    SpoolLine line;
    std::vector<int64_t> found;
    while (reader.skipToLineStartingWith('%') && reader.readLine(line)) found.push_back(line.start);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(found, marked);
}

// A pass's calls in document order, pages in its own order, give back the document's parts
// with the new page count and ordinals.
// The reader gives the same lines and copies whether it maps the file (reading on in order) or
// reads it (after a seek elsewhere), with lines across its windows: a file of several windows read
// whole in order, parts of it copied in a booklet's order, and the rest from a seek on.
TEST(SpoolReaderWindows, ReadInOrderAndOutOfOrderAlike) {
    std::string text;
    std::vector<int64_t> starts;
    // Lines end in turn with CR LF, LF and CR until the text reaches 1.5 MiB. Every line begins
    // with a letter, so a lone CR is never taken for half of a CR LF.
    for (int i = 0; text.size() < 1536 * 1024; ++i) {
        starts.push_back(static_cast<int64_t>(text.size()));
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    // The end of the text closes the list, so line i always spans starts[i] to starts[i + 1], the
    // last line included.
    starts.push_back(static_cast<int64_t>(text.size()));
    const auto part = [&](int64_t from, int64_t to) {
        return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    };
    SpoolReader reader = vltest::readerOver(text);
    SpoolLine line;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        ASSERT_TRUE(reader.readLine(line)) << i;
        ASSERT_EQ(line.start, starts[i]);
        ASSERT_EQ(std::string(line.text()), part(starts[i], starts[i + 1])) << i;
    }
    EXPECT_FALSE(reader.readLine(line));

    // Whole blocks of 100 lines; the lines left over at the end of the text are not part of this
    // step.
    const size_t parts = (starts.size() - 1) / 100;
    OutputSink out = OutputSink::toMemory();
    std::string expected;
    for (size_t k = 0; k < parts; ++k) {
        // Takes blocks alternately from the end and the start, each once. With eight blocks the
        // order is 7, 0, 6, 1, 5, 2, 4, 3, so nearly every copy needs a long seek.
        const size_t p = k % 2 == 0 ? parts - 1 - k / 2 : k / 2;
        ASSERT_TRUE(reader.seek(starts[p * 100]));
        int last = -1;
        ASSERT_TRUE(reader.copyWholeLinesTo(starts[p * 100 + 100], out, &last));
        expected += part(starts[p * 100], starts[p * 100 + 100]);
    }
    EXPECT_EQ(out.contents(), expected);

    OutputSink rest = OutputSink::toMemory();
    // Starts at a line's beginning a third of the way in. The copy runs to the end of the text and
    // so also covers the lines that did not fill a block.
    const int64_t from = starts[starts.size() / 3];
    ASSERT_TRUE(reader.seek(from));
    int last = -1;
    ASSERT_TRUE(reader.copyToEnd(rest, &last));
    EXPECT_EQ(rest.contents(), part(from, static_cast<int64_t>(text.size())));
}

TEST(DocumentWriters, RewriteTheDocumentPartByPart) {
    Indexed doc(kDocument);
    OutputSink out = OutputSink::toMemory();
    int ordinal = 0;
    ASSERT_EQ(vlfilter::copyHeader(3, doc.input, out, doc.index), IoStatus::ok);
    ASSERT_EQ(out.print("% inserted after the header\n"), true);
    ASSERT_EQ(vlfilter::copyProlog(doc.index, doc.input, out), IoStatus::ok);
    ASSERT_EQ(vlfilter::copySetup(doc.index, doc.input, out), IoStatus::ok);
    ASSERT_EQ(vlfilter::copyPage(1, doc.input, out, doc.index, ordinal), IoStatus::ok);
    ASSERT_EQ(vlfilter::writeEmptyBookletPage(out, ordinal), IoStatus::ok);
    ASSERT_EQ(vlfilter::copyPage(0, doc.input, out, doc.index, ordinal), IoStatus::ok);
    ASSERT_EQ(vlfilter::copyTrailer(doc.input, out, doc.index), IoStatus::ok);
    EXPECT_EQ(out.contents(),
              "%!PS-Adobe-3.0\n%%Pages: 3 0\n%%EndComments\n%%BeginProlog\n"
              "% inserted after the header\n"
              "/F{}def\n%%EndProlog\n%%BeginSetup\n"
              "%%EndSetup\n"
              "%%Page: two 1\nF 2\n"
              "%%Page: * 2\nshowpage\n"
              "%%Page: (one) 3\nF 1\n"
              "%%Trailer\n%%EOF\n");
    EXPECT_EQ(ordinal, 3);
}

TEST(DocumentWriters, AHeaderWithoutPagesCommentGetsNone) {
    Indexed doc("%!PS\n%%EndComments\n%%Page: 1 1\n");
    OutputSink out = OutputSink::toMemory();
    ASSERT_EQ(vlfilter::copyHeader(7, doc.input, out, doc.index), IoStatus::ok);
    EXPECT_EQ(out.contents(), "%!PS\n%%EndComments\n");
}

// What a page body ends with: the document's last line gets a line end of its own, so the text
// a pass writes after the page is not glued to it.
TEST(DocumentWriters, APageBodyAlwaysEndsALine) {
    Indexed doc("%!PS\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\nshowpage");
    OutputSink out = OutputSink::toMemory();
    std::string label;
    for (int page : {1, 0}) {
        ASSERT_EQ(vlfilter::seekPageLabel(page, doc.input, doc.index, label), IoStatus::ok);
        ASSERT_EQ(vlfilter::copyPageBody(page, doc.index, doc.input, out), IoStatus::ok);
        out.print("restore\n");
    }
    EXPECT_EQ(out.contents(), "showpage\nrestore\nrestore\n");
}

// The comment is the whole %%Page: line with its line end, and the label is what vSeekPage must
// read from it.
struct LabelCase {
    const char* name;
    std::string comment;
    std::string label;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class PageLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PageLabels, AreReadFromThePageComment) {
    Indexed doc("%!PS\n%%EndComments\n" + GetParam().comment + "body\n");
    std::string label = "stale";
    ASSERT_EQ(vlfilter::seekPageLabel(0, doc.input, doc.index, label), IoStatus::ok);
    EXPECT_EQ(label, GetParam().label);
    // The input stands at the body.
    SpoolReader& in = doc.input;
    vlfilter::SpoolLine line;
    ASSERT_TRUE(in.readLine(line));
    EXPECT_EQ(line.text(), "body\n");
}

// A label in parentheses ends where they balance. A backslash does not protect a parenthesis, so
// "(a\) b)" ends at the first closing one. Parentheses that never balance give "?". A label of
// 5000 characters is cut to 4087, which with the 8 characters of "%%Page: " makes 4095.
INSTANTIATE_TEST_SUITE_P(
    Comments, PageLabels,
    ::testing::Values(LabelCase{"Number", "%%Page: 1 1\n", "1"}, LabelCase{"Spaces", "%%Page:   iv 7\n", "iv"},
                      LabelCase{"Tab", "%%Page:\tx\t2\n", "x"},
                      LabelCase{"Nested", "%%Page: (Cover (front)) 1\n", "(Cover (front))"},
                      LabelCase{"BackslashIsNoEscape", "%%Page: (a\\) b) 1\n", "(a\\)"},
                      LabelCase{"Unclosed", "%%Page: (Cover (front) 1\n", "?"}, LabelCase{"NoLabel", "%%Page:\n", ""},
                      LabelCase{"CarriageReturn", "%%Page: z\r\n", "z"},
                      LabelCase{"LongLabel", "%%Page: " + std::string(5000, 'L') + " 1\n", std::string(4087, 'L')}),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return std::string(param.param.name); });

TEST(DocumentWriters, PageCommentsCarryLabelAndOrdinal) {
    OutputSink out = OutputSink::toMemory();
    int ordinal = 4;
    ASSERT_EQ(vlfilter::writePageLabel("", ordinal, out), IoStatus::ok);
    ASSERT_EQ(vlfilter::writePageLabel("(100%)", ordinal, out), IoStatus::ok);
    EXPECT_EQ(out.contents(), "%%Page:  5\n%%Page: (100%) 6\n");
    EXPECT_EQ(ordinal, 6);
}

// A pass learns from the writers when the spool file no longer holds what the index says or the
// output cannot take the page.
TEST(DocumentWriters, ReportReadAndWriteFailures) {
    const std::string text = "%!PS\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n";
    Indexed doc(text);
    OutputSink out = OutputSink::toMemory();
    int ordinal = 0;
    std::string label;
    EXPECT_EQ(vlfilter::seekPageLabel(2, doc.input, doc.index, label), IoStatus::readFailed);
    EXPECT_EQ(vlfilter::seekPageLabel(-1, doc.input, doc.index, label), IoStatus::readFailed);
    EXPECT_EQ(vlfilter::copyPageBody(5, doc.index, doc.input, out), IoStatus::readFailed);

    // The same index over a file that lost its end, and over one whose page moved.
    SpoolReader shorter = vltest::readerOver(text.substr(0, text.find("showpage")));
    EXPECT_EQ(vlfilter::copyPage(0, shorter, out, doc.index, ordinal), IoStatus::readFailed);
    EXPECT_EQ(vlfilter::copyPage(1, shorter, out, doc.index, ordinal), IoStatus::readFailed);
    SpoolReader moved = vltest::readerOver("%!PS\n%%EndComments\n\n%%Page: 1 1\n");
    EXPECT_EQ(vlfilter::seekPageLabel(0, moved, doc.index, label), IoStatus::readFailed);
    EXPECT_EQ(label, "");

    FILE* full = std::fopen("/dev/full", "we");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    OutputSink lost = OutputSink::toStream(full);
    // The sink gathers writes; more than its buffer holds makes it meet the full device now.
    EXPECT_FALSE(lost.write(std::string(1 << 20, ' ')));
    EXPECT_EQ(vlfilter::copyPage(0, doc.input, lost, doc.index, ordinal), IoStatus::writeFailed);
    EXPECT_EQ(vlfilter::copyHeader(1, doc.input, lost, doc.index), IoStatus::writeFailed);
    EXPECT_EQ(vlfilter::copyTrailer(doc.input, lost, doc.index), IoStatus::writeFailed);
    EXPECT_EQ(vlfilter::writeBlankSheet(lost), IoStatus::writeFailed);
    std::fclose(full);
}

// The guards for each upstream form, at every point a pass writes them.
TEST(DocumentWriters, GuardsFollowTheUpstreamForm) {
    struct Case {
        const char* name;
        int filterType;
        bool ownShowpage, ownHelpers;
        std::string beforeProlog, afterProlog, afterSetup, pageSave, beforeTrailer;
    };
    const std::string route =
        "userdict/VLsetpagedevice known not{userdict/VLsetpagedevice/setpagedevice load put}if\n"
        "userdict/setpagedevice{VLsetpagedevice}put\n";
    const std::string redirect = "userdict/ESPshowpage/showpage load put\nuserdict/showpage{}put\n";
    const std::string reroute = "userdict/setpagedevice{VLsetpagedevice}put\n";
    const std::string save = "userdict/ESPsave save put\n";
    const std::string guard = "userdict/VLsetpagedevice{pop}put userdict/showpage{}put userdict/ESPshowpage{}put\n";
    std::string helpers;
    for (size_t i = 0; i < vlfilter::kEspHelperLines; ++i) helpers += vlfilter::USER_DICT_ESPs[i];
    const Case cases[] = {
        {"cgpdftops", 1, false, false, "", "", "", save, ""},
        {"pictwpstops", 5, false, false, "", "", "", save, ""},
        {"pstops one-up", 6, false, true, redirect + route, "", reroute, save + guard,
         "userdict/showpage/ESPshowpage load put\n"},
        {"pstops n-up", 6, true, true, route, "", reroute, save + guard, ""},
        {"ps2write", 0, false, false, redirect + route, helpers, reroute, save + guard,
         "userdict/showpage/ESPshowpage load put\n"},
    };
    for (const Case& c : cases) {
        DocumentIndex index;
        index.definesEspShowpage = c.ownShowpage;
        index.definesEspProcs = c.ownHelpers;
        const vlfilter::PageGuards guards =
            vlfilter::pageGuardsFor(static_cast<vlfilter::UpstreamFilter>(c.filterType), index);
        OutputSink a = OutputSink::toMemory(), b = OutputSink::toMemory(), s = OutputSink::toMemory(),
                   p = OutputSink::toMemory(), t = OutputSink::toMemory();
        ASSERT_EQ(vlfilter::writeGuardsBeforeProlog(guards, a), IoStatus::ok);
        ASSERT_EQ(vlfilter::writeGuardsAfterProlog(guards, b), IoStatus::ok);
        ASSERT_EQ(vlfilter::writeGuardsAfterSetup(guards, s), IoStatus::ok);
        ASSERT_EQ(vlfilter::writeGuardedPageSave(guards, p), IoStatus::ok);
        ASSERT_EQ(vlfilter::writeGuardsBeforeTrailer(guards, t), IoStatus::ok);
        EXPECT_EQ(a.contents(), c.beforeProlog) << c.name;
        EXPECT_EQ(b.contents(), c.afterProlog) << c.name;
        EXPECT_EQ(s.contents(), c.afterSetup) << c.name;
        EXPECT_EQ(p.contents(), c.pageSave) << c.name;
        EXPECT_EQ(t.contents(), c.beforeTrailer) << c.name;

        OutputSink empty = OutputSink::toMemory();
        ASSERT_EQ(vlfilter::writeBlankSheet(empty, guards), IoStatus::ok);
        EXPECT_EQ(empty.contents(),
                  c.pageSave + "showpage\nuserdict /ESPsave get restore\ngsave\ngrestore\nESPshowpage\n")
            << c.name;
    }
}

TEST(DocumentWriters, SlotLayoutsListTheirSlotsInOrder) {
    // A count below 1 is taken as 1, so -3 and 0 both give the single slot 0 with nothing after
    // it. A count of 4 gives slots 0 to 3, and moreFollows is false only for slot 3.
    for (int count : {-3, 0, 1, 4}) {
        const vlfilter::SlotLayout slots(count);
        std::vector<std::pair<int, bool>> seen;
        for (vlfilter::PageInfo slot : slots) seen.emplace_back(slot.slotIndex, slot.moreFollows);
        std::vector<std::pair<int, bool>> expected;
        const int n = count < 1 ? 1 : count;
        for (int i = 0; i < n; ++i) expected.emplace_back(i, i + 1 < n);
        EXPECT_EQ(seen, expected) << count;
    }
    // The largest int must come back unchanged, which a size computed with a step beyond the count
    // would overflow.
    EXPECT_EQ(vlfilter::SlotLayout(2147483647).size(), 2147483647);
    const vlfilter::PageInfo fresh = vlfilter::pstCreatePageInfo();
    EXPECT_EQ(fresh.slotIndex, 0);
    EXPECT_FALSE(fresh.moreFollows);
}

}  // namespace
