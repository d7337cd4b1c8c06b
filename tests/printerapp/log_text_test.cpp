// SPDX-License-Identifier: Apache-2.0
// Quotes for PAPPL's log: ASCII double quotes become typographic ones, opening and closing in
// turn, and nothing else changes.
#include "printerapp/log_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LogText, QuotesBecomeTypographicOnesInTurn) {
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"media-source \"tray-9\" is not a tray", "media-source \u201ctray-9\u201d is not a tray"},
        {"\"a\" and \"b\"", "\u201ca\u201d and \u201cb\u201d"},
        {"one \" alone", "one \u201c alone"},
        {"no quotes, a back\\slash and 'single' ones", "no quotes, a back\\slash and 'single' ones"},
    };
    for (const auto& c : cases) EXPECT_EQ(vlprinterapp::typographicQuotes(c.text), c.logged) << c.text;
}

}  // namespace
