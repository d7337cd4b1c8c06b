// Fuzzes the option readers with whatever option string CUPS parses out of the input.
#include <cups/cups.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "filter/options/job_options_internal.hpp"

using namespace vlfilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first zero byte
    cups_option_t* options = nullptr;
    const int n = cupsParseOptions(text.c_str(), 0, &options);
    const int orientation = iGetOrient(n, options);
    if (orientation < 1 || orientation > 4) std::abort();
    const int order = iGetNupOrder(n, options);
    if (order != 1 && order != 3 && order != 5 && order != 6) std::abort();
    if (iGetBooklet(n, options) > 4 || iGetPoster(n, options) > 4) std::abort();
    if (iGetDuplex(n, options) < 1 || iGetDuplex(n, options) > 3) std::abort();
    if (iGetFrontCoverPage(n, options) > 3 || iGetBackCoverPage(n, options) > 3) std::abort();
    if (iGetTransparencyInterleave(n, options) > 2) std::abort();
    const int border = iGetPMBorderLine(n, options);
    if (border < 0 || border > 4) std::abort();
    (void)iGetNupFaces(n, options);
    (void)iGetBeginPages(n, options);
    (void)bGetRotate180(n, options);
    (void)bGetLayoutNup(n, options);
    (void)bGetBorderLine(n, options);
    (void)bGetWakeOnLan(n, options);
    const bool spool = bSpoolSetting(n, options);
    const bool expected = iGetBooklet(n, options) != 0 || iGetPoster(n, options) != 0 ||
                          iGetFrontCoverPage(n, options) != 0 || iGetBackCoverPage(n, options) != 0 ||
                          iGetTransparencyInterleave(n, options) != 0;
    if (spool != expected) std::abort();
    cupsFreeOptions(n, options);
    return 0;
}
