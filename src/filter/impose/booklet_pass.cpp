// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/booklet_pass.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "filter/impose/booklet_pass_internal.hpp"
#include "filter/impose/page_fit.hpp"
#include "filter/impose/page_placement.hpp"
#include "filter/impose/pass_support.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/io/debug_message.hpp"
#include "filter/sheets/booklet_cover_tables.hpp"
#include "filter/sheets/inserted_sheets.hpp"

namespace vlfilter {

namespace {

// The label of a side's "%%Page:" comment: the page indices it holds, as (0,1).
std::string sideLabel(int base) {
    // Two int values of at most 11 characters each, the brackets, the comma and the terminator
    // take 26 bytes, so no index is cut off.
    char label[32];
    std::snprintf(label, sizeof label, "(%d,%d)", base, base + 1);
    return label;
}

}  // namespace

BookletOrder::BookletOrder(const JobOptions& options, const DocumentIndex& index)
    : back_(options.backCover),
      front_(options.frontCover),
      backward_(isBackward(options.booklet)),
      pages_(index.pageCount < kMaxBookletPages ? index.pageCount : kMaxBookletPages),
      slotCount_(iBookletSlotCount(back_, front_, pages_)) {}

int BookletOrder::pageOfSlot(int slot) const {
    int page = iBookletOrderSlot(backward_ ? slotCount_ - 1 - slot : slot, slotCount_);
    return bBookletSlotShowsPage(back_, front_, page, slotCount_, pages_) ? page : -1;
}

// With slotCount 8 the positions 0 to 7 give 7, 0, 1, 6, 5, 2, 3, 4, so the sides hold (7,0),
// (1,6), (5,2) and (3,4). The two slots of a side always add up to slotCount - 1, the pairing that
// folding needs. A slotCount that is not a multiple of four would break the pattern of the last
// sheet.
int iBookletOrderSlot(int position, int slotCount) {
    const int half = position / 2;
    const int phase = position % 4;
    return phase == 1 || phase == 2 ? half : slotCount - 1 - half;
}

IoStatus writeBookletHead(const JobInputs& ctx, SpoolReader& input, const DocumentIndex& index, OutputSink& out,
                          DocumentIndex& written) {
    const int slotCount = BookletOrder(ctx.options, index).slotCount();
    written = DocumentIndex{};
    written.definesEspShowpage = index.definesEspShowpage;
    written.definesEspProcs = index.definesEspProcs;
    written.pagesCommentOffset = index.pagesCommentOffset;  // the header is copied unchanged up to it

    IoStatus status = copyHeader(slotCount, input, out, index);
    written.headerEnd = out.bytesWritten();
    if (status == IoStatus::ok) status = copyProlog(index, input, out);
    written.setupEnd = out.bytesWritten();
    if (status == IoStatus::ok) status = copySetup(index, input, out);
    written.pageOffsets.push_back(out.bytesWritten());
    return status;
}

void vRearrange2upWithBookletEveryCirculation(SheetWriter& sheets, int totalSlots, const SlotLayout& slots,
                                              BookletSlotPages& pages) {
    const JobOptions& o = sheets.options();
    // Pages that upstream turned onto their sheet are laid out as the landscape pages they show.
    const UpstreamTurn pageTurn = documentPageTurn(sheets.job(), sheets.index().definesEspProcs);
    const Orientation orientation = layoutOrientation(sheets.job(), pageTurn);
    const bool upright = isUpright(orientation);
    const SheetTurn turn = sheetTurnFor(upright, pageTurn);
    const std::string turnLine = sheetTurnLine(turn, sheets.paper());
    const BodyFrame bodyFrame = bodyFrameFor(sheets.job(), pageTurn);
    const bool backward = isBackward(o.booklet);
    const bool covers = o.frontCover != CoverKind::None || o.backCover != CoverKind::None;
    const SheetKind coverMedia = o.frontCover != CoverKind::None ? SheetKind::FrontCover : SheetKind::BackCover;
    const SheetPaper& paper = sheets.paper();
    const float width = paper.width();
    const float length = paper.length();
    // A page whose own box does not fit its cell is fitted into it whole.
    const bool turnedUpstream = documentPageTurn(sheets.job(), sheets.index().definesEspProcs) != UpstreamTurn::None;
    const PageCell cell{upright ? width : length, upright ? length : width, pageTurn != UpstreamTurn::None};

    PlacementSettings placement;
    placement.faces = o.nupFaces;
    placement.order = o.pageOrder;
    placement.orientation = orientation;
    placement.booklet = o.booklet;
    placement.paperSize[0] = paper.size[0];
    placement.paperSize[1] = paper.size[1];
    placement.paperMargin[0] = paper.margin[0];
    placement.paperMargin[1] = paper.margin[1];

    // Landscape pages lie one above the other on their side, and a reader of the opened booklet
    // looks at the upper one first: the first page of a side takes the upper of the two places,
    // which the placement gives the second position, so that the spreads read in order whichever
    // way the landscape pages reached the filter. Portrait pages stand side by side, the first on
    // the left of the read side, which is the first position.
    const int firstPosition = upright ? 0 : 1;
    // A booklet's sheets fold across the middle of their length, and a leaf turns over that fold:
    // over the sheet's short edge. Sheets the printer turns on the long edge instead would show
    // every back upside down and its pages behind the wrong halves, so the backs are printed
    // turned by 180 degrees.
    const bool turnBacks = o.duplex == DuplexKind::LongEdge;
    const std::string backTurnLine = formatted("%.1f %.1f translate %d rotate\n", width, length, 180);

    // What every slot and sheet repeats is formatted once: the placement of a slot depends only on
    // whether an even or an odd number of pages was placed before it.
    const std::string shiftLine = formatted("%.1f %.1f translate\n", 12.0, 12.0);
    const std::string clipLine = formatted("0 0 %.1f %.1f ESPrc\n", upright ? width : length, upright ? length : width);
    std::array<std::string, kBookletFacesPerSide> placementLines{};
    OutputSink sheetEndText = OutputSink::toMemory();
    bWriteSheetEnd(sheetEndText, paper, turn);
    const std::string& sheetEnd = sheetEndText.contents();

    int ordinal = 0;
    int placed = 0;
    for (int base = 0; base < totalSlots && sheets.ok(); base += kBookletFacesPerSide) {
        const bool coverSide = backward ? base + 2 >= totalSlots - 2 : base == 0;
        if (covers && coverSide) sheets.writeMediaPair(coverMedia);
        for (const PageInfo slot : slots) {
            const int page = base + slot.slotIndex;
            const bool inDocument = pages.has(page);
            if (inDocument) pages.seek(sheets, page);
            if (slot.slotIndex == 0) sheets.writePageComment(sideLabel(base), ordinal);
            sheets.writePageSave();
            if (turnBacks && (base / kBookletFacesPerSide) % 2 == 1) sheets.print(backTurnLine.c_str());
            sheets.print(shiftLine.c_str());
            sheets.print(turnLine.c_str());
            const int position = (placed + firstPosition) % kBookletFacesPerSide;
            std::string& placementLine = placementLines[static_cast<size_t>(position)];
            if (placementLine.empty()) {
                float x = 0, y = 0, scale = 1;
                if (o.rotate180)
                    vCreateOffsetWithNupR180(x, y, scale, position, placement);
                else
                    vCreateOffsetWithNup(x, y, scale, position, placement);
                placementLine = formatted("%.1f %.1f translate %.03f %.03f scale\n", x, y, scale, scale);
            }
            sheets.print(placementLine.c_str());
            sheets.print(clipLine.c_str());
            if (inDocument) {
                const WidePageBox* box = pages.box(page);
                pages.writeBody(sheets, page,
                                box == nullptr
                                    ? bodyFrame
                                    : withPageFit(bodyFrame, pageFitLine(sheets.job(), turnedUpstream, box, cell)));
                if (sheets.ok()) ++placed;
            }
            if (o.frame != FrameKind::None && sheets.ok())
                vWriteFrame(sheets.out(), o.frame, orientation, kBookletFacesPerSide, width, length);
            sheets.writePageRestore();
            if (page % 2 == 1) sheets.writeSheetEnd(sheetEnd);
            if (!sheets.ok()) break;
        }
        if (base == 2 && covers && !backward) sheets.writeMediaPair(SheetKind::Body);
    }
}

namespace {

// The booklet's pages taken from the document in its own order: each slot shows its page's body
// (or "showpage" for a blank slot) exactly as the booklet-order document would hold it, so that the
// output is the same byte for byte. (That document's last body is followed by its trailer, which
// starts with "%%" or is empty, so copying whole lines never takes a byte of it into the body.)
//
// The pages come from both ends of the document at once, one end read upwards and the other
// downwards, so two readers serve them, each the end it is nearer to. A reader that goes
// downwards starts its read at the lowest page that one read after a seek still holds together
// with the page it wants: the pages it wants next then come from that read too.
class SpoolFilePages final : public BookletSlotPages {
public:
    SpoolFilePages(const JobInputs& ctx, SpoolReader& front, SpoolReader& back, const DocumentIndex& index)
        : cursors_{Cursor{&front}, Cursor{&back}}, index_(index), order_(ctx.options, index) {}

