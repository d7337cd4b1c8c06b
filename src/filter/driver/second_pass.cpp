// SPDX-License-Identifier: Apache-2.0
#include "filter/driver/second_pass.hpp"

#include <array>
#include <cstddef>

#include "filter/core/unchanged_copy.hpp"
#include "filter/impose/booklet_pass.hpp"
#include "filter/impose/nup_pass.hpp"
#include "filter/impose/poster_pass.hpp"

namespace vlfilter {

namespace {

using SecondPassFunction = int (*)(const SecondPassJob&, OutputSink&);

// Indexed by SecondPass. The N-up pass is the one that inserts covers and interleave sheets.
constexpr std::array<SecondPassFunction, 4> kSecondPasses = {copySpoolFileUnchanged, runBookletPass, runPosterPass,
                                                             runNupPass};

}  // namespace

SecondPass chooseSecondPass(const JobContext& ctx) {
    const JobOptions& options = ctx.options;
    // A document of an unnamed upstream filter is re-imposed as pstops output would be, posters
    // included; only banner pages are copied as they are.
    if (ctx.cupsBanner) return SecondPass::UnchangedCopy;
    if (options.booklet != BookletKind::None) return SecondPass::Booklet;
    if (options.poster != PosterKind::None) return SecondPass::Poster;
    return SecondPass::InsertPage;
}

int runSecondPass(SecondPass pass, JobContext& ctx, OutputSink& out) {
    const SecondPassJob job(ctx);
    return kSecondPasses[static_cast<size_t>(pass)](job, out);
}

}  // namespace vlfilter
