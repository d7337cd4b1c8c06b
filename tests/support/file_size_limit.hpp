// SPDX-License-Identifier: Apache-2.0
// A lowered file size limit for provoking write failures, shared by the filter's and the
// service's tests.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace vltest {

// Lowers the file size limit for its lifetime; writes beyond it fail with EFBIG instead of
// raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    struct rlimit old_ = {};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace vltest
