// SPDX-License-Identifier: Apache-2.0
// The bound on glibc's malloc arenas that keeps the server small after a burst of work.
#pragma once

namespace vlprinterapp {

// Bounds glibc's malloc to two arenas: the main one and one that every other thread shares. By
// default each thread that meets a busy arena gets a new one, up to eight per core; a burst of
// connections and jobs leaves a score of arenas, and each keeps its heap's header, its scraps and
// a few pages resident after malloc_trim, which is most of what the server kept after a burst.
// The server's threads mostly wait on sockets and child processes (the conversions run in
// programs of their own, one job of a printer at a time), so they seldom meet on an arena lock:
// with two the time for 20 jobs at once is that of the default. Must run before any thread.
void boundMallocArenas();

}  // namespace vlprinterapp
