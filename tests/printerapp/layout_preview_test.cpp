// SPDX-License-Identifier: Apache-2.0
// The layout preview's pure parts: which defaults make a layout (and its key), what the caption
// says, that no PIN or held output method reaches the preview's job, the PostScript taken out of
// printer data, and the PNG images cut out of Ghostscript's stream.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "printerapp/layout_preview_layout.hpp"
#include "printerapp/layout_preview_render.hpp"

namespace {

using vlprinterapp::JobTicket;
using vlprinterapp::PreviewLayout;
using vlprinterapp::previewLayoutFor;

// Sides and size are set before set runs, so a case can override either, as the A5 and two-sided
// cases do. The sample name is fixed, so two keys from this helper can differ only through the
// ticket.
PreviewLayout layoutWith(const std::function<void(JobTicket&)>& set) {
    JobTicket ticket;
    ticket.sides = "one-sided";
    ticket.mediaSize = "A4";
    set(ticket);
    return previewLayoutFor(ticket, "sample-1");
}

TEST(LayoutPreview, CaptionAndSidesSayWhatTheSheetsShow) {
    const struct {
        const char* name;
        std::function<void(JobTicket&)> set;
        const char* caption;
        // The expected side count follows the layout, not the sheets of the whole job: 1 for
        // one-sided, 2 for two-sided or a booklet. The 1x2 poster gives 2, but the 3x3 poster
        // gives 4 although its caption says 9 sheets.
        int sides;
    } cases[] = {
        {"plain", [](JobTicket&) {}, "1 page a sheet", 1},
        {"4-up", [](JobTicket& t) { t.numberUp = 4; }, "4 pages a sheet, left to right, then down", 1},
        {"6-up down the columns", [](JobTicket& t) { t.numberUp = 6, t.numberUpDirection = "tobottom-toleft"; },
         "6 pages a sheet, top to bottom, then left", 1},
        {"two-sided", [](JobTicket& t) { t.sides = "two-sided-short-edge"; },
         "1 page a sheet; two-sided, turned on the short edge", 2},
        {"booklet", [](JobTicket& t) { t.booklet = "right-binding"; },
         "booklet bound on the right, fold along the short edge", 2},
        {"booklet-maker finishing", [](JobTicket& t) { t.bookletMaker = true; },
         "booklet bound on the left, fold along the short edge", 2},
        {"poster", [](JobTicket& t) { t.poster = "3x3", t.posterFrame = true; },
         "poster on 9 sheets (3 by 3) with tile frames", 4},
        {"poster of two", [](JobTicket& t) { t.poster = "1x2"; }, "poster on 2 sheets (1 by 2)", 2},
        {"covers, border and turn",
         [](JobTicket& t) {
             // Covers, border and turn add to the caption in a set order, while the side count
             // stays 1.
             t.frontCover.type = "print-front", t.backCover.type = "print-none", t.pageBorder = "single";
             t.rotate180 = true;
         },
         "1 page a sheet; a border round each page; a front cover printed on its front; a blank back cover; "
         "turned upside down",
         1},
    };
    for (const auto& c : cases) {
        const PreviewLayout layout = layoutWith(c.set);
        EXPECT_EQ(layout.caption, c.caption) << c.name;
        EXPECT_EQ(layout.sides, c.sides) << c.name;
        EXPECT_EQ(layout.command.error, "") << c.name;
    }
}

TEST(LayoutPreview, OnlyLayoutDefaultsMakeTheKey) {
    const std::string plain = layoutWith([](JobTicket&) {}).key;
    EXPECT_EQ(plain.size(), 16u);
    // Settings that show on no picture share the pictures.
    const std::function<void(JobTicket&)> unseen[] = {
        [](JobTicket& t) { t.mediaSource = "tray-2", t.mediaType = "labels"; },
        [](JobTicket& t) { t.copies = 5, t.collate = false, t.offset = true; },
        [](JobTicket& t) { t.outputMethod = "proof", t.email = "a@example.org"; },
        [](JobTicket& t) { t.jobName = "report", t.userName = "someone"; },
        [](JobTicket& t) { t.frontCover.source = "tray-2", t.interleaveSource = "tray-3"; },
        // A direction matters only with more than one page a sheet, as in a job.
        [](JobTicket& t) { t.numberUpDirection = "toleft-tobottom"; },
    };
    // Each setter starts from a fresh ticket, so every group of settings is compared with the
    // plain key by itself.
    for (const auto& set : unseen) EXPECT_EQ(layoutWith(set).key, plain);
    const std::function<void(JobTicket&)> seen[] = {
        [](JobTicket& t) { t.numberUp = 2; },
        [](JobTicket& t) { t.booklet = "left-binding"; },
        [](JobTicket& t) { t.poster = "2x2"; },
        [](JobTicket& t) { t.sides = "two-sided-long-edge"; },
        [](JobTicket& t) { t.mediaSize = "A5"; },
        [](JobTicket& t) { t.orientation = 4; },
        [](JobTicket& t) { t.frontCover.type = "print-both"; },
        [](JobTicket& t) { t.interleave = "printed"; },
    };
    // The map starts with the plain key, and emplace reports false for a key it already holds. One
    // check per setting therefore proves its key differs from the plain one and from those of all
    // settings before it.
    std::map<std::string, int> keys{{plain, 0}};
    int index = 0;
    // The number in a failure message counts from 1, so 3 means the 2x2 poster.
    for (const auto& set : seen) EXPECT_TRUE(keys.emplace(layoutWith(set).key, ++index).second) << index;
    // A new sample makes new pictures.
    JobTicket ticket;
    // This calls previewLayoutFor directly because layoutWith fixes the sample name; the ticket is
    // the same in both calls.
    EXPECT_NE(previewLayoutFor(ticket, "sample-1").key, previewLayoutFor(ticket, "sample-2").key);
}

TEST(LayoutPreview, NoPinAndNoHeldOutputMethodReachThePreview) {
    for (const char* method : {"secure", "proof", "store"}) {
        const PreviewLayout layout = layoutWith([method](JobTicket& t) { t.outputMethod = method, t.pin = "1234"; });
        EXPECT_EQ(layout.command.error, "") << method;
        EXPECT_EQ(layout.command.securePin, "") << method;
        // The command is turned into a normal one, so this flag is what still tells that the
        // defaults asked for a held method.
        EXPECT_TRUE(layout.heldOutputMethod) << method;
        const std::map<std::string, std::string> options(layout.command.filterOptions.begin(),
                                                         layout.command.filterOptions.end());
        // A missing OutputMethod makes at() throw and fails the test: the option has to be present
        // and say Normal, not just be left out.
        EXPECT_EQ(options.at("OutputMethod"), "Normal") << method;
        // The search is for a substring, so a PIN inside a longer option value is found too.
        for (const auto& [name, value] : options) EXPECT_EQ(value.find("1234"), std::string::npos) << name;
    }
    EXPECT_FALSE(layoutWith([](JobTicket&) {}).heldOutputMethod);
}

TEST(LayoutPreview, PostScriptIsTakenOutOfThePjlJob) {
    // This PostScript is expected before every result, even an empty one. It defines a VLOptions
    // procedure set whose setVLoptions only discards its operand, so a document that calls it from
    // there runs on without setting anything.
    const std::string stub = "/VLOptions << /setVLoptions { pop } bind >> /ProcSet defineresource pop\n";
    const struct {
        const char* name;
        std::string data;
        std::string postscript;
    } cases[] = {
        {"PJL job",
         "\x1b%-12345X@PJL JOB NAME=\"x\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS\nshowpage\n\x1b%-12345X@PJL "
         "EOJ\r\n"
         "\x1b%-12345X",
         "%!PS\nshowpage\n"},
        {"no PJL", "%!PS\nshowpage\n", "%!PS\nshowpage\n"},
        {"no closing exit", "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS\n", "%!PS\n"},
        {"header cut off", "@PJL ENTER LANGUAGE = POSTSCRIPT", ""},
    };
    // The PostScript starts after the line end of the ENTER LANGUAGE line and runs to the next
    // exit sequence or the end of the data. Without that line end, as in the cut-off header, only
    // the stub is left.
    for (const auto& c : cases) EXPECT_EQ(vlprinterapp::previewPostScript(c.data), stub + c.postscript) << c.name;
}

// A PNG image of chunks: the signature, IHDR (13 bytes of zeros) and IEND, CRCs left zero.
std::string png(char mark) {
    std::string image("\x89PNG\r\n\x1a\n", 8);
    // The length 4 is passed because a plain literal would end at its first zero byte. The 13 data
    // bytes are twelve copies of mark and one zero, which makes the images of different marks
    // unequal.
    image +=
        std::string("\0\0\0\x0d", 4) + "IHDR" + std::string(12, mark) + std::string(1, '\0') + std::string(4, '\0');
    // IEND has no data, so it takes 12 bytes and the whole image 8 + 25 + 12 = 45.
    image += std::string(4, '\0') + "IEND" + std::string(4, '\0');
    return image;
}

TEST(LayoutPreview, PngStreamIsCutIntoWholeImages) {
    const std::string a = png('a'), b = png('b'), c = png('c');
    EXPECT_EQ(vlprinterapp::splitPngStream(a + b + c, 4), (std::vector<std::string>{a, b, c}));
    // The second argument limits the number of images: the third is dropped although it is whole.
    EXPECT_EQ(vlprinterapp::splitPngStream(a + b + c, 2), (std::vector<std::string>{a, b}));
    // A cut-off or damaged image ends the list; what is not PNG gives none.
    EXPECT_EQ(vlprinterapp::splitPngStream(a + b.substr(0, b.size() - 5), 4), (std::vector<std::string>{a}));
    std::string huge = b;
    // Byte 8, just after the signature, is the high byte of IHDR's big-endian length, which grows
    // from 13 to 2130706445. The image before the damaged one must still be returned.
    huge[8] = '\x7f';  // a chunk length past the end
    EXPECT_EQ(vlprinterapp::splitPngStream(a + huge, 4), (std::vector<std::string>{a}));
    EXPECT_TRUE(vlprinterapp::splitPngStream("%!PS", 4).empty());
    EXPECT_TRUE(vlprinterapp::splitPngStream("", 4).empty());
}

}  // namespace
