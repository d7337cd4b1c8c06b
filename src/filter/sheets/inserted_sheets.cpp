#include "filter/sheets/inserted_sheets.hpp"

#include <climits>

namespace vlfilter {

int iCoverPagesConsumed(int coverKind) {
    switch (coverKind) {
        case kCoverPrintedSingle:
            return 1;
        case kCoverPrintedDouble:
            return 2;
        default:
            return 0;
    }
}

bool bIsTwoSided(int duplex) {
    return duplex == 2 || duplex == 3;
}

int iBodyPageLimit(const InsertedSheetSettings& settings) {
    // Wide arithmetic: a hostile total near INT_MIN must not wrap to a large limit.
    const long long limit = static_cast<long long>(settings.totalPages) - iCoverPagesConsumed(settings.backCover);
    return limit < INT_MIN ? INT_MIN : static_cast<int>(limit);
}

bool bNeedToAddEmptyPageWithBackCoverPage(const InsertedSheetSettings& settings) {
    if (!bIsTwoSided(settings.duplex)) return false;
    const long long bodyPages = static_cast<long long>(settings.totalPages) - iCoverPagesConsumed(settings.frontCover) -
                                iCoverPagesConsumed(settings.backCover);
    if (bodyPages <= 0) return false;
    const long long faces = settings.faces < 1 ? 1 : settings.faces;
    const long long sheetSides = (bodyPages + faces - 1) / faces;
    return sheetSides % 2 == 1;
}

InsertSequence blankFrontCoverSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    if (settings.frontCover != kCoverBlank) return steps;
    steps.add(InsertAction::MediaPair, SheetKind::FrontCover);
    steps.add(InsertAction::EmptyPage);
    if (bIsTwoSided(settings.duplex)) steps.add(InsertAction::EmptyPage);
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    return steps;
}

InsertSequence printedFrontCoverSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    const int pages = iCoverPagesConsumed(settings.frontCover);
    if (pages == 0) return steps;
    steps.add(InsertAction::MediaPair, SheetKind::FrontCover);
    steps.add(InsertAction::CoverDuplex, settings.frontCover);
    for (int page = 0; page < pages; ++page) steps.add(InsertAction::CoverPage, page);
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    steps.add(InsertAction::RestoreDuplex);
    return steps;
}

InsertSequence interleaveSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    if (settings.interleave != kInterleaveBlank && settings.interleave != kInterleavePrinted) return steps;
    steps.add(InsertAction::MediaPair, SheetKind::Interleave);
    steps.add(settings.interleave == kInterleaveBlank ? InsertAction::EmptyPage : InsertAction::RepeatSheet);
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    return steps;
}

InsertSequence backCoverSequence(const InsertedSheetSettings& settings) {
    InsertSequence steps;
    const int kind = settings.backCover;
    if (kind != kCoverBlank && kind != kCoverPrintedSingle && kind != kCoverPrintedDouble) return steps;
    if (bNeedToAddEmptyPageWithBackCoverPage(settings)) steps.add(InsertAction::EmptyPage);
    steps.add(InsertAction::MediaPair, SheetKind::BackCover);
    if (kind == kCoverBlank) {
        steps.add(InsertAction::EmptyPage);
        if (bIsTwoSided(settings.duplex)) steps.add(InsertAction::EmptyPage);
    } else {
        steps.add(InsertAction::CoverDuplex, kind);
        const int first = iBodyPageLimit(settings);
        for (int i = 0; i < iCoverPagesConsumed(kind); ++i) steps.add(InsertAction::CoverPage, first + i);
    }
    steps.add(InsertAction::MediaPair, SheetKind::Body);
    if (kind != kCoverBlank) steps.add(InsertAction::RestoreDuplex);
    return steps;
}

void vWriteInsertSequence(const InsertSequence& sequence, InsertedSheetWriter& writer) {
    for (const InsertStep& step : sequence) {
        switch (step.action) {
            case InsertAction::MediaPair:
                writer.mediaPair(static_cast<SheetKind>(step.value));
                break;
            case InsertAction::CoverDuplex:
                writer.coverDuplex(step.value);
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

}  // namespace vlfilter
