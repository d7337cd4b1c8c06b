// SPDX-License-Identifier: Apache-2.0
#include "filter/io/pipe_buffer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace vlfilter {

namespace {

constexpr int kPipeBufferSize = 1024 * 1024;

}  // namespace

void vEnlargePipeBuffer(int fd) {
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBufferSize) ::fcntl(fd, F_SETPIPE_SZ, kPipeBufferSize);
}

}  // namespace vlfilter
