// SPDX-License-Identifier: Apache-2.0
#include "filter_job.hpp"

#include <filesystem>

#include "test_support.hpp"

namespace vltest {

// Runs the built filter program on one document inside a temporary system root and returns its
// exit status, output and error text. Both public runners go through runFilter, which fills the
// root, points the program at it through the environment and starts it. One takes the caller's PPD
// and writes no system version; the other uses the model's PPD and the given version.
std::string modelPpd() {
    return sourceDir() + "/model/540/VELLORA-540.ppd";
}

namespace {

FilterJobResult runFilter(const std::string& document, const std::string& options, const std::string& ppd,
                          const std::string& systemVersion) {
    TempDir root;
    // An empty version leaves the file out, so the filter runs on a root without one.
    if (!systemVersion.empty()) {
        std::filesystem::create_directories(root.file("System/Library/CoreServices"));
        writeFile(root.file("System/Library/CoreServices/SystemVersion.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>ProductVersion</key><string>" +
                      systemVersion + "</string></dict></plist>\n");
    }
    const std::string plistDir = root.file("Library/Printers/VELLORA/540/Plist");
    std::filesystem::create_directories(plistDir);
    std::filesystem::copy_file(sourceDir() + "/model/540/FilterCustomize.plist", plistDir + "/FilterCustomize.plist");
    std::filesystem::create_directories(root.file("tmp"));
    writeFile(root.file("job.ps"), document);

    ProcessOptions run;
    run.env["PPD"] = ppd;
    run.env["VLQUILL_SYSTEM_ROOT"] = root.path();
    // Temporary files land inside the root and disappear with it.
    run.env["TMPDIR"] = root.file("tmp");
    // The arguments follow the CUPS filter order: job, user, title, copies, options, file.
    const ProcessResult r = runProcess(
        {binaryDir() + "/src/filter/driver/psToVLQuillPS", "1", "vltest", "vltest", "1", options, root.file("job.ps")},
        run);
    return {r.exitStatus, r.out, r.err};
}

}  // namespace

FilterJobResult runModelFilter(const std::string& document, const std::string& options, const std::string& ppd) {
    return runFilter(document, options, ppd, "");
}

FilterJobResult runModelFilterOnSystem(const std::string& document, const std::string& options,
                                       const std::string& systemVersion) {
    return runFilter(document, options, modelPpd(), systemVersion);
}

}  // namespace vltest
