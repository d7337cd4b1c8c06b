// SPDX-License-Identifier: Apache-2.0
// A cupsd process for tests that run a private scheduler.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vltest {

// A cupsd started in the foreground with these configuration files, stopped (SIGTERM, then
// waited for) on destruction.
class CupsScheduler {
public:
    CupsScheduler(const std::string& conf, const std::string& filesConf) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", filesConf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~CupsScheduler() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    CupsScheduler(const CupsScheduler&) = delete;
    CupsScheduler& operator=(const CupsScheduler&) = delete;

    // False when the process could not be forked.
    bool started() const { return pid_ > 0; }
    // True while the process has not exited.
    bool running() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace vltest
