// SPDX-License-Identifier: Apache-2.0
#include "filter/sheets/inserted_sheets.hpp"

#include <climits>

namespace vlfilter {

// Turns the cover and interleave settings into short, ordered step lists and replays such a list
// through a writer. insertedSheetSettings gathers the inputs, the four sequence functions derive
// the steps from them without writing anything, and vWriteInsertSequence maps each step to one
// writer call. Pages count from 0: a printed front cover takes the lowest ones and a printed back
// cover those from iBodyPageLimit on. Every non-empty sequence ends with the body's tray selected,
// and one that changed the duplex mode also restores it, so the body can simply continue
// afterwards.
int iCoverPagesConsumed(CoverKind coverKind) {
    switch (coverKind) {
        case CoverKind::PrintedSingle:
            return 1;
        case CoverKind::PrintedDouble:
            return 2;
        default:
            return 0;
    }
}

// With 10 pages and a back cover printed on both sides the limit is 8, so pages 8 and 9 form the
// cover. The result goes negative when the cover needs more pages than there are: 1 page gives -1.
int iBodyPageLimit(const InsertedSheetSettings& settings) {
    // Wide arithmetic: a hostile total near INT_MIN must not wrap to a large limit.
    const long long limit = static_cast<long long>(settings.totalPages) - iCoverPagesConsumed(settings.backCover);
    return limit < INT_MIN ? INT_MIN : static_cast<int>(limit);
}

// With 11 pages, both covers printed on one side and 2 faces, 9 body pages remain; they fill (9 +
// 2 - 1) / 2 = 5 sides, which is odd, so a blank side is needed.
bool bNeedToAddEmptyPageWithBackCoverPage(const InsertedSheetSettings& settings) {
    if (!isTwoSided(settings.duplex)) return false;
    const long long bodyPages = static_cast<long long>(settings.totalPages) - iCoverPagesConsumed(settings.frontCover) -
                                iCoverPagesConsumed(settings.backCover);
    // Without body pages there is no half-filled sheet to complete.
    if (bodyPages <= 0) return false;
    const long long faces = settings.faces < 1 ? 1 : settings.faces;
    // Rounds up, since a partly filled side still occupies a whole one.
    const long long sheetSides = (bodyPages + faces - 1) / faces;
    return sheetSides % 2 == 1;
}

InsertSequence blankFrontCoverSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    if (settings.frontCover != CoverKind::Blank) return steps;
    steps.add(InsertAction::MediaPair, SheetKind::FrontCover);
    steps.add(InsertAction::EmptyPage);
    if (isTwoSided(settings.duplex)) steps.add(InsertAction::EmptyPage);
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    return steps;
}

InsertSequence printedFrontCoverSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    const int pages = iCoverPagesConsumed(settings.frontCover);
    if (pages == 0) return steps;
    steps.add(InsertAction::MediaPair, SheetKind::FrontCover);
    steps.add(InsertAction::CoverDuplex, settings.frontCover);
    // The loop does not look at totalPages: a one-page document with a cover printed on both sides
    // still asks for pages 0 and 1.
    for (int page = 0; page < pages; ++page) steps.add(InsertAction::CoverPage, page);
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    steps.add(InsertAction::RestoreDuplex);
    return steps;
}

InsertSequence interleaveSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    // Testing for the two known kinds, not for None, also gives an empty sequence for values
    // outside the enum.
    if (settings.interleave != InterleaveKind::Blank && settings.interleave != InterleaveKind::Printed) return steps;
    steps.add(InsertAction::MediaPair, SheetKind::Interleave);
    steps.add(settings.interleave == InterleaveKind::Blank ? InsertAction::EmptyPage : InsertAction::RepeatSheet);
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    return steps;
}

// The longest case, a padded cover printed on both sides, takes 7 steps. InsertSequence holds 8
// and silently drops further ones, so added steps could cost the closing tray or duplex step.
InsertSequence backCoverSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    const CoverKind kind = settings.backCover;
    if (kind != CoverKind::Blank && kind != CoverKind::PrintedSingle && kind != CoverKind::PrintedDouble) return steps;
    // Comes before the tray switch so that the filler side is printed on the body's last sheet,
    // not on cover stock.
    if (bNeedToAddEmptyPageWithBackCoverPage(settings)) steps.add(InsertAction::EmptyPage);
    steps.add(InsertAction::MediaPair, SheetKind::BackCover);
    if (kind == CoverKind::Blank) {
        steps.add(InsertAction::EmptyPage);
        if (isTwoSided(settings.duplex)) steps.add(InsertAction::EmptyPage);
    } else {
        steps.add(InsertAction::CoverDuplex, kind);
        const int first = iBodyPageLimit(settings);
        for (int i = 0; i < iCoverPagesConsumed(kind); ++i) steps.add(InsertAction::CoverPage, first + i);
    }
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    // A blank cover never changed the duplex mode, so there is nothing to restore.
    if (kind != CoverKind::Blank) steps.add(InsertAction::RestoreDuplex);
    return steps;
}

// The casts undo those in InsertSequence::add, so value must be read according to the action it
// was stored with.
void vWriteInsertSequence(const InsertSequence& sequence, InsertedSheetWriter& writer) {
    for (const InsertStep& step : sequence) {
        switch (step.action) {
            case InsertAction::MediaPair:
                writer.mediaPair(static_cast<SheetKind>(step.value));
                break;
            case InsertAction::CoverDuplex:
                writer.coverDuplex(static_cast<CoverKind>(step.value));
                break;
            case InsertAction::RestoreDuplex:
                writer.restoreDuplex();
                break;
            case InsertAction::EmptyPage:
                writer.emptyPage();
                break;
            case InsertAction::CoverPage:
                writer.coverPage(step.value);
                break;
            case InsertAction::RepeatSheet:
                writer.repeatSheet();
                break;
        }
    }
}

InsertedSheetSettings insertedSheetSettings(const JobOptions& options, int faces, int documentPages) {
    InsertedSheetSettings settings;
    settings.frontCover = options.frontCover;
    settings.backCover = options.backCover;
    settings.interleave = options.interleave;
    settings.duplex = options.duplex;
    settings.faces = faces < 1 ? 1 : faces;
    settings.totalPages = documentPages;
    return settings;
}

}  // namespace vlfilter
