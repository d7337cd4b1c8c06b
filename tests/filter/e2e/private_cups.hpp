// SPDX-License-Identifier: Apache-2.0
// A private cupsd for end-to-end tests: its own configuration, spool and logs in a temporary
// directory, a ServerBin whose filter/ holds the built filter, one printer "VL540" with the
// model's PPD printing to a file, and the model's customization file under a private system root.
// Started by the constructor and stopped (SIGTERM, then waited for) by the destructor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cups_scheduler.hpp"
#include "test_support.hpp"

namespace vltest {

class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Empty once the scheduler runs with the printer added; otherwise what went wrong.
    const std::string& failure() const { return failure_; }

    // What one job left on the printer's device.
    struct Printed {
        int state = 0;  // the job's final IPP state (9 completed), 0 when it never got one
        int jobId = 0;
        std::string data;
    };
    // Prints file with lp and each of options as one "-o" argument (as a user types them) and
    // "-n copies", waits for the job to end and reads the device file.
    Printed print(const std::string& file, const std::vector<std::string>& options, const std::string& title = "e2e",
                  int copies = 1);
    // Runs an ipptool test file (its text) against the printer with file as $filename; a test
    // that answers a job-id is waited for and its device file read.
    struct IppRun {
        ProcessResult tool;
        Printed printed;
    };
    IppRun ipptool(const std::string& test, const std::string& file = "");
    // Runs lpadmin on the printer with these arguments; its output and exit status.
    ProcessResult lpadmin(const std::vector<std::string>& args) const;
    // What lpstat prints with these arguments for the test's scheduler.
    std::string lpstat(const std::vector<std::string>& args) const;

    // The pages the page log counts for a job: its "total" entry, which CUPS writes at the job's
    // end from the filter's PAGE: lines; -1 when there is none.
    int loggedPages(int jobId) const;
    // The whole page log, for failure messages.
    std::string pageLog() const;

    // The scheduler's error log, for failure messages.
    std::string errorLog() const;
    // A path in the test's directory.
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    bool running() const;
    // Waits for the job to end and reads the device file.
    Printed finished(int jobId) const;

    TempDir dir_;
    std::string socket_;
    std::string device_;
    std::string failure_;
    std::optional<CupsScheduler> cupsd_;  // stopped before the directory goes
};

}  // namespace vltest
