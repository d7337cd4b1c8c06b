// SPDX-License-Identifier: Apache-2.0
// The fixed buffer sizes of the filter, each defined once.
#pragma once

#include <cstddef>

namespace vlfilter {

// One input line as the job flow reads it, and the buffer in which inserted lines are formatted.
inline constexpr size_t kLineBufferSize = 4096;
// The PPD keyword of the feature block being replaced, with its terminating zero.
inline constexpr size_t kFeatureKeywordSize = 1025;
// One expanded PJL header line or feature replacement: at most 2047 bytes and a zero.
inline constexpr size_t kPjlLineBufferSize = 2048;

}  // namespace vlfilter
