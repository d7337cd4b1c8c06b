// SPDX-License-Identifier: Apache-2.0
// Booklet and poster passes over small and odd documents with every cover combination, wrong
// page counts, and spool files that cannot be made or read: no page is lost, and a pass that
// cannot run fails the job with one ERROR: line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filter/impose/booklet_pass.hpp"
#include "filter/impose/poster_pass.hpp"
#include "filter/sheets/booklet_cover_tables.hpp"
#include "filter_fixtures.hpp"
#include "pass_runner.hpp"
#include "test_support.hpp"

namespace {

using vlfilter::BookletKind;
using vlfilter::CoverKind;
using vlfilter::InterleaveKind;
using vlfilter::PosterKind;

// n pages, page i drawing the marker (Mi).
std::string markedDocument(int pages) {
    // The announced page count always matches the pages written here, so a test that wants a wrong
    // count sets options.beginPages instead. Two pages give "(M1) show" and "(M2) show", each on a
    // line under its own %%Page: comment.
    std::string doc = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    for (int i = 1; i <= pages; ++i)
        doc += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n(M" + std::to_string(i) + ") show\n";
    return doc + "%%EOF\n";
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    // The search resumes one character after the last hit, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A page may be drawn more than once, since a poster repeats it for each tile, so the check asks
// for at least one marker. The closing parenthesis in the pattern keeps page 1 from being found in
// "(M10) show".
void expectEveryPageShown(const std::string& output, int pages, const std::string& what) {
    for (int i = 1; i <= pages; ++i)
        EXPECT_GE(occurrences(output, "(M" + std::to_string(i) + ") show\n"), 1u) << what << ": page " << i << " lost";
}

// Runs 4 page counts x 4 bindings x 4 front x 4 back covers, 256 jobs in all. The enum values are
// cast from plain loop counters, so a new cover or binding kind needs its loop bound raised here.
TEST(HostileBooklet, SmallDocumentsWithEveryCoverKeepEveryPage) {
    for (int pages : {1, 2, 3, 5}) {
        for (int binding = 1; binding <= 4; ++binding) {
            for (int front = 0; front <= 3; ++front) {
                for (int back = 0; back <= 3; ++back) {
                    vlfilter::JobContext ctx;
                    ctx.options.booklet = static_cast<BookletKind>(binding);
                    ctx.options.frontCover = static_cast<CoverKind>(front);
                    ctx.options.backCover = static_cast<CoverKind>(back);
                    // The label names the whole combination, because a failure deep in four loops
                    // would otherwise not tell which job it came from.
                    const std::string what = std::to_string(pages) + " pages, binding " + std::to_string(binding) +
                                             ", front " + std::to_string(front) + ", back " + std::to_string(back);
                    const vltest::PassRun run = vltest::bookletInMemory(ctx, markedDocument(pages));
                    ASSERT_EQ(run.status, vlfilter::IoStatus::ok) << what;
                    expectEveryPageShown(run.output, pages, what);
                    // Whole sheets: the sides come in twos and each ends once.
                    const int slots = vlfilter::iBookletSlotCount(ctx.options.backCover, ctx.options.frontCover, pages);
                    // A side holds two slots and has one page comment, so eight slots must give
                    // four. The pattern's opening parenthesis leaves out the input's own comments,
                    // which read "%%Page: 1 1". Note that iBookletSlotCount takes the back cover
                    // before the front one.
                    EXPECT_EQ(occurrences(run.output, "%%Page: ("), static_cast<size_t>(slots / 2)) << what;
                    // The line ends on both sides match only a line that is the call itself, not a
                    // definition that mentions the name.
                    EXPECT_EQ(occurrences(run.output, "\nESPshowpage\n"), static_cast<size_t>(slots / 2)) << what;
                }
            }
        }
    }
}

// The pass reads the pages from the document where they are; its output and diagnostics are
// those of writing the booklet-order document first and laying that out, for documents whose
// lines, labels and parts are odd.
TEST(HostileBooklet, PagesReadInPlaceGiveTheOutputOfTheBookletOrderDocument) {
    const std::string longLabel(4086, 'x');
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"marked 7", markedDocument(7)},
        {"carriage returns",
         "%!PS-Adobe-3.0\r%%Pages: 3\r%%EndComments\r%%Page: 1 1\r(M1) show\r%%Page: 2 2\r(M2) show\r\r"
         "%%Page: 3 3\r(M3) show\r%%Trailer\r%%EOF\r"},
        {"crlf", "%!PS-Adobe-3.0\r\n%%Pages: 2\r\n%%Page: a 1\r\n(M1) show\r\n%%Page: b 2\r\n(M2) show\r\n"},
        {"no last line end", "%!PS-Adobe-3.0\n%%Page: 1 1\n(M1) show\n%%Page: 2 2\n(M2) show"},
        {"empty bodies", "%!PS-Adobe-3.0\n%%Page: 1 1\n%%Page: 2 2\n%%Page: 3 3\n%%EOF"},
        {"unclosed labels", "%!PS-Adobe-3.0\n%%Page: (one 1\n(M1) show\n%%Page: ((two) 2\n(M2) show\n%%EOF\n"},
        {"label at the line's limit", "%!PS-Adobe-3.0\n%%Page:(" + longLabel + ") 1\n(M1) show\n%%EOF\n"},
        {"label just inside it", "%!PS-Adobe-3.0\n%%Page:(" + longLabel.substr(1) + ") 1\n(M1) show\n%%EOF\n"},
        {"no header comments", "%%Page: 1 1\n(M1) show\n%%Page: 2 2\n(M2) show\n"},
        {"pages at end",
         "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BeginProlog\n/p{}def\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
         "%%Page: 1 1\n(M1) show\n%%Page: 2 2\n(M2) show\n%%Trailer\n%%Pages: 2\n%%EOF\n"},
        {"binary and embedded",
         "%!PS-Adobe-3.0\n%%Page: 1 1\n%%BeginBinary: 12\n%%Page: x\r\n\n\n%%EndBinary\n(M1) show\n"
         "%%BeginDocument: inner\n%%Page: 9 9\n%%EndDocument\n%%Page: 2 2\n(M2) show\n%%EOF\n"},
    };
    for (const auto& [name, document] : documents) {
        for (int binding = 1; binding <= 4; ++binding) {
            for (const auto& [front, back] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{3, 3}, std::pair{2, 0}}) {
                for (const auto upstream : {vlfilter::UpstreamFilter::Unknown, vlfilter::UpstreamFilter::Cgpdftops,
                                            vlfilter::UpstreamFilter::Pictwpstops}) {
                    vlfilter::JobContext reference;
                    reference.options.booklet = static_cast<BookletKind>(binding);
                    reference.options.frontCover = static_cast<CoverKind>(front);
                    reference.options.backCover = static_cast<CoverKind>(back);
                    reference.options.rotate180 = binding % 2 == 0;
                    reference.options.frame = static_cast<vlfilter::FrameKind>(binding % 3);
                    reference.filterType = upstream;
                    vlfilter::JobContext direct;
                    direct.options = reference.options;
                    direct.filterType = upstream;
                    const std::string what = name + ", binding " + std::to_string(binding) + ", covers " +
                                             std::to_string(front) + "/" + std::to_string(back) + ", upstream " +
                                             std::to_string(static_cast<int>(upstream));
                    const vltest::PassRun expected = vltest::bookletInMemory(reference, document);
                    const vltest::PassRun run = vltest::bookletFromSpoolFileA(direct, document);
                    ASSERT_EQ(run.status, expected.status) << what;
                    EXPECT_EQ(run.output, expected.output) << what;
                    EXPECT_EQ(run.messages, expected.messages) << what;
                }
            }
        }
    }
}

