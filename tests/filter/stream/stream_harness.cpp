#include "stream_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/common_util.hpp"
#include "filter/core/filter_globals.hpp"
#include "filter/driver/job_flow.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter/options/job_options.hpp"

namespace vlstreamtest {

namespace {

void copyFixture(const std::string& fixture, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    vltest::writeFile(to, vltest::readFile(vltest::sourceDir() + "/tests/fixtures/stream/" + fixture));
}

}  // namespace

StreamHarness::StreamHarness(const HarnessSetup& setup) {
    ::setenv("VLQUILL_SYSTEM_ROOT", root_.path().c_str(), 1);
    if (setup.tables)
        copyFixture("FilterCustomize.plist", root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"));
    if (setup.olderSystem)
        copyFixture("SystemVersion-10.4.11.plist", root_.file("System/Library/CoreServices/SystemVersion.plist"));
    vResetFilterGlobals();
    vResetStreamingPassState();
    vResetSystemVersionCache();

    numOptions = cupsParseOptions(setup.optionString.c_str(), 0, &options);
    settings.tablesLoaded = ossFilterCreatePsPjlTables(ctrl1st, "540") == 0;
    settings.spool = bSpoolSetting(numOptions, options);
    settings.layoutNup = bIsOlderSystem() && bGetLayoutNup(numOptions, options);
    settings.rotate180 = bGetRotate180(numOptions, options);
    settings.booklet = iGetBooklet(numOptions, options);
    settings.borderType = iGetPMBorderLine(numOptions, options);
    settings.nupFaces = iGetNupFaces(numOptions, options);
    settings.poster = iGetPoster(numOptions, options);
}

StreamHarness::~StreamHarness() {
    if (settings.tablesLoaded) ossFilterFreePsPjlTables(ctrl1st);
    if (options != nullptr) cupsFreeOptions(numOptions, options);
    vResetFilterGlobals();
    vResetStreamingPassState();
    vResetSystemVersionCache();
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
}

std::string StreamHarness::run(const std::string& input) {
    char* data = nullptr;
    size_t size = 0;
    FILE* out = ::open_memstream(&data, &size);
    char arg0[] = "psToVLQuillPS";
    char* argv[] = {arg0, nullptr};
    if (!input.empty()) {
        FILE* in = ::fmemopen(const_cast<char*>(input.data()), input.size(), "r");
        vReadJob(in, argv, numOptions, options, settings, state, out);
        std::fclose(in);
    }
    std::fclose(out);
    std::string result(data, size);
    std::free(data);
    return result;
}

}  // namespace vlstreamtest
