#include "filter/impose/pass_support.hpp"

#include <new>

#include "filter/core/unchanged_copy.hpp"
#include "filter/io/debug_message.hpp"

namespace vlfilter {

int iFinishPass(const SecondPassJob& job, IoStatus status) {
    if (status == IoStatus::ok) return 0;
    job.report.reportJobError(ioStatusMessage(status));
    return 1;
}

// The paper is checked after the index: a document without pages is copied as it came, whatever
// the paper.
int iRunReimpositionPass(const SecondPassJob& job, OutputSink& out, const PassDocumentWriter& write) {
    try {
        SpoolReader input = SpoolReader::open(job.spool.a);
        if (!input.isOpen()) {
            vDebugMessage("[Filter] - <FATAL> can't open input file \n");
            job.report.reportJobError("unable to open spool file.");
            return 1;
        }
        DocumentIndex index;
        const IoStatus indexed = vSearchPositions(input, index);
        if (indexed != IoStatus::ok) return iFinishPass(job, indexed);
        if (index.pageCount == 0) return vCopySpoolFileUnchanged(job, out);
        const SheetPaper paper = readSheetPaper(job.inputs);
        if (const char* problem = paperProblem(paper)) {
            vDebugMessage("[Filter] - <FATAL> %s\n", problem);
            job.report.reportJobError(problem);
            return 1;
        }
        return iFinishPass(job, write(input, index, paper));
    } catch (const std::bad_alloc&) {
        return iFinishPass(job, IoStatus::outOfMemory);
    }
}

}  // namespace vlfilter
