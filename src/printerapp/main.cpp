// SPDX-License-Identifier: Apache-2.0
// VLQuillPrinterApp: the VELLORA 540 as a driverless IPP Everywhere printer, on PAPPL.
#include <cstdio>
#include <string>

#include "printerapp/app_system.hpp"
#include "printerapp/pappl_mends/pappl_mends.hpp"

int main(int argc, char* argv[]) {
    if (const std::string problem = vlprinterapp::papplMendsProblem(); !problem.empty()) {
        std::fprintf(stderr, "VLQuillPrinterApp: %s: not starting.\n", problem.c_str());
        return 1;
    }
    return vlprinterapp::runPrinterApp(argc, argv);
}
