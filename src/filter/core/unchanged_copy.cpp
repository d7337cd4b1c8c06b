#include "filter/core/unchanged_copy.hpp"

#include <cstdio>
#include <memory>
#include <vector>

namespace vlfilter {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// A truncated copy would print as a finished job: every read and write is checked. The sheets
// are reported once the whole file was copied.
int vCopySpoolFileUnchanged(JobContext& ctx, OutputSink& out) {
    std::unique_ptr<FILE, FileCloser> file(ctx.spool.a.name.empty() ? nullptr
                                                                    : std::fopen(ctx.spool.a.name.c_str(), "rbe"));
    if (!file) {
        ctx.reportJobError("unable to read spool file.");
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        if (!out.write(buffer.data(), 1, n)) {
            ctx.reportJobError("unable to write print data.");
            return 1;
        }
    }
    if (std::ferror(file.get()) != 0) {
        ctx.reportJobError("unable to read spool file.");
        return 1;
    }
    // The copy prints the sheets the streaming pass counted on their way into the spool file.
    for (int sheet = 0; sheet < ctx.streaming.sheets; ++sheet) ctx.reportSheetPrinted();
    return 0;
}

}  // namespace vlfilter
