// SPDX-License-Identifier: Apache-2.0
// Which sheets a job gets besides its body: front and back covers from their own trays, blank or
// carrying the document's first or last pages, and transparency interleave sheets after every
// printed sheet. The rules decide what is inserted and in which order; the passes carry the
// decisions out through an InsertedSheetWriter, which writes the page-device commands, empty
// pages and cover pages of its own pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "filter/options/job_options.hpp"
#include "filter/sheets/sheet_kind.hpp"

namespace vlfilter {

// The settings the rules depend on, taken from the job's settings by the pass.
struct InsertedSheetSettings {
    CoverKind frontCover = CoverKind::None;
    CoverKind backCover = CoverKind::None;
    InterleaveKind interleave = InterleaveKind::None;
    DuplexKind duplex = DuplexKind::OneSided;
    int faces = 1;       // logical pages per sheet; below 1 counts as 1
    int totalPages = 0;  // the job's total page count; the document's own where the job gives none
};

// Document pages a cover consumes: 1 printed on one side, 2 on both, 0 otherwise (also for values
// that are no cover kind).
int iCoverPagesConsumed(CoverKind coverKind);
// The body's page limit: pages from here on are the printed back cover.
int iBodyPageLimit(const InsertedSheetSettings& settings);

// True when a two-sided job needs one empty page before its back cover so that the cover starts
// on the front of a new sheet: the body fills an odd number of sheets.
bool bNeedToAddEmptyPageWithBackCoverPage(const InsertedSheetSettings& settings);

// The inserted-sheet settings of the job for a pass of faces pages per sheet over a document of
// documentPages pages. The covers count against the document's own page count: the dialog's
// total page count only describes the document it saw, and where that is absent, not above 0 or
// differs from the document, taking it would lose body pages or look for a back cover outside
// the document.
InsertedSheetSettings insertedSheetSettings(const JobOptions& options, int faces, int documentPages);

// One thing inserted between the sheets of the body.
enum class InsertAction : std::uint8_t {
    MediaPair,      // tray then media-type command for the SheetKind in value
    CoverDuplex,    // duplex mode of a printed cover of the cover kind in value
    RestoreDuplex,  // the body's duplex mode again
    EmptyPage,      // one empty output page
    CoverPage,      // document page value printed as a cover page, a sheet side of its own; the
                    // page may lie outside the document when it has fewer pages than the covers
    RepeatSheet,    // the sheet just written, printed again with the same pages and placement
};

struct InsertStep {
    InsertAction action;
    int value = 0;
    bool operator==(const InsertStep&) const = default;
};

// The steps of one insertion, in order; small and fixed in size.
class InsertSequence {
public:
    static constexpr size_t kCapacity = 8;
    // Appends a step; a sequence never holds more than kCapacity, further steps are dropped.
    void add(InsertAction action, int value = 0) {
        if (size_ < kCapacity) steps_[size_++] = InsertStep{action, value};
    }
    void add(InsertAction action, SheetKind sheet) { add(action, static_cast<int>(sheet)); }
    void add(InsertAction action, CoverKind cover) { add(action, static_cast<int>(cover)); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const InsertStep* begin() const { return steps_.data(); }
    const InsertStep* end() const { return steps_.data() + size_; }
    const InsertStep& operator[](size_t i) const { return steps_[i]; }

private:
    std::array<InsertStep, kCapacity> steps_{};
    size_t size_ = 0;
};

// Blank front cover, written once before the body: its tray, one empty page (two when the job is
// two-sided, so the cover is a whole sheet), the body's tray. Empty without a blank front cover.
InsertSequence blankFrontCoverSequence(const InsertedSheetSettings& settings);
// Printed front cover, written before the first body page: its tray, its duplex mode, the first
// one or two document pages, the body's tray and duplex mode. Empty without a printed front cover.
InsertSequence printedFrontCoverSequence(const InsertedSheetSettings& settings);
// Interleave sheet after a printed sheet of the body: the interleave tray, an empty page or the
// sheet again, the body's tray. Empty without interleaving.
InsertSequence interleaveSequence(const InsertedSheetSettings& settings);
// Back cover after the last body page: an empty page on the body's tray when
// bNeedToAddEmptyPageWithBackCoverPage says so, the cover's tray, one or two empty pages (blank)
// or the cover's duplex mode and the last one or two pages totalPages - n ... totalPages - 1
// (printed), the body's tray, and for a printed cover the body's duplex mode. Empty without one.
InsertSequence backCoverSequence(const InsertedSheetSettings& settings);

// Carries the steps out for one pass.
class InsertedSheetWriter {
public:
    virtual ~InsertedSheetWriter() = default;
    virtual void mediaPair(SheetKind sheet) = 0;
    virtual void coverDuplex(CoverKind coverKind) = 0;
    virtual void restoreDuplex() = 0;
    virtual void emptyPage() = 0;
    virtual void coverPage(int page) = 0;
    virtual void repeatSheet() = 0;
};

// Hands every step of the sequence, in order, to the writer.
void vWriteInsertSequence(const InsertSequence& sequence, InsertedSheetWriter& writer);

}  // namespace vlfilter
