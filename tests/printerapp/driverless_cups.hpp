// SPDX-License-Identifier: Apache-2.0
// A private cupsd for tests that add the Printer Application as a driverless queue and print to
// it with lp.
#pragma once

#include <cups/cups.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cups_scheduler.hpp"
#include "test_support.hpp"

namespace vltest {

// A cupsd of the test's own: its configuration, spool and logs in a temporary folder, listening
// on a domain socket only.
class DriverlessCups {
public:
    DriverlessCups() {
        ::chmod(dir_.path().c_str(), 0755);
        for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
            std::filesystem::create_directories(dir_.file(sub));
            ::chmod(dir_.file(sub).c_str(), 0755);
        }
        ::chmod(dir_.file("tmp").c_str(), 01777);
        socket_ = dir_.file("cups.sock");
        vltest::writeFile(dir_.file("etc/cupsd.conf"),
                          "Listen " + socket_ +
                              "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\nLogLevel debug\n"
                              "DefaultAuthType None\nMaxLogSize 0\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        vltest::writeFile(dir_.file("etc/cups-files.conf"),
                          "ServerRoot " + dir_.file("etc") + "\nRequestRoot " + dir_.file("spool") + "\nTempDir " +
                              dir_.file("tmp") + "\nCacheDir " + dir_.file("cache") + "\nStateDir " +
                              dir_.file("state") + "\nErrorLog " + dir_.file("log/error_log") + "\nAccessLog " +
                              dir_.file("log/access_log") + "\nPageLog " + dir_.file("log/page_log") +
                              "\nUser lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n");
        cupsd_.emplace(dir_.file("etc/cupsd.conf"), dir_.file("etc/cups-files.conf"));
        up_ = vltest::waitFor(
            [&] {
                if (!cupsd_->running()) return true;
                http_t* http =
                    httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
                if (http == nullptr) return false;
                httpClose(http);
                return true;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(50));
        up_ = up_ && cupsd_->running();
    }
    bool up() const { return up_; }
    const std::string& socket() const { return socket_; }
    std::string errorLog() const { return "cupsd error_log:\n" + vltest::readFile(dir_.file("log/error_log")); }

    // What lpoptions -l lists for a queue: the options of its PPD. lpoptions reads the PPD of a
    // queue on a local server from the server's ServerRoot, so it is told this one's.
    vltest::ProcessResult listOptions(const std::string& queue) const {
        vltest::ProcessOptions env;
        env.env["CUPS_SERVER"] = socket_;
        env.env["CUPS_SERVERROOT"] = dir_.file("etc");
        return vltest::runProcess({"/usr/bin/lpoptions", "-p", queue, "-l"}, env);
    }

    // Prints with lp and waits for the job to end; returns its final state (0: never known).
    int print(const std::string& queue, const std::string& file, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"/usr/bin/lp", "-h", socket_, "-d", queue};
        for (const std::string& option : options) {
            args.push_back("-o");
            args.push_back(option);
        }
        args.push_back(file);
        const vltest::ProcessResult lp = vltest::runProcess(args);
        const std::string marker = "request id is " + queue + "-";
        const size_t at = lp.out.find(marker);
        if (lp.exitStatus != 0 || at == std::string::npos) return 0;
        const int jobId = std::atoi(lp.out.c_str() + at + marker.size());
        int state = 0;
        vltest::waitFor(
            [&] {
                http_t* http =
                    httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
                if (http == nullptr) return false;
                cups_job_t* jobs = nullptr;
                const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
                for (int i = 0; i < count; ++i)
                    if (jobs[i].id == jobId) state = jobs[i].state;
                cupsFreeJobs(count, jobs);
                httpClose(http);
                return state >= IPP_JSTATE_STOPPED;
            },
            std::chrono::seconds(120), std::chrono::milliseconds(100));
        return state;
    }

private:
    vltest::TempDir dir_;
    std::string socket_;
    std::optional<CupsScheduler> cupsd_;
    bool up_ = false;
};

}  // namespace vltest
