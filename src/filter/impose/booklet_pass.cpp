#include "filter/impose/booklet_pass.hpp"

#include "filter/core/unchanged_copy.hpp"

namespace vlfilter {

// Until the imposition is there, the job is written as it was spooled.
int runBookletPass(JobContext& ctx, OutputSink& out) {
    return vCopySpoolFileUnchanged(ctx, out);
}

}  // namespace vlfilter
