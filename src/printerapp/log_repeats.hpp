// SPDX-License-Identifier: Apache-2.0
// A bound on a log line that repeats: a job's code that meets the same failure in a loop (as
// PAPPL's own image filter did on a cut-off PNG, 245 MB of one line in a minute) fills the log
// and the disk. The same line, one after another on one thread, is written kMaxRepeats times,
// then once more as a note, then no more until another line comes.
#pragma once

#include <string>

namespace vlprinterapp {

inline constexpr int kMaxRepeats = 10;

enum class LogRepeat { Write, WriteNote, Drop };

// What to do with line, the next one logged on this thread.
LogRepeat nextLogLine(const std::string& line);

// The line written in place of the first repeat too many.
inline constexpr const char* kRepeatNote = "The message above repeats; no more of it is logged.";

}  // namespace vlprinterapp
