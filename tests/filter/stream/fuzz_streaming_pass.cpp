// Fuzz target: arbitrary bytes, cut into lines at line feeds, through the streaming pass with the
// fixture customization tables. The first byte chooses the option set and the system version.
#include <cups/cups.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/common_util.hpp"
#include "filter/core/filter_globals.hpp"
#include "filter/driver/job_flow.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/options/job_options.hpp"
#include "filter/stream/streaming_pass.hpp"

namespace {

const char* const kOptionSets[] = {
    "",
    "com.apple.print.JobInfo.PMJobName=Fuzz VLCollate=True Duplex=DuplexTumble MediaType=Thick",
    "com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=2 "
    "Rotate180=True orientation-requested=4",
    "com.apple.print.PrintSettings.PMLayoutRows..n.=1 com.apple.print.PrintSettings.PMLayoutColumns..n.=2 "
    "Rotate180=True Duplex=None",
};

struct Roots {
    std::string newer;
    std::string older;
};

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Two system roots, made once: the fixture tables, and the same with an old system version. The
// tables are loaded once and kept for every input.
const Roots& roots() {
    static const Roots made = [] {
        char tmpl[] = "/tmp/vlquill-fuzz-stream-XXXXXX";
        std::string base = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        const std::string fixtures = std::string(VLQUILL_SOURCE_DIR) + "/tests/fixtures/stream/";
        Roots r{base + "/newer", base + "/older"};
        for (const std::string& root : {r.newer, r.older})
            copyFile(fixtures + "FilterCustomize.plist",
                     root + "/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
        copyFile(fixtures + "SystemVersion-10.4.11.plist",
                 r.older + "/System/Library/CoreServices/SystemVersion.plist");
        ::setenv("VLQUILL_SYSTEM_ROOT", r.newer.c_str(), 1);
        ossFilterCreatePsPjlTables(ctrl1st, "540");
        return r;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Roots& r = roots();
    if (size == 0) return 0;
    const unsigned selector = data[0];
    ++data;
    --size;
    ::setenv("VLQUILL_SYSTEM_ROOT", (selector & 4) != 0 ? r.older.c_str() : r.newer.c_str(), 1);
    vResetSystemVersionCache();
    vResetStreamingPassState();
    gFilterType = 0;
    giCupsBanner = 0;
    gPageCount = 0;

    cups_option_t* options = nullptr;
    int numOptions = cupsParseOptions(kOptionSets[selector & 3], 0, &options);
    JobSettings settings;
    settings.tablesLoaded = (selector & 8) == 0;
    settings.rotate180 = bGetRotate180(numOptions, options);
    settings.borderType = iGetPMBorderLine(numOptions, options);
    settings.nupFaces = iGetNupFaces(numOptions, options);
    settings.booklet = (selector & 16) != 0 ? 2 : 0;
    settings.layoutNup = (selector & 32) != 0;

    char* outData = nullptr;
    size_t outSize = 0;
    FILE* out = ::open_memstream(&outData, &outSize);
    char arg0[] = "psToVLQuillPS";
    char* argv[] = {arg0, nullptr};
    StreamState state;
    if (size > 0) {
        FILE* in = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
        vReadJob(in, argv, numOptions, options, settings, state, out);
        std::fclose(in);
    }
    std::fclose(out);
    std::free(outData);
    cupsFreeOptions(numOptions, options);
    return 0;
}
