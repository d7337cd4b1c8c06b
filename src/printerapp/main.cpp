// SPDX-License-Identifier: Apache-2.0
// VLQuillPrinterApp: the VELLORA 540 as a driverless IPP Everywhere printer, on PAPPL.
#include "printerapp/app_system.hpp"

int main(int argc, char* argv[]) {
    return vlprinterapp::runPrinterApp(argc, argv);
}
