// SPDX-License-Identifier: Apache-2.0
#include "printerapp/conversion_chain.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/cf/unique_fd.hpp"
#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

namespace {

namespace fs = std::filesystem;

// The MIME type of the PostScript the filter takes, as the model's PPD names it.
constexpr const char* kFinalContentType = "application/vnd.cups-postscript";

// How much of a PostScript document is read to find its first page comment: a prolog longer
// than this (fonts, images) is still read to its end, piece by piece, until the comment shows.
constexpr size_t kScanPiece = 256 * 1024;

// The environment of every program: a fixed path and locale, the PPD, the job's folder as TMPDIR,
// the document's type and the filter's, as cupsd sets them, and the settings an administrator
// gave the server for them.
std::vector<std::string> environment(const AppContext& app, const ChainJob& job, const char* contentType) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "LANG=C",
                                    "CHARSET=utf-8",
                                    "PPD=" + app.ppdPath,
                                    std::string("TMPDIR=") + JobFolder::kSeenByPrograms,
                                    std::string("CONTENT_TYPE=") + contentType,
                                    std::string("FINAL_CONTENT_TYPE=") + kFinalContentType,
                                    "PRINTER=" + job.printer};
    for (const char* name : {"VLQUILL_SYSTEM_ROOT", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// A CUPS filter's command: its path, then argv as cupsd gives it (name, job id, user, title,
// copies, options; the document on standard input), its messages in the job's folder.
ChildCommand filterCommand(const std::string& path, const ChainJob& job, std::vector<std::string> env,
                           const JobFolder& folder, bool interpreter) {
    const std::string name = fs::path(path).filename().string();
    return {path,
            {name, job.jobId, job.user, job.title, std::to_string(job.copies), job.options},
            std::move(env),
            folder.file((name + ".log").c_str()),
            interpreter};
}

// The last program: psToVLQuillPS, which alone gets the PIN, in its environment (readable by its
// own account only), never in a command line.
ChildCommand driverFilter(const AppContext& app, const JobFolder& folder, const ChainJob& job,
                          const char* contentType) {
    std::vector<std::string> env = environment(app, job, contentType);
    if (!job.securePin.empty()) env.push_back(std::string(kSecurePinVariable) + "=" + job.securePin);
    ChildCommand filter = filterCommand(app.filterPath, job, std::move(env), folder, false);
    filter.stderrPath = folder.file("filter.log");
    return filter;
}

// pdftopdf then pdftops, as cupsd runs them for a PDF and this PPD: pdftopdf fits the pages to
// the media, turns and lays them out (number-up, orientation, page ranges) and leaves the copies
// to the printer; pdftops makes PostScript with Ghostscript and pstops.
void addPdfPrograms(std::vector<ChildCommand>& chain, const AppContext& app, const JobFolder& folder,
                    const ChainJob& job, const std::string& filterDir, const char* contentType) {
    chain.push_back(filterCommand(filterDir + "/pdftopdf", job, environment(app, job, contentType), folder, true));
    chain.push_back(filterCommand(filterDir + "/pdftops", job, environment(app, job, contentType), folder, true));
}

}  // namespace

bool pstopsLaysOut(const std::string& path) {
    const cf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    std::string text;
    std::vector<char> piece(kScanPiece);
    for (bool first = true;; first = false) {
        const ssize_t got = ::read(fd.get(), piece.data(), piece.size());
        if (got <= 0) return false;
        // The end of the piece before, where a comment may have been cut, then this piece.
        text.erase(0, text.size() > 8 ? text.size() - 8 : 0);
        text.append(piece.data(), static_cast<size_t>(got));
        if (first && text.rfind("%!PS-Adobe-", 0) != 0) return false;
        if (text.find("\n%%Page:") != std::string::npos || text.find("\r%%Page:") != std::string::npos) return true;
    }
}

ConversionChain conversionChain(const AppContext& app, const JobFolder& folder, DocumentKind kind,
                                const std::string& path, const ChainJob& job) {
    // cups-filters' programs stand beside pstops (CUPS's server folder).
    const std::string filterDir = fs::path(app.pstopsPath).parent_path().string();
    // The document's type, which every program gets as cupsd gives it.
    const char* contentType = kind == DocumentKind::Pdf    ? "application/pdf"
                              : kind == DocumentKind::Png  ? "image/png"
                              : kind == DocumentKind::Jpeg ? "image/jpeg"
                                                           : "application/postscript";
    ConversionChain chain;
    std::vector<ChildCommand>& programs = chain.programs;
    switch (kind) {
        case DocumentKind::Pdf:
            addPdfPrograms(programs, app, folder, job, filterDir, contentType);
            chain.checkedPrograms = 1;
            break;
        case DocumentKind::PostScript:
            if (pstopsLaysOut(path)) {
                programs.push_back(
                    filterCommand(app.pstopsPath, job, environment(app, job, contentType), folder, false));
                break;
            }
            {
                // PostScript without DSC pages is made PDF (Ghostscript runs it whole), then
                // printed as a PDF: pstops would print it as one page and lay none of it out.
                const std::string memory = std::to_string(app.limits.memoryBytes / 2);
                programs.push_back(
                    {app.gsPath,
                     {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE", "-sDEVICE=pdfwrite",
                      "-dMaxBitmap=" + memory, "-sstdout=%stderr", "-sOutputFile=%stdout", "-f", "-"},
                     environment(app, job, contentType),
                     folder.file("gs.log"),
                     true});
                addPdfPrograms(programs, app, folder, job, filterDir, contentType);
                chain.checkedPrograms = 2;
            }
            break;
        case DocumentKind::Png:
        case DocumentKind::Jpeg:
            // As cupsd runs it for an image: imagetopdf turns the image to the page's way and
            // fits it there (it reads the whole image first), pdftops makes it PostScript; no
            // pdftopdf between them.
            programs.push_back(
                filterCommand(filterDir + "/imagetopdf", job, environment(app, job, contentType), folder, true));
            programs.push_back(
                filterCommand(filterDir + "/pdftops", job, environment(app, job, contentType), folder, true));
            chain.checkedPrograms = 1;
            break;
        case DocumentKind::PreparedPostScript:
            programs.push_back(filterCommand(app.pstopsPath, job, environment(app, job, contentType), folder, false));
            break;
    }
    programs.push_back(driverFilter(app, folder, job, contentType));
    return chain;
}

std::string programError(const JobFolder& folder, const ChildCommand& program) {
    const std::string name = fs::path(program.stderrPath).filename().string();
    std::string error;
    folder.readLines(name.c_str(), [&error](std::string_view line) {
        if (line.substr(0, 7) == "ERROR: ")
            error = line.substr(7);
        else if (line.find("Error: ") != std::string_view::npos ||
                 line.find("Unrecoverable error") != std::string_view::npos)
            error = line;
        return error.empty();
    });
    return error;
}

bool readsTheDocument(const ChildCommand& program) {
    const std::string name = fs::path(program.path).filename().string();
    return name == "gs" || name == "pdftopdf" || name == "pdftops" || name == "imagetopdf";
}

}  // namespace vlprinterapp
