// SPDX-License-Identifier: Apache-2.0
// Finding the first byte of a small set in a run of bytes, sixteen bytes at a time where the
// processor allows it: the line reader looks for line ends this way, the streaming pass for the
// bytes its markers begin with.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VLFILTER_BYTE_SCAN_AVX2 1
#endif

namespace vlfilter {

// The number of bytes findFirstOf may read beyond the n it is given.
inline constexpr size_t kByteScanSlack = 15;

#if defined(VLFILTER_BYTE_SCAN_AVX2)
namespace detail {

// Whether the processor has AVX2, asked once.
inline const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// The offset of the first byte of Set in the whole blocks of 32 bytes at p within n, or n when
// none holds one; *scanned receives the length of those blocks.
template <char... Set>
__attribute__((target("avx2"))) size_t findFirstOfInBlocks(const char* p, size_t n, size_t* scanned) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i hit = _mm256_setzero_si256();
        ((hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(block, _mm256_set1_epi8(Set)))), ...);
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    *scanned = i;
    return n;
}

}  // namespace detail
#endif

// The offset of the first of the n bytes at p that is one of Set, or n. Reads whole blocks of 16
// bytes: p must stay readable for n + kByteScanSlack bytes (what is read beyond n does not count).
// Long runs go 32 bytes at a time where the processor allows it.
template <char... Set>
size_t findFirstOf(const char* p, size_t n) {
    size_t start = 0;
#if defined(VLFILTER_BYTE_SCAN_AVX2)
    if (n >= 256 && detail::kHasAvx2) {
        const size_t at = detail::findFirstOfInBlocks<Set...>(p, n, &start);
        if (at < n) return at;
    }
#endif
#if defined(__SSE2__)
    for (size_t i = start; i < n; i += 16) {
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
    for (size_t i = start; i < n; ++i) {
        if (((p[i] == Set) || ...)) return i;
    }
    return n;
#endif
}

}  // namespace vlfilter
