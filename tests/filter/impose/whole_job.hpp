// SPDX-License-Identifier: Apache-2.0
// A whole spooled job run in-process for the fuzz targets of the passes, as the filter runs it
// from its input on: the document read through the streaming pass into spool file A, rewritten by
// the second pass that the job's settings choose, then the PJL end lines. The model's PPD and
// customization file stand in a private system root made once per process, spool file A in a
// private spool directory.
#pragma once

#include <cups/ppd.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "filter/core/job_context.hpp"
#include "filter/driver/job_flow.hpp"
#include "filter/io/output_sink.hpp"

namespace vltest {

struct WholeJob {
    int result = -1;  // iWriteJobData's: 0 when the job was written
    std::string printData;
};

namespace detail {

// The system root and spool directory, made once, with the tables loaded once and lent to every
// job.
struct WholeJobRoot {
    std::string root;
    vlfilter::OssFilterTables tables;
    bool loaded = false;
};

inline WholeJobRoot& wholeJobRoot() {
    static WholeJobRoot made = [] {
        char tmpl[] = "/tmp/vlquill-whole-job-XXXXXX";
        WholeJobRoot r;
        r.root = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        const std::filesystem::path plist = r.root + "/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist";
        std::filesystem::create_directories(plist.parent_path());
        std::filesystem::create_directories(r.root + "/spool");
        std::filesystem::copy_file(VLQUILL_SOURCE_DIR "/model/540/FilterCustomize.plist", plist,
                                   std::filesystem::copy_options::overwrite_existing);
        ::setenv("VLQUILL_SYSTEM_ROOT", r.root.c_str(), 1);
        ::setenv("TMPDIR", (r.root + "/spool").c_str(), 1);
        r.loaded = vlfilter::ossFilterCreatePsPjlTables(r.tables, "540") == 0;
        return r;
    }();
    return made;
}

inline char gWholeJobArg0[] = "psToVLQuillPS";
inline char* gWholeJobArgv[] = {gWholeJobArg0, nullptr};

}  // namespace detail

// Runs the job of document with the settings ctx holds (spooled whatever they say), on the
// model's PPD marked with ctx's options.
inline WholeJob wholeJobInMemory(vlfilter::JobContext& ctx, const std::string& document) {
    detail::WholeJobRoot& r = detail::wholeJobRoot();
    WholeJob job;
    if (document.empty() || !r.loaded) return job;
    ctx.argv = detail::gWholeJobArgv;
    ctx.messages = nullptr;
    ctx.options.spool = true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ctx.ppd.reset(ppdOpenFile(VLQUILL_SOURCE_DIR "/model/540/VELLORA-540.ppd"));
    if (ctx.ppd) {
        ppdMarkDefaults(ctx.ppd.get());
        cupsMarkOptions(ctx.ppd.get(), ctx.options.numOptions, ctx.options.options);
    }
#pragma GCC diagnostic pop
    std::swap(ctx.tables, r.tables);
    ctx.tablesLoaded = true;
    FILE* in = ::fmemopen(const_cast<char*>(document.data()), document.size(), "r");
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    if (in != nullptr) {
        job.result = vlfilter::iWriteJobData(in, ctx, out);
        std::fclose(in);
    }
    job.printData = out.contents();
    // The tables go back for the next job; the context must not free them.
    std::swap(ctx.tables, r.tables);
    ctx.tablesLoaded = false;
    return job;
}

}  // namespace vltest