// The pages each side of a booklet shows, side by side in print order: the markers of its bodies
// in the order they are written (a blank slot shows none).
std::vector<std::vector<int>> markedSides(const std::string& output) {
    std::vector<std::vector<int>> sides;
    const std::string side = "%%Page: (";
    const std::string marker = "(M";
    for (size_t at = output.find(side); at != std::string::npos;) {
        const size_t next = output.find(side, at + 1);
        std::vector<int> pages;
        for (size_t m = output.find(marker, at); m < next && m != std::string::npos; m = output.find(marker, m + 1))
            pages.push_back(std::stoi(output.substr(m + marker.size())));
        sides.push_back(pages);
        at = next;
    }
    return sides;
}

// The sides of a booklet of pages without covers by the folding rule, each side's pages in the
// order it writes them: with the pages padded to slots (a multiple of four), sheet k's front holds
// slot - 2k and 2k + 1, its back 2k + 2 and slots - 2k - 1; the right and up bindings print the
// same sides from the innermost sheet out, each side's two pages the other way round. Pages past
// the document's last one are blank.
std::vector<std::vector<int>> foldedSides(int pages, bool backward) {
    const int slots = (pages + 3) / 4 * 4;
    std::vector<std::pair<int, int>> sides;
    for (int k = 0; 4 * k < slots; ++k) {
        sides.emplace_back(slots - 2 * k, 2 * k + 1);
        sides.emplace_back(2 * k + 2, slots - 2 * k - 1);
    }
    std::vector<std::vector<int>> shown;
    const auto add = [&](const std::pair<int, int>& s) {
        std::vector<int> side;
        for (const int page : {s.first, s.second})
            if (page <= pages) side.push_back(page);
        shown.push_back(side);
    };
    if (backward) {
        for (auto s = sides.rbegin(); s != sides.rend(); ++s) add({s->second, s->first});
    } else {
        for (const auto& s : sides) add(s);
    }
    return shown;
}

