// SPDX-License-Identifier: Apache-2.0
// Text for PAPPL's log. PAPPL writes a backslash before every ASCII quote and backslash of a
// string it is given to log (its escape of quotes and control characters), so a message that
// quotes a value, such as media-source "tray-9", was logged as media-source \"tray-9\".
#pragma once

#include <string>
#include <string_view>

namespace vlprinterapp {

// The text with its ASCII double quotes made typographic ones, opening and closing in turn
// (U+201C, U+201D), which PAPPL's log writes as they are.
std::string typographicQuotes(std::string_view text);

}  // namespace vlprinterapp
