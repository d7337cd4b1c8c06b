// SPDX-License-Identifier: Apache-2.0
// Internals of the file services, exposed for tests and fuzzing.
#pragma once

#include <cstddef>

namespace vlfiles {

// How many cancel watchers are running now.
size_t activeCancelWatcherCount();

// How many cancel files running queries are bound to now.
size_t boundCancelFileCount();

}  // namespace vlfiles
