// SPDX-License-Identifier: Apache-2.0
#include "stream_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/common_util.hpp"
#include "filter/driver/job_flow.hpp"
#include "filter/io/output_sink.hpp"

namespace vlstreamtest {

namespace {

void copyFixture(const std::string& fixture, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    vltest::writeFile(to, vltest::readFile(vltest::sourceDir() + "/tests/fixtures/stream/" + fixture));
}

char gArg0[] = "psToVLQuillPS";
char* gArgv[] = {gArg0, nullptr};

}  // namespace

// The variable and the fixture files must be in place before the version cache is dropped and the
// tables are loaded, since the loader looks under this root. A loader result of 0 means the tables
// are there.
StreamHarness::StreamHarness(const HarnessSetup& setup) {
    ::setenv("VLQUILL_SYSTEM_ROOT", root_.path().c_str(), 1);
    if (setup.tables)
        copyFixture("FilterCustomize.plist", root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"));
    if (setup.olderSystem)
        copyFixture("SystemVersion-10.4.11.plist", root_.file("System/Library/CoreServices/SystemVersion.plist"));
    vResetSystemVersionCache();
    ctx.argv = gArgv;
    ctx.setOptions(setup.optionString.c_str());
    ctx.tablesLoaded = vlfilter::ossFilterCreatePsPjlTables(ctx.tables, "540") == 0;
}

StreamHarness::~StreamHarness() {
    vResetSystemVersionCache();
    ::unsetenv("VLQUILL_SYSTEM_ROOT");
}

// Neither ctx nor streaming is reset here, so a second call goes on in the state the first one
// left. The result holds the output of this call alone.
std::string StreamHarness::run(const std::string& input) {
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    // fmemopen may refuse a size of zero, so an empty input skips the pass and gives an empty
    // string.
    if (!input.empty()) {
        FILE* in = ::fmemopen(const_cast<char*>(input.data()), input.size(), "r");
        vlfilter::readJob(in, ctx, streaming, out);
        std::fclose(in);
    }
    return out.contents();
}

}  // namespace vlstreamtest
