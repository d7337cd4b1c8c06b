// SPDX-License-Identifier: Apache-2.0
// The buffer of the pipes the job comes through and its print data leave by.
#pragma once

namespace vlfilter {

// Asks for a larger buffer when fd is a pipe (the largest an unprivileged process may ask for by
// default): the programs on either side then hand over more at a time and wake each other far
// less often than with the 64 KiB a pipe starts with. A pipe that keeps its size works as well.
void vEnlargePipeBuffer(int fd);

}  // namespace vlfilter
