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

    // Picks the pass from the parsed options, the booklet first if one is set. The result is the
    // job's exit status: 0 when the pass ran, 1 when it failed.
    int run(vlfilter::OutputSink& out) {
        return ctx.options.booklet != BookletKind::None ? vlfilter::runBookletPass(ctx, out)
                                                        : vlfilter::runPosterPass(ctx, out);
    }
    // Flushes what the pass has written, then reads from the start to the end of the stream. Each
    // call therefore returns the whole text again, and a test may call this after
    // expectOneError().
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
        // Both counts are needed: one "ERROR:" alone would let other messages through, and one
        // line end alone would accept a line of another kind.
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
    // The link leads to a file that exists, so a pass that opened the path by following it would
    // overwrite "keep".
    ASSERT_EQ(::symlink(victim.c_str(), job.ctx.spool.b.name.c_str()), 0);

    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    EXPECT_EQ(job.run(out), 0);
    EXPECT_EQ(vltest::readFile(victim), "keep");
    expectEveryPageShown(out.contents(), 3, "booklet");
    struct stat st {};
    // lstat looks at the path itself. stat would follow a link left there and so could not tell it
    // from the file it leads to.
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
