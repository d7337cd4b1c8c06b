// SPDX-License-Identifier: Apache-2.0
// The block byte scan against a byte-by-byte search: short and long runs (the long ones go 32
// bytes at a time where the processor has AVX2), the first hit anywhere or none, and bytes of
// the set just beyond the run, which never count.
#include "filter/io/byte_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlfilter::findFirstOf;
using vlfilter::kByteScanSlack;

TEST(ByteScan, FindsTheFirstByteOfTheSetWithinTheRunOnly) {
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 256u, 257u, 300u, 511u, 1000u}) {
        for (size_t hit = 0; hit <= n; ++hit) {
            // Plain bytes, the hit (none when hit == n), a later hit, then set bytes past the run.
            std::string text(n, 'x');
            text += std::string(kByteScanSlack + 32, '%');
            if (hit < n) text[hit] = hit % 2 == 0 ? '%' : '\n';
            if (hit + 40 < n) text[hit + 40] = '\n';
            const size_t expected = hit < n ? hit : n;
            ASSERT_EQ((findFirstOf<'%', '\n'>(text.data(), n)), expected) << "n " << n << " hit " << hit;
            ASSERT_EQ((findFirstOf<'%', '@', '\x1b', '/', '\n'>(text.data(), n)), expected) << n << " " << hit;
        }
    }
}

}  // namespace