// Checked against the folding rule, not the pass's own order: both the pass and the two phases put
// every page on the side that folding the printed sheets gives it, blanks where the pages end.
TEST(HostileBooklet, EverySideHoldsThePagesOfTheFoldingRule) {
    for (int pages : {1, 2, 3, 4, 5, 7, 8, 12, 13}) {
        for (const BookletKind binding :
             {BookletKind::BookletL, BookletKind::BookletR, BookletKind::BookletD, BookletKind::BookletU}) {
            vlfilter::JobContext ctx;
            ctx.options.booklet = binding;
            const std::string what =
                std::to_string(pages) + " pages, binding " + std::to_string(static_cast<int>(binding));
            const std::vector<std::vector<int>> expected = foldedSides(pages, vlfilter::isBackward(binding));
            const vltest::PassRun pass = vltest::bookletFromSpoolFileA(ctx, markedDocument(pages));
            ASSERT_EQ(pass.status, vlfilter::IoStatus::ok) << what;
            EXPECT_EQ(markedSides(pass.output), expected) << what << ", the pass";
            const vltest::PassRun phases = vltest::bookletInMemory(ctx, markedDocument(pages));
            ASSERT_EQ(phases.status, vlfilter::IoStatus::ok) << what;
            EXPECT_EQ(markedSides(phases.output), expected) << what << ", the two phases";
        }
    }
}

// A label that closes on its own comment line but not within the first bytes of the line that the
// booklet-order document gives it is reported as that line is read.
TEST(HostileBooklet, ALabelPastTheLineLimitOfItsNewCommentIsReported) {
    const std::string document = "%!PS-Adobe-3.0\n%%Page:(" + std::string(4086, 'x') + ") 1\n(M1) show\n%%EOF\n";
    vlfilter::JobContext ctx;
    ctx.options.booklet = BookletKind::BookletL;
    const vltest::PassRun run = vltest::bookletFromSpoolFileA(ctx, document);
    ASSERT_EQ(run.status, vlfilter::IoStatus::ok);
    EXPECT_EQ(occurrences(run.messages, "Bad page label"), 1u) << run.messages;
    expectEveryPageShown(run.output, 1, "long label");
}

