// Pieces the booklet and poster passes share: the first failure of a pass kept while it goes on
// writing, the fragment that ends a sheet, the media pair of an inserted sheet, and the reports
// of a pass that cannot run.
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/sheets/sheet_kind.hpp"

namespace vlfilter {

// The first failed status of a pass; later ones are dropped so that the job reports the cause.
class PassStatus {
public:
    // Keeps status when it is the first failure; returns true while nothing failed.
    bool keep(IoStatus status) {
        if (status_ == IoStatus::ok) status_ = status;
        return status_ == IoStatus::ok;
    }
    // Keeps a write failure when written is false.
    bool wrote(bool written) { return keep(written ? IoStatus::ok : IoStatus::writeFailed); }
    bool ok() const { return status_ == IoStatus::ok; }
    IoStatus status() const { return status_; }

private:
    IoStatus status_ = IoStatus::ok;
};

// Ends a sheet: the sheet-end hook ESPwl drawn in the sheet's own frame (translated by x, y and
// turned by angle), then ESPshowpage.
bool bWriteSheetEnd(OutputSink& out, float x, float y, int angle);

// The tray then the media-type command of sheet kind sheetKind.
bool bWriteMediaPair(const JobContext& ctx, SheetKind sheetKind, OutputSink& out);

// The sheet size and margins of the job; reports the job failed (one ERROR: line) when there is no
// usable size or the margins leave no printable area. True when both are usable.
bool bReadUsablePaper(JobContext& ctx, int (&size)[2], int (&margins)[2]);

// Reports a failed pass status through the context; returns the pass's result (1).
int iReportPassFailure(JobContext& ctx, IoStatus status);

}  // namespace vlfilter
