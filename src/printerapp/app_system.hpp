// SPDX-License-Identifier: Apache-2.0
// The Printer Application's server: the PAPPL system made from the server options, and PAPPL's
// main loop with its subcommands.
#pragma once

namespace vlprinterapp {

// Runs PAPPL's main loop with the model's driver: the whole program.
int runPrinterApp(int argc, char* argv[]);

}  // namespace vlprinterapp
