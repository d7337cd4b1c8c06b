#include "filter/impose/pass_support.hpp"

#include "filter/impose/paper_geometry.hpp"
#include "filter/io/debug_message.hpp"

namespace vlfilter {

// Printable area is checked in double precision, as whole points minus both margins.
bool bReadUsablePaper(JobContext& ctx, int (&size)[2], int (&margins)[2]) {
    size[0] = size[1] = 0;
    vGetPaperSize(ctx.ppd.get(), ctx.options, size);
    vGetPaperMargin(ctx.ppd.get(), ctx.options, margins);
    if (size[0] <= 0 || size[1] <= 0) {
        vDebugMessage("[Filter] - <FATAL> page width and height must be set\n");
        ctx.reportJobError("page width and height must be set.");
        return false;
    }
    if (static_cast<double>(size[0]) - 2.0 * margins[0] <= 0.0 ||
        static_cast<double>(size[1]) - 2.0 * margins[1] <= 0.0) {
        vDebugMessage("[Filter] - <FATAL> paper margins are too large\n");
        ctx.reportJobError("paper margins are too large.");
        return false;
    }
    return true;
}

}  // namespace vlfilter
