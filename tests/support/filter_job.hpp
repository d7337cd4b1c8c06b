// SPDX-License-Identifier: Apache-2.0
// Runs the built filter the way CUPS does, with the model's bundled PPD and customization file
// under a private system root and a private spool directory.
#pragma once

#include <string>

namespace vltest {

struct FilterJobResult {
    int exitStatus = -1;
    std::string printerData;  // what the filter wrote to standard output
    std::string log;          // what it wrote to standard error
};

// The model's bundled PPD in the source tree.
std::string modelPpd();

// Runs psToVLQuillPS on document (given as the file argument) with the CUPS option text
// (for example "FrontCoverPage=True FrontCoverOption=BlankPrinter") and the given PPD.
FilterJobResult runModelFilter(const std::string& document, const std::string& options,
                               const std::string& ppd = modelPpd());

// The same on a system that reports itself as systemVersion (for example "10.4.11") through its
// system version file.
FilterJobResult runModelFilterOnSystem(const std::string& document, const std::string& options,
                                       const std::string& systemVersion);

}  // namespace vltest
