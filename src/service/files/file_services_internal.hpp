// Internals of the file services, exposed for tests and fuzzing.
#pragma once

#include <cstddef>
#include <string_view>

namespace vlfiles {

// The cancel-file path of a cancel request: the text before ":CancelFileName:" (all of it when the
// marker is missing).
std::string_view cancelFilePathFromRequest(std::string_view requestText);

// How many cancel watchers are running now.
size_t activeCancelWatcherCount();

// How many cancel files running queries are bound to now.
size_t boundCancelFileCount();

}  // namespace vlfiles
