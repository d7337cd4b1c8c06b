// SPDX-License-Identifier: Apache-2.0
// Fuzz target: arbitrary bytes, cut into lines at line feeds, through the streaming pass with the
// fixture customization tables, read in large pieces and in pieces of one byte, which must give
// the same job. The first byte chooses the option set (bits 0-1), the system
// version (bit 2), the tables (bit 3), booklet (bit 4), the dialog's N-up switch (bit 5), spooling
// (bit 6) and rotation with a face count of its own (bit 7), so that inputs naming cgpdftops or
// pictwpstops in their "%%Creator:" line reach both direct paths in all their branches. An input
// without PJL of its own (no escape byte) gives, with the tables, one PJL job of the filter's: a
// streamed job ended once at the very end of its output, a spooled one not ended in spool file A.
// Option set 1 is a secure-print job with a copy count, under the model's own tables: read as a
// printer reads it, every page of its output stands in a PJL job that the header holds, with its
// own PJL too. With tables, no universal exit is left inside a line, and every copy count that
// the output's PJL sets is the one the pages are reported with.
#include <cups/cups.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "common/common_util.hpp"
#include "filter/core/job_context.hpp"
#include "filter/driver/job_flow.hpp"
#include "filter/io/output_sink.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/options/job_options.hpp"
#include "own_pjl_job.hpp"

namespace {

using namespace vlfilter;

const char* const kOptionSets[] = {
    "",
    "com.apple.print.JobInfo.PMJobName=Fuzz VLCollate=True Duplex=DuplexTumble MediaType=Thick "
    "OutputMethod=SecurePrint VLSecurePIN=4711 com.apple.print.PrintSettings.PMCopies..n.=3",
    "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=2 "
    "Rotate180=True orientation-requested=4",
    "com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2 "
    "Rotate180=True Duplex=None",
};

struct Roots {
    std::string newer;
    std::string older;
    OssFilterTables tables;       // loaded once and lent to every job
    OssFilterTables modelTables;  // the model's own, which hold jobs at the printer
};

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Two system roots, made once: the fixture tables, and the same with an old system version. The
// tables are loaded once and kept for every input.
Roots& roots() {
    static Roots made = [] {
        char tmpl[] = "/tmp/vlquill-fuzz-stream-XXXXXX";
        std::string base = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        const std::string fixtures = std::string(VLQUILL_SOURCE_DIR) + "/tests/fixtures/stream/";
        Roots r{base + "/newer", base + "/older", {}, {}};
        for (const std::string& root : {r.newer, r.older})
            copyFile(fixtures + "FilterCustomize.plist",
                     root + "/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
        copyFile(fixtures + "SystemVersion-10.4.11.plist",
                 r.older + "/System/Library/CoreServices/SystemVersion.plist");
        const std::string model = base + "/model";
        copyFile(std::string(VLQUILL_SOURCE_DIR) + "/model/540/FilterCustomize.plist",
                 model + "/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
        ::setenv("VLQUILL_SYSTEM_ROOT", model.c_str(), 1);
        ossFilterCreatePsPjlTables(r.modelTables, "540");
        ::setenv("VLQUILL_SYSTEM_ROOT", r.newer.c_str(), 1);
        ossFilterCreatePsPjlTables(r.tables, "540");
        return r;
    }();
    return made;
}

char gArg0[] = "psToVLQuillPS";
char* gArgv[] = {gArg0, nullptr};

// The output as a printer reads it: no page outside a held job (where the header holds), no
// universal exit inside a line, and every PJL copy count the one the pages are reported with.
// (PJL lines may stand inside PostScript here: as data of a binary section.)
void checkAsPrinted(std::string_view output, bool held, int printerCopies) {
    const vltest::PrinterReading reading = vltest::readAsPrinter(output);
    if (held && reading.openPages != 0) std::abort();
    if (reading.innerExits != 0) std::abort();
    for (const std::string& copies : reading.copyCounts)
        if (copies != std::to_string(printerCopies)) std::abort();
}

// What a job of the pass wrote and counted.
struct Outcome {
    std::string output;
    int sheets = 0;
    int pageCount = 0;
    StreamState state;
};

// Runs the input through the job flow's reader with the settings the selector chooses, taking
// the input chunkSize bytes at a time.
Outcome runJob(unsigned selector, const uint8_t* data, size_t size, size_t chunkSize) {
    Roots& r = roots();
    JobContext ctx;
    ctx.setOptions(kOptionSets[selector & 3]);
    ctx.argv = gArgv;
    ctx.tablesLoaded = (selector & 8) == 0;
    const bool held = (selector & 3) == 1;
    OssFilterTables& tables = held ? r.modelTables : r.tables;
    if (ctx.tablesLoaded) std::swap(ctx.tables, tables);
    ctx.options.booklet = (selector & 16) != 0 ? BookletKind::BookletL : BookletKind::None;
    ctx.options.layoutNup = (selector & 32) != 0;
    ctx.options.spool = (selector & 64) != 0;
    if ((selector & 128) != 0) {
        // Face counts with tables, one (the record's floor) and many.
        constexpr int kFaces[] = {4, 6, 1, 16};
        ctx.options.rotate180 = true;
        ctx.options.nupFaces = kFaces[selector & 3];
    }

    OutputSink out = OutputSink::toMemory();
    StreamingPassState streaming;
    if (size > 0) {
        FILE* in = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
        readJob(in, ctx, streaming, out, chunkSize);
        std::fclose(in);
        if (!ctx.options.spool) vWritePjlEndLines(ctx, streaming, out);
        if (ctx.tablesLoaded && std::memchr(data, '\x1b', size) == nullptr && streaming.refusal.empty() &&
            !vltest::isOneOwnPjlJob(out.contents(), ctx.options.olderSystem, !ctx.options.spool))
            std::abort();
        if (ctx.tablesLoaded) checkAsPrinted(out.contents(), held, ctx.printerCopies);
    }
    // The tables go back for the next input; the context must not free them.
    if (ctx.tablesLoaded) std::swap(ctx.tables, tables);
    ctx.tablesLoaded = false;
    return {out.contents(), ctx.sheets, ctx.pageCount, streaming.state};
}

}  // namespace

// The job as read in large pieces, where runs of lines go out whole, is the job as read in pieces
// of one byte, where every line goes through the pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Roots& r = roots();
    if (size == 0) return 0;
    const unsigned selector = data[0];
    ++data;
    --size;
    ::setenv("VLQUILL_SYSTEM_ROOT", (selector & 4) != 0 ? r.older.c_str() : r.newer.c_str(), 1);
    vResetSystemVersionCache();

    const Outcome whole = runJob(selector, data, size, LineReader::kDefaultChunkSize);
    const Outcome bytewise = runJob(selector, data, size, 1);
    if (whole.output != bytewise.output || whole.sheets != bytewise.sheets || whole.pageCount != bytewise.pageCount ||
        std::memcmp(&whole.state, &bytewise.state, sizeof whole.state) != 0)
        std::abort();
    return 0;
}