// The announced total is wrong on purpose: a three-page document is run with totals of 0, 1, 3 and
// 8. The pages found in the document must decide what is printed.
TEST(HostilePoster, WrongPageCountsAndGreedyCoversKeepEveryPage) {
    for (int pages : {1, 2, 3}) {
        for (int total : {0, 1, pages, pages + 5}) {
            for (int front = 0; front <= 3; ++front) {
                for (int back = 0; back <= 3; ++back) {
                    for (int kind = 1; kind <= 4; ++kind) {
                        vlfilter::JobContext ctx;
                        ctx.filterType = vlfilter::UpstreamFilter::Cgpdftops;
                        ctx.options.poster = static_cast<PosterKind>(kind);
                        ctx.options.beginPages = total;
                        ctx.options.frontCover = static_cast<CoverKind>(front);
                        ctx.options.backCover = static_cast<CoverKind>(back);
                        // Varies the interleave kind without another loop: poster kinds 1, 2, 3
                        // and 4 get interleave values 1, 2, 0 and 1.
                        ctx.options.interleave = static_cast<InterleaveKind>(kind % 3);
                        const std::string what = std::to_string(pages) + " pages, total " + std::to_string(total) +
                                                 ", front " + std::to_string(front) + ", back " + std::to_string(back) +
                                                 ", kind " + std::to_string(kind);
                        const vltest::PassRun run = vltest::posterInMemory(ctx, markedDocument(pages));
                        ASSERT_EQ(run.status, vlfilter::IoStatus::ok) << what;
                        expectEveryPageShown(run.output, pages, what);
                        // Every output page ends its sheet once.
                        EXPECT_EQ(occurrences(run.output, "%%Page:"),
                                  occurrences(run.output, "ESPwl\ngrestore\nESPshowpage\n"))
                            << what;
                    }
                }
            }
        }
    }
}

// Body pages of a poster stop before the pages a printed back cover takes, counted from the
// document's own end whatever page count the job announces.
TEST(HostilePoster, BackCoverPagesComeFromTheDocumentsEnd) {
    // The document has four pages, so these totals announce none, too few and too many.
    for (int total : {0, 2, 9}) {
        vlfilter::JobContext ctx;
        ctx.filterType = vlfilter::UpstreamFilter::Pictwpstops;
        ctx.options.poster = PosterKind::OneByTwo;
        ctx.options.beginPages = total;
        ctx.options.backCover = CoverKind::PrintedSingle;
        const vltest::PassRun run = vltest::posterInMemory(ctx, markedDocument(4));
        ASSERT_EQ(run.status, vlfilter::IoStatus::ok);
        // A 1x2 poster draws each body page on two tiles. Pages 1 to 3 therefore show twice, and a
        // second M4 would mean that the cover page was tiled as well.
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(occurrences(run.output, "(M" + std::to_string(page) + ") show\n"), 2u) << total;
        EXPECT_EQ(occurrences(run.output, "(M4) show\n"), 1u) << total;  // once, as the cover
    }
}

// A job run in process against spool files A and B in a directory of its own, its messages kept.
struct InProcessJob {
    // Only names spool file B; the pass has to make it. File A does not exist until spool() is
    // called, which lets a test leave it out to get a job without its input.
    explicit InProcessJob(const std::string& options) {
        ctx.messages = messages;
        ctx.spool.b.name = dir.file("B");
        ctx.setOptions(options.c_str());
        ctx.filterType = vlfilter::UpstreamFilter::Cgpdftops;
    }
    ~InProcessJob() { std::fclose(messages); }
    // Spools document as the job's spool file A.
    void spool(const std::string& document) { vltest::spoolDocument(ctx.spool.a, dir.file("A"), document); }
    // A copy would close the same message stream a second time in its destructor.
    InProcessJob(const InProcessJob&) = delete;
    InProcessJob& operator=(const InProcessJob&) = delete;

