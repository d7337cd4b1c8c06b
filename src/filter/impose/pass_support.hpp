// Pieces the booklet and poster passes share: the first failure of a pass kept while it goes on
// writing, and the paper check that reports a pass that cannot run (the sheet end, the media
// pair and the failure report are sheet_writer.hpp's, shared with the N-up pass).
#pragma once

#include "filter/core/job_context.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/io/output_sink.hpp"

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

// The sheet size and margins of the job; reports the job failed (one ERROR: line) when there is no
// usable size or the margins leave no printable area. True when both are usable.
bool bReadUsablePaper(JobContext& ctx, int (&size)[2], int (&margins)[2]);

}  // namespace vlfilter
