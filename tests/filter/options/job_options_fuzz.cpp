// SPDX-License-Identifier: Apache-2.0
// Fuzzes the option readers with whatever option string CUPS parses out of the input, and the
// resolution of those options against the model's PPD marked with them, as the filter marks it.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/options/job_options_internal.hpp"
#include "filter/options/option_sources.hpp"

using namespace vlfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first zero byte
    cups_option_t* options = nullptr;
    const int n = cupsParseOptions(text.c_str(), 0, &options);
    (void)readOrientation(n, options);
    (void)readPageOrder(n, options);
    (void)readDuplex(n, options);
    const int frame = static_cast<int>(readFrame(n, options));
    if (frame < 0 || frame > 4) std::abort();
    (void)iGetNupFaces(n, options);
    (void)iGetBeginPages(n, options);
    (void)bGetRotate180(n, options);
    (void)bGetLayoutNup(n, options);
    (void)bGetBorderLine(n, options);
    (void)bGetWakeOnLan(n, options);
    // The record spools exactly the jobs that ask for a second pass.
    const JobOptions record = readJobOptions(n, options);
    const bool expected = readBooklet(n, options) != BookletKind::None || readPoster(n, options) != PosterKind::None ||
                          readFrontCover(n, options) != CoverKind::None ||
                          readBackCover(n, options) != CoverKind::None ||
                          readInterleave(n, options) != InterleaveKind::None;
    if (record.spool != expected) std::abort();
    if (record.nupFaces < 1) std::abort();

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    static ppd_file_t* const ppd = ppdOpenFile(VLQUILL_SOURCE_DIR "/model/540/VELLORA-540.ppd");
    if (ppd == nullptr) std::abort();
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, n, options);
#pragma GCC diagnostic pop
    const char* copies = cupsGetOption("copies", n, options);
    const std::vector<OptionValue> values = resolvedOptionValues(n, options, ppd, copies);
    cups_option_t* resolved = nullptr;
    int count = 0;
    for (int i = 0; i < n; ++i) count = cupsAddOption(options[i].name, options[i].value, count, &resolved);
    for (const OptionValue& value : values)
        count = cupsAddOption(value.name.c_str(), value.value.c_str(), count, &resolved);
    // Every resolved copy count that the job did not give itself is one the printer can make.
    const char* copyKey = "com.apple.print.PrintSettings.PMCopies..n.";
    const char* given = cupsGetOption(copyKey, n, options);
    const char* resolvedCopies = cupsGetOption(copyKey, count, resolved);
    if (resolvedCopies == nullptr) std::abort();
    if (given == nullptr || iCopiesArgument(copies) > 1) {
        const int c = std::atoi(resolvedCopies);
        if (c < 1 || c > 9999) std::abort();
    }
    // A job-password always asks for secure print.
    if (cupsGetOption("job-password", n, options) != nullptr &&
        std::strcmp(cupsGetOption("OutputMethod", count, resolved), "SecurePrint") != 0)
        std::abort();
    cupsFreeOptions(count, resolved);
    cupsFreeOptions(n, options);
    return 0;
}