    bool has(int slot) const override { return slot >= 0 && slot < order_.slotCount(); }

    // Moves a reader to the body of the slot's page. The booklet-order document would carry the
    // page's label on a "%%Page: label n" line of its own; a label that does not close within
    // that line's first kLineHeadSize bytes is reported again, as reading that line would.
    void seek(SheetWriter& sheets, int slot) override {
        page_ = order_.pageOfSlot(slot);
        if (page_ < 0 || !sheets.ok()) return;
        Cursor& cursor = cursorFor(offsetOf(page_));
        input_ = cursor.reader;
        if (page_ < cursor.lastPage) readDownwardsFrom(cursor);
        cursor.lastPage = page_;
        if (!sheets.note(seekPageLabel(page_, *input_, index_, label_))) return;
        constexpr size_t kCommentStart = 8;  // "%%Page: "
        if (!label_.empty() && label_[0] == '(' && kCommentStart + label_.size() > kLineHeadSize)
            vDebugMessage("%s", kBadPageLabelMessage);
    }

    // The own box of the slot's page, when it is a wide one.
    const WidePageBox* box(int slot) const override {
        const int page = order_.pageOfSlot(slot);
        return page >= 0 ? widePageBox(index_, page) : nullptr;
    }

    void writeBody(SheetWriter& sheets, int /*slot*/, const BodyFrame& frame) override {
        if (!frame.opening.empty()) sheets.print(frame.opening.c_str());
        if (page_ < 0)
            sheets.print("showpage\n");
        else if (sheets.ok())
            sheets.note(copyPageBody(page_, index_, *input_, sheets.out()));
        if (!frame.closing.empty()) sheets.print(frame.closing.c_str());
    }

private:
    // The bytes the spool reader takes in its first read after a seek elsewhere. Only how often
    // the file is read depends on it, never what is written.
    static constexpr int64_t kFirstRead = 16 * 1024;

