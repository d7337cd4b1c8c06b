// SPDX-License-Identifier: Apache-2.0
#include "filter/impose/pass_support.hpp"

#include <new>

#include "filter/core/unchanged_copy.hpp"
#include "filter/io/debug_message.hpp"

namespace vlfilter {

// Runs a re-imposition pass as a chain of early exits: open the spool file, index it, check the
// paper, then hand all three to the pass's writer. A failure that has an IoStatus, from the index,
// the writer or a caught exception, goes through iFinishPass, which turns it into one job error
// and the result 1. The open and paper failures have no IoStatus and report their own text.
int iFinishPass(const SecondPassJob& pass, IoStatus status) {
    if (status == IoStatus::ok) return 0;
    pass.report.reportJobError(ioStatusMessage(status));
    return 1;
}

// The index made while spool file A was written serves where there is one. The paper is checked
// after the index: a document without pages is copied as it came, whatever
// the paper.
int runReimpositionPass(const SecondPassJob& pass, OutputSink& out, const PassDocumentWriter& write) {
    try {
        SpoolReader input = SpoolReader::open(pass.spool.a);
        if (!input.isOpen()) {
            vDebugMessage("[Filter] - <FATAL> can't open input file \n");
            pass.report.reportJobError("unable to open spool file.");
            return 1;
        }
        DocumentIndex ownIndex;
        if (pass.spoolIndex == nullptr) {
            const IoStatus indexed = searchPagePositions(input, ownIndex);
            if (indexed != IoStatus::ok) return iFinishPass(pass, indexed);
        }
        const DocumentIndex& index = pass.spoolIndex != nullptr ? *pass.spoolIndex : ownIndex;
        if (index.pageCount == 0) return copySpoolFileUnchanged(pass, out);
        const SheetPaper paper = readSheetPaper(pass.job);
        if (const char* problem = paperProblem(paper)) {
            vDebugMessage("[Filter] - <FATAL> %s\n", problem);
            pass.report.reportJobError(problem);
            return 1;
        }
        return iFinishPass(pass, write(input, index, paper));
    } catch (const std::bad_alloc&) {
        return iFinishPass(pass, IoStatus::outOfMemory);
    } catch (const PageOffsetsReadError&) {
        return iFinishPass(pass, IoStatus::readFailed);
    }
}

}  // namespace vlfilter
