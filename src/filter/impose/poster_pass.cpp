#include "filter/impose/poster_pass.hpp"

#include "filter/core/unchanged_copy.hpp"

namespace vlfilter {

// Until the imposition is there, the job is written as it was spooled.
int runPosterPass(JobContext& ctx, OutputSink& out) {
    return vCopySpoolFileUnchanged(ctx, out);
}

}  // namespace vlfilter
