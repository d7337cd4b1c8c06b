#include "filter/impose/pass_support.hpp"

#include <new>

#include "filter/core/unchanged_copy.hpp"
#include "filter/io/debug_message.hpp"

namespace vlfilter {

int iFinishPass(JobContext& ctx, IoStatus status) {
    if (status == IoStatus::ok) return 0;
    ctx.reportJobError(ioStatusMessage(status));
    return 1;
}

// The paper is checked after the index: a document without pages is copied as it came, whatever
// the paper.
int iRunReimpositionPass(JobContext& ctx, OutputSink& out, const PassDocumentWriter& write) {
    try {
        SpoolReader input = SpoolReader::open(ctx.spool.a);
        if (!input.isOpen()) {
            vDebugMessage("[Filter] - <FATAL> can't open input file \n");
            ctx.reportJobError("unable to open spool file.");
            return 1;
        }
        DocumentIndex index;
        const IoStatus indexed = vSearchPositions(input, index);
        if (indexed != IoStatus::ok) return iFinishPass(ctx, indexed);
        if (index.pageCount == 0) return vCopySpoolFileUnchanged(ctx, out);
        const SheetPaper paper = readSheetPaper(ctx);
        if (const char* problem = paperProblem(paper)) {
            vDebugMessage("[Filter] - <FATAL> %s\n", problem);
            ctx.reportJobError(problem);
            return 1;
        }
        return iFinishPass(ctx, write(input, index, paper));
    } catch (const std::bad_alloc&) {
        return iFinishPass(ctx, IoStatus::outOfMemory);
    }
}

}  // namespace vlfilter
