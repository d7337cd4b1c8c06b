// SPDX-License-Identifier: Apache-2.0
// Finding the first byte of a small set in a run of bytes, sixteen bytes at a time where the
// processor allows it: the line reader looks for line ends this way, the streaming pass for the
// bytes its markers begin with.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlfilter {

// The number of bytes findFirstOf may read beyond the n it is given.
inline constexpr size_t kByteScanSlack = 15;

// The offset of the first of the n bytes at p that is one of Set, or n. Reads whole blocks of 16
// bytes: p must stay readable for n + kByteScanSlack bytes (what is read beyond n does not count).
template <char... Set>
size_t findFirstOf(const char* p, size_t n) {
#if defined(__SSE2__)
    for (size_t i = 0; i < n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(Set)))), ...);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            return at < n ? at : n;
        }
    }
    return n;
#else
    for (size_t i = 0; i < n; ++i) {
        if (((p[i] == Set) || ...)) return i;
    }
    return n;
#endif
}

}  // namespace vlfilter
