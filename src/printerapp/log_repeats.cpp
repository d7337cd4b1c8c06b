// SPDX-License-Identifier: Apache-2.0
#include "printerapp/log_repeats.hpp"

namespace vlprinterapp {

// Each line is compared with this thread's previous one; a different line restarts the count. Ten
// identical lines are written, the eleventh becomes the note, later ones are dropped.
LogRepeat nextLogLine(const std::string& line) {
    thread_local std::string last;
    thread_local int repeats = 0;
    if (line != last) {
        last = line;
        repeats = 0;
        return LogRepeat::Write;
    }
    ++repeats;
    if (repeats < kMaxRepeats) return LogRepeat::Write;
    return repeats == kMaxRepeats ? LogRepeat::WriteNote : LogRepeat::Drop;
}

}  // namespace vlprinterapp
