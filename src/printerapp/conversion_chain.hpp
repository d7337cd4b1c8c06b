// SPDX-License-Identifier: Apache-2.0
// The programs that make a job's document the printer's PostScript, chosen and called as the
// CUPS scheduler runs them for a queue with the model's PPD: PDF through cups-filters' pdftopdf
// and pdftops, DSC PostScript through pstops, PNG and JPEG through imagetopdf and pdftops, each program
// with the job's id, user, title, copy count and one option string, then psToVLQuillPS.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "printerapp/app_context.hpp"
#include "printerapp/child_pipeline.hpp"
#include "printerapp/job_folder.hpp"

namespace vlprinterapp {

// What the document of a job is, as far as the chain cares.
enum class DocumentKind {
    Pdf,
    PostScript,          // from a client: passed through when pstops can lay it out, else normalised
    Png,                 // made PDF by imagetopdf
    Jpeg,                // made PDF by imagetopdf
    PreparedPostScript,  // made here (the raster pages): DSC, pstops takes it
};

// The job's arguments every program of the chain gets (argv[1] to argv[5] of a CUPS filter).
struct ChainJob {
    std::string jobId;
    std::string user;
    std::string title;
    int copies = 1;
    std::string options;    // one CUPS option string
    std::string securePin;  // for the filter alone, through its environment; empty for none
    std::string printer;
};

// The programs for one document, in order; the first reads the document on its standard input.
// checkedPrograms of them, from the first, read the whole document before they write (the
// interpreters that can refuse it): the print data waits for them (held_output.hpp).
struct ConversionChain {
    std::vector<ChildCommand> programs;
    size_t checkedPrograms = 0;
};

// The chain for a document of this kind at path (read here only to tell PostScript that pstops
// can lay out from PostScript that needs normalising).
ConversionChain conversionChain(const AppContext& app, const JobFolder& folder, DocumentKind kind,
                                const std::string& path, const ChainJob& job);

// Whether PostScript is laid out right by pstops as it stands: it begins with a DSC header
// ("%!PS-Adobe-") and marks its pages ("%%Page:" at the start of a line). Other PostScript is
// made PDF by Ghostscript first and printed as a PDF is.
bool pstopsLaysOut(const std::string& path);

// What a failed program of a chain says went wrong, for the job's state message: the first
// "ERROR:" line of its messages (Ghostscript's "Error:" line), empty when there is none.
std::string programError(const JobFolder& folder, const ChildCommand& program);

// Whether the program is one that reads the client's document (so its failure means the
// document could not be read), rather than one that writes the printer's data.
bool readsTheDocument(const ChildCommand& program);

}  // namespace vlprinterapp
