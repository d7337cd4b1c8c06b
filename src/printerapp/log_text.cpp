// SPDX-License-Identifier: Apache-2.0
#include "printerapp/log_text.hpp"

namespace vlprinterapp {

// Every ASCII quote flips the state, so an unpaired last one comes out as an opening quote; all
// other bytes, UTF-8 sequences included, pass through unchanged.
std::string typographicQuotes(std::string_view text) {
    std::string quoted;
    bool opening = true;
    for (const char c : text) {
        if (c != '"') {
            quoted += c;
            continue;
        }
        quoted += opening ? "\xe2\x80\x9c" : "\xe2\x80\x9d";
        opening = !opening;
    }
    return quoted;
}

}  // namespace vlprinterapp