    struct Cursor {
        SpoolReader* reader;
        int64_t readFrom = -1;  // where its last read downwards started
        int lastPage = -1;
    };

    int64_t offsetOf(int page) const { return index_.pageOffsets[static_cast<size_t>(page)]; }

    Cursor& cursorFor(int64_t offset) {
        const auto distance = [offset](const Cursor& c) {
            const int64_t d = c.reader->tell() - offset;
            return d < 0 ? -d : d;
        };
        return distance(cursors_[0]) <= distance(cursors_[1]) ? cursors_[0] : cursors_[1];
    }

    // Unless the read the cursor started last holds the page, reads from the lowest page that
    // one first read holds with it.
    void readDownwardsFrom(Cursor& cursor) {
        const int64_t end = offsetOf(page_ + 1);
        if (cursor.readFrom >= 0 && offsetOf(page_) >= cursor.readFrom && end <= cursor.readFrom + kFirstRead) return;
        int low = page_;
        while (low > 0 && end - offsetOf(low - 1) <= kFirstRead) --low;
        cursor.readFrom = offsetOf(low);
        if (cursor.reader->seek(cursor.readFrom)) (void)cursor.reader->skipLine();
    }

    std::array<Cursor, 2> cursors_;
    SpoolReader* input_ = nullptr;
    const DocumentIndex& index_;
    BookletOrder order_;
    int page_ = -1;
    std::string label_;
};

}  // namespace

void writeBookletOpening(SheetWriter& sheets, UpstreamFilter filterType, int sides) {
    sheets.writeHeader(sides);
    if (filterType == UpstreamFilter::Cgpdftops) sheets.print(kCgpdftopsShowpageMove);
    sheets.writeProlog();
    sheets.writeSetup();
}

int bookletSidesOf(int slotCount) {
    return slotCount / 2 + slotCount % 2;
}

IoStatus writeBookletSheets(const JobContext& ctx, SpoolReader& head, const DocumentIndex& headIndex,
                            SpoolReader& input, SpoolReader& back, const DocumentIndex& index, const SheetPaper& paper,
                            OutputSink& out) {
    const SlotLayout slots(kBookletFacesPerSide);
    SpoolFilePages pages(ctx, input, back, index);
    const int sides = bookletSidesOf(BookletOrder(ctx.options, index).slotCount());
    SheetWriter sheets(ctx, head, headIndex, out, paper);
    writeBookletOpening(sheets, ctx.filterType, sides);
    if (sheets.ok()) vRearrange2upWithBookletEveryCirculation(sheets, sides * kBookletFacesPerSide, slots, pages);
    sheets.print("userdict/showpage/ESPshowpage load put\n");
    if (sheets.ok()) sheets.note(copyTrailer(input, out, index));
    return sheets.status();
}

namespace {

// The booklet's opening goes through spool file B, the rest from spool file A. Spool file B has no
// name, as A has none: it is written through the descriptor it was made with and read back
// through the same descriptor. Where spool file B cannot be made or written the job is reported
// here with the cause, and the finish of the pass adds no second line.
IoStatus convertThroughSpoolFileB(const SecondPassJob& pass, SpoolReader& a, const DocumentIndex& indexA,
                                  const SheetPaper& paper, OutputSink& out) {
    std::string why;
    if (!createSpoolFileB(pass.spool, &why)) {
        vDebugMessage("[Filter] - <FATAL> can't open output file \n");
        const std::string message = "unable to create spool file (" + why + ").";
        pass.report.reportJobError(message.c_str());
        return IoStatus::writeFailed;
    }
    DocumentIndex headIndex;
    {
        OutputSink b = OutputSink::toDescriptor(pass.spool.b.fd.get());
        const IoStatus s = writeBookletHead(pass.job, a, indexA, b, headIndex);
        const bool flushed = b.flush();
        if (s == IoStatus::readFailed || s == IoStatus::outOfMemory) return s;
        if (s != IoStatus::ok || !flushed) {
            pass.report.reportJobError("unable to write spool file.");
            return IoStatus::writeFailed;
        }
    }
    SpoolReader head(std::move(pass.spool.b.fd));
    // A second reader of spool file A serves the other end of the document; without one, one
    // reader serves both.
    SpoolReader back = SpoolReader::open(pass.spool.a);
    return writeBookletSheets(pass.job, head, headIndex, a, back.isOpen() ? back : a, indexA, paper, out);
}

}  // namespace

int runBookletPass(const SecondPassJob& pass, OutputSink& out) {
    return runReimpositionPass(pass, out, [&](SpoolReader& input, const DocumentIndex& index, const SheetPaper& paper) {
        return convertThroughSpoolFileB(pass, input, index, paper, out);
    });
}

}  // namespace vlfilter
