// SPDX-License-Identifier: Apache-2.0
// psToVLQuillPS: the CUPS filter. The job flow does the work; print data goes to stdout.
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/driver/job_flow.hpp"
#include "filter/io/job_end_signals.hpp"
#include "platform/paths/platform_paths.hpp"
#include "vlquill_version.hpp"

// Answers "--help" or "--version" given as the only argument on standard output; returns
// whether it did. CUPS always passes five or six arguments, so a job never gets here.
static bool bAnswerInformationRequest(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("psToVLQuillPS (vlquill) %s\n", kVlquillVersion);
        return true;
    }
    if (std::strcmp(argv[1], "--help") != 0) return false;
    std::fputs(
        "usage: psToVLQuillPS job-id user title copies options [file]\n"
        "       psToVLQuillPS --help | --version\n\n"
        "The CUPS filter of the VELLORA 540 driver. Reads a PostScript job (the file, else standard\n"
        "input) and writes the job for the printer to standard output: the PostScript inside a PJL\n"
        "job whose header carries the job-ticket settings of the options. CUPS runs it with the\n"
        "printer's PPD in $PPD and logs what it writes to standard error.\n\n"
        "Environment:\n"
        "  PPD                  the printer's PPD file\n"
        "  TMPDIR               where jobs that need a second pass are spooled (CUPS sets it)\n"
        "  VLQUILL_SYSTEM_ROOT  look for the files below in the macOS tree under this folder\n\n",
        stdout);
    std::printf("Files (%.*s layout):\n  customization file  %s\n  wake-up helper      %s\n\n",
                static_cast<int>(vlpaths::layoutName().size()), vlpaths::layoutName().data(),
                vlpaths::customizationFilePath("540").c_str(), vlpaths::wakeUpApplicationPath().c_str());
    std::fputs("Exit status: 0 done, 1 the job could not be printed.\n", stdout);
    return true;
}

int main(int argc, char** argv) {
    if (bAnswerInformationRequest(argc, argv)) return 0;
    vlfilter::vInstallJobEndHandlers();
    // The job's output sink gathers print data into large blocks itself; a stdio buffer on top
    // would only copy every block once more.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return vlfilter::iRunFilterJob(argc, argv, stdout);
}
