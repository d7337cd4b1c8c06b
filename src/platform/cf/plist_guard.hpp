// SPDX-License-Identifier: Apache-2.0
// Checks that refuse property lists on which libplist would abort (its assertions are on in
// Debian's build) or exhaust the stack (it recurses once per nesting level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cf {

// Containers may nest at most this deep in a property list that is read.
inline constexpr int kMaxPlistDepth = 256;

// Whether libplist could abort or exhaust the stack on these bytes (XML or binary).
bool unsafeForLibplist(std::span<const uint8_t> bytes);

}  // namespace cf