    int run(vlfilter::OutputSink& out) {
        const vlfilter::SecondPassJob job(ctx);
        return ctx.options.booklet != BookletKind::None ? vlfilter::runBookletPass(job, out)
                                                        : vlfilter::runPosterPass(job, out);
    }
    std::string errors() {
        std::fflush(messages);
        std::rewind(messages);
        std::string text;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, messages)) > 0) text.append(buffer, n);
        return text;
    }
    // Exactly one line, an ERROR: line.
    void expectOneError(const std::string& what) {
        const std::string text = errors();
        EXPECT_EQ(occurrences(text, "ERROR:"), 1u) << what << ": " << text;
        EXPECT_EQ(occurrences(text, "\n"), 1u) << what << ": " << text;
    }

    // Declared first and so destroyed last: the job context and its spool files go before the
    // directory that holds them.
    vltest::TempDir dir;
    FILE* messages = std::tmpfile();
    vlfilter::JobContext ctx;
};

// Spool file B never has a name: whatever stood at its path (here a symbolic link) is removed,
// never followed, and nothing is left there, during the pass or after it.
TEST(PassSpoolFiles, SpoolFileBIsMadeWithoutANameNeverThroughASymlink) {
    InProcessJob job("VLDuplex=BookletL media=Custom.595x842");
    job.spool(markedDocument(3));
    const std::string victim = job.dir.file("victim");
    vltest::writeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), job.ctx.spool.b.name.c_str()), 0);

    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    EXPECT_EQ(job.run(out), 0);
    EXPECT_EQ(vltest::readFile(victim), "keep");
    expectEveryPageShown(out.contents(), 3, "booklet");
    struct stat st = {};
    EXPECT_NE(::lstat(job.ctx.spool.b.name.c_str(), &st), 0);
    EXPECT_EQ(job.errors(), "");
}

TEST(PassSpoolFiles, SpoolFileBThatCannotBeMadeFailsTheJob) {
    InProcessJob job("VLDuplex=BookletL media=Custom.595x842");
    job.spool(markedDocument(3));
    // The directory "missing" is never made, so creating a file in it fails whatever rights the
    // test runs with.
    job.ctx.spool.b.name = job.dir.file("missing/B");
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    EXPECT_EQ(job.run(out), 1);
    // Nothing may have reached the output by the time the pass fails, or a part of the job would
    // be printed.
    EXPECT_EQ(out.contents(), "");
    job.expectOneError("spool file B");
    EXPECT_NE(job.errors().find(job.dir.file("missing/B")), std::string::npos) << job.errors();
}

TEST(PassSpoolFiles, MissingSpoolFileOrUnusablePaperFailsEitherPass) {
    struct Case {
        const char* options;
        bool spooled;
    };
    // A width of 0 is no paper at all, and one of 20 points is less than two margins of 12 take
    // (20 - 24 = -4). The last case has good paper but no spool file A.
    for (const Case& c :
         {Case{"media=Custom.0x842", true}, Case{"media=Custom.20x842", true}, Case{"media=Custom.595x842", false}}) {
        // The trailing space separates this option from the media option appended to it.
        for (const char* pass : {"VLDuplex=BookletL ", "Combination=2x2 "}) {
            const std::string options = std::string(pass) + c.options;
            InProcessJob job(options);
            if (c.spooled) job.spool(markedDocument(2));
            vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
            EXPECT_EQ(job.run(out), 1) << options;
            EXPECT_EQ(out.contents(), "") << options;
            job.expectOneError(options);
        }
    }
}

// With no page to place, a pass must not touch the text at all: even the "%%Pages: 0" line stays
// as it was, and the job counts as a success.
TEST(PassSpoolFiles, ADocumentWithoutPagesIsCopiedUnchanged) {
    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\n(nothing) show\n%%EOF\n";
    for (const char* options : {"VLDuplex=BookletR media=Custom.595x842", "Combination=4x4 media=Custom.595x842"}) {
        InProcessJob job(options);
        job.spool(document);
        vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
        EXPECT_EQ(job.run(out), 0) << options;
        EXPECT_EQ(out.contents(), document) << options;
        EXPECT_EQ(job.errors(), "") << options;
    }
}

}  // namespace
