// SPDX-License-Identifier: Apache-2.0
// Fuzzes the custom paper size parser, the page placement, the frames, the cover sequences and
// the booklet tables with hostile settings: the input is a CUPS option string whose "media" is
// parsed as a job's would be and whose other options give the numbers.
#include <cups/cups.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common_util.hpp"
#include "filter/impose/page_placement.hpp"
#include "filter/impose/paper_geometry.hpp"
#include "filter/options/job_options.hpp"
#include "filter/sheets/booklet_cover_tables.hpp"
#include "filter/sheets/inserted_sheets.hpp"

namespace {

// An option the input lacks comes back from cupsGetOption as null and goes to str2num as it is, so
// absent numbers are exercised as well as malformed ones.
int number(const char* key, int count, cups_option_t* options) {
    return str2num(cupsGetOption(key, count, options));
}

// Counts the steps handed out, so that every kind of step reaches a writer.
class CountingWriter : public vlfilter::InsertedSheetWriter {
public:
    void mediaPair(vlfilter::SheetKind sheet) override {
        using vlfilter::SheetKind;
        if (sheet != SheetKind::Body && sheet != SheetKind::FrontCover && sheet != SheetKind::BackCover &&
            sheet != SheetKind::Interleave)
            std::abort();
        ++steps;
    }
    void coverDuplex(vlfilter::CoverKind coverKind) override {
        // Only printed covers may change the duplex setting; a step that carries a blank or
        // unknown cover kind ends the run.
        if (coverKind != vlfilter::CoverKind::PrintedSingle && coverKind != vlfilter::CoverKind::PrintedDouble)
            std::abort();
        ++steps;
    }
    void restoreDuplex() override { ++steps; }
    void emptyPage() override { ++steps; }
    void coverPage(int) override { ++steps; }
    void repeatSheet() override { ++steps; }
    size_t steps = 0;
};

// Replays a sequence and compares the calls received with its size, so a step that
// vWriteInsertSequence passed over shows as a smaller count. A sequence that exactly fills its
// capacity is refused too, because it could not be told from one that lost steps.
void checkSequence(const vlfilter::InsertSequence& sequence) {
    // The longest sequence has seven steps: none may be dropped.
    if (sequence.size() >= vlfilter::InsertSequence::kCapacity) std::abort();
    CountingWriter writer;
    vlfilter::vWriteInsertSequence(sequence, writer);
    if (writer.steps != sequence.size()) std::abort();
}

}  // namespace

// A broken rule ends in std::abort, which the fuzzer reports as a crash together with the input.
// Hostile settings on their own must run through to the return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vlfilter;
    // The fuzzer's bytes carry no terminating zero, so they are copied into a string first.
    // Parsing stops at the first zero byte inside them.
    const std::string text(reinterpret_cast<const char*>(data), size);
    cups_option_t* options = nullptr;
    const int n = cupsParseOptions(text.c_str(), 0, &options);

    const JobOptions job = readJobOptions(n, options);
    const char* media = cupsGetOption("media", n, options);
    // The text "Custom." counts anywhere in the media value, not only at its start, and a
    // malformed size after it must still leave customPaper set.
    if (job.customPaper.has_value() != (media != nullptr && std::strstr(media, "Custom.") != nullptr)) std::abort();

    PlacementSettings placement;
    placement.faces = number("faces", n, options);
    placement.order = static_cast<PageOrder>(number("order", n, options));
    placement.orientation = static_cast<Orientation>(number("orientation", n, options));
    placement.booklet = static_cast<BookletKind>(number("booklet", n, options));
    vGetPaperSize(nullptr, job, placement.paperSize);
    // Without the option the margin keeps the value PlacementSettings starts with, so default
    // margins are exercised too.
    if (const char* left = cupsGetOption("left", n, options)) placement.paperMargin[0] = str2num(left);
    if (const char* bottom = cupsGetOption("bottom", n, options)) placement.paperMargin[1] = str2num(bottom);
    const int k = number("k", n, options);
    for (bool turned : {false, true}) {
        float x = 0, y = 0, scale = 0;
        if (turned) {
            vCreateOffsetWithNupR180(x, y, scale, k, placement);
        } else {
            vCreateOffsetWithNup(x, y, scale, k, placement);
        }
        if (std::isnan(x) || std::isnan(y) || std::isnan(scale)) std::abort();
    }
    const int frame = number("frame", n, options);
    OutputSink out = OutputSink::toMemory();
    vWriteFrame(out, static_cast<FrameKind>(frame), placement.orientation, placement.faces,
                static_cast<float>(placement.paperSize[0]), static_cast<float>(placement.paperSize[1]));
    // Kinds 1 to 4 must write something whatever the paper size and face count; other numbers,
    // such as 0 or 5, must leave the sink empty.
    if (out.contents().empty() != (frame < 1 || frame > 4)) std::abort();

    InsertedSheetSettings sheets;
    sheets.frontCover = static_cast<CoverKind>(number("front", n, options));
    sheets.backCover = static_cast<CoverKind>(number("back", n, options));
    sheets.interleave = static_cast<InterleaveKind>(number("interleave", n, options));
    sheets.duplex = static_cast<DuplexKind>(number("duplex", n, options));
    sheets.faces = placement.faces;
    sheets.totalPages = number("total", n, options);
    (void)bNeedToAddEmptyPageWithBackCoverPage(sheets);
    checkSequence(blankFrontCoverSequence(sheets));
    checkSequence(printedFrontCoverSequence(sheets));
    checkSequence(interleaveSequence(sheets));
    checkSequence(backCoverSequence(sheets));

    const int pages = number("pages", n, options);
    const int slots = iBookletSlotCount(sheets.backCover, sheets.frontCover, pages);
    if (slots < 0 || slots % 4 != 0) std::abort();
    // Brings k into 0 to slots - 1. The remainder keeps the sign of k, so slots is added before
    // the second remainder: with 8 slots, -3 stays -3, becomes 5 and ends as 5. The long long
    // keeps that sum from overflowing, and the test for zero slots avoids a division by zero.
    const int inside = slots > 0 ? static_cast<int>((static_cast<long long>(k) % slots + slots) % slots) : 0;
    for (int c : {0, 1, 2, slots - 2, slots - 1, k, inside}) {
        int slot = c;
        // The bounds are read after the call has returned true, so what slot holds by then must be
        // a page of the document. Slots that show no page are not judged.
        if (bBookletSlotShowsPage(sheets.backCover, sheets.frontCover, slot, slots, pages) &&
            (slot < 0 || slot >= pages)) {
            std::abort();
        }
    }
    cupsFreeOptions(n, options);
    return 0;
}
