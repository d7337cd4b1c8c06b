// SPDX-License-Identifier: Apache-2.0
#include "two_phase_booklet.hpp"

#include "filter/impose/booklet_pass.hpp"
#include "filter/impose/booklet_pass_internal.hpp"
#include "filter/impose/page_fit.hpp"

namespace vltest {

using namespace vlfilter;

namespace {

// The pages of a document already in booklet order: the sheet writer's own input.
class OrderedDocumentPages final : public BookletSlotPages {
public:
    explicit OrderedDocumentPages(const DocumentIndex& index) : index_(index) {}

    bool has(int page) const override { return page >= 0 && page < index_.pageCount; }
    void seek(SheetWriter& sheets, int page) override { sheets.seekPage(page); }
    // The box is looked up by slot number, which works because convertBooklet1stPhase renumbers
    // each box it carries over to the slot its page went to.
    const WidePageBox* box(int page) const override { return widePageBox(index_, page); }
    void writeBody(SheetWriter& sheets, int page, const BodyFrame& frame) override {
        sheets.writePageBody(page, frame);
    }

private:
    // Held by reference, so the index must outlive this object.
    const DocumentIndex& index_;
};

}  // namespace

IoStatus convertBooklet1stPhase(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index, OutputSink& out,
                                DocumentIndex& written) {
    const BookletOrder order(ctx.options, index);
    IoStatus status = writeBookletHead(ctx, input, index, out, written);
    // The loop below appends one offset per slot, so the list must start empty for entry 0 to be
    // the start of slot 0.
    written.pageOffsets = PageOffsets{};
    int ordinal = 0;
    for (int slot = 0; slot < order.slotCount() && status == IoStatus::ok; ++slot) {
        // Taken before the page is written, so the entry marks where the slot's first byte lands
        // in out.
        written.pageOffsets.push_back(out.bytesWritten());
        const int page = order.pageOfSlot(slot);
        if (const WidePageBox* box = page >= 0 ? widePageBox(index, page) : nullptr) {
            WidePageBox moved = *box;
            // The box still carries the page number of the input document. If page 7 fills slot 0,
            // its box must say 0, or the second phase would not find it under that slot.
            moved.page = slot;
            written.widePageBoxes.push_back(moved);
        }
        // A negative page marks a blank slot, which gets an empty page and no box. A failure here
        // ends the loop and also skips the trailer.
        status = page >= 0 ? copyPage(page, input, out, index, ordinal) : writeEmptyBookletPage(out, ordinal);
    }
    // The closing offset ends the last page and starts the trailer, so there is one more offset
    // than pages: 4 slots give 5 offsets and a pageCount of 4.
    written.pageOffsets.push_back(out.bytesWritten());
    written.pageCount = static_cast<int>(written.pageOffsets.size()) - 1;
    if (status == IoStatus::ok) status = copyTrailer(input, out, index);
    return status;
}

IoStatus rearrange2upWithBooklet(const JobContext& ctx, const SlotLayout& slots, SpoolReader& input,
                                 const DocumentIndex& index, const SheetPaper& paper, OutputSink& out) {
    const int sides = bookletSidesOf(index.pageCount);
    SheetWriter sheets(ctx, input, index, out, paper);
    writeBookletOpening(sheets, ctx.filterType, sides);
    OrderedDocumentPages pages(index);
    if (sheets.ok()) vRearrange2upWithBookletEveryCirculation(sheets, sides * kBookletFacesPerSide, slots, pages);
    sheets.writeTrailerShowpageAlwaysBack();
    return sheets.status();
}

IoStatus convertBooklet2ndPhase(const JobContext& ctx, SpoolReader& input, const DocumentIndex& index,
                                const SheetPaper& paper, OutputSink& out) {
    const SlotLayout slots(kBookletFacesPerSide);
    return rearrange2upWithBooklet(ctx, slots, input, index, paper, out);
}

}  // namespace vltest
