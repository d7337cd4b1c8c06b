// SPDX-License-Identifier: Apache-2.0
// The program's --help: PAPPL's subcommands and options, the server options this program adds
// to PAPPL's, and the device schemes its printers take. The manual page VLQuillPrinterApp(1)
// says the same at more length; the two change together.
#pragma once

namespace vlprinterapp {

// Writes the summary to standard output; PAPPL's usage callback (data unused).
void printUsage(void* data);

}  // namespace vlprinterapp
