// SPDX-License-Identifier: Apache-2.0
// The parts of the booklet pass that the tests' two-phase booklet shares with it: the booklet's
// order of pages, the opening and the side loop. Only the booklet pass and its tests use them.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/impose/document_writers.hpp"
#include "filter/impose/page_fit.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/sheet_writer.hpp"
#include "filter/options/job_options.hpp"

namespace vlfilter {

inline constexpr int kBookletFacesPerSide = 2;

// Which page of the document each slot of the booklet shows, slots counted in the order the sides
// print them; the document's pages count up to the most a booklet takes.
class BookletOrder {
public:
    BookletOrder(const JobOptions& options, const DocumentIndex& index);

    int slotCount() const { return slotCount_; }
    // The page that slot shows, or -1 for a blank slot.
    int pageOfSlot(int slot) const;

private:
    CoverKind back_;
    CoverKind front_;
    bool backward_;
    int pages_;
    int slotCount_;
};

// The pages of a booklet as the side loop asks for them, slot by slot: whether the slot is in the
// document, the move to its body, its own box and the body itself.
class BookletSlotPages {
public:
    virtual ~BookletSlotPages() = default;
    virtual bool has(int slot) const = 0;
    virtual void seek(SheetWriter& sheets, int slot) = 0;
    virtual const WidePageBox* box(int slot) const = 0;
    virtual void writeBody(SheetWriter& sheets, int slot, const BodyFrame& frame) = 0;

protected:
    BookletSlotPages() = default;
    BookletSlotPages(const BookletSlotPages&) = default;
    BookletSlotPages& operator=(const BookletSlotPages&) = default;
};

// The side loop: totalSlots pages of the booklet, two to a side, with the cover sheet's media pair
// before its sides and the body's after them (left and down binding).
void vRearrange2upWithBookletEveryCirculation(SheetWriter& sheets, int totalSlots, const SlotLayout& slots,
                                              BookletSlotPages& pages);

// Header announcing sides, the showpage move of the cgpdftops form, prolog, setup tail: of the
// booklet-order document that the sheet writer's input (with its index) opens.
void writeBookletOpening(SheetWriter& sheets, UpstreamFilter filterType, int sides);

// The sides that slotCount slots fill.
int bookletSidesOf(int slotCount);

}  // namespace vlfilter
