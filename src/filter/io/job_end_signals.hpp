// SPDX-License-Identifier: Apache-2.0
// The signals that end a job before its end: SIGTERM (CUPS cancels the job), SIGPIPE (the reader
// of the print data went away) and SIGXFSZ (a file grew past the size limit). Each ends the
// process at once with one "ERROR:" line on standard error and exit status 1, so that CUPS never
// takes the job for printed. Nothing of the job is left on disk: its spool files have no name.
#pragma once

#include <signal.h>

namespace vlfilter {

// Installs the handlers of the four signals for the rest of the process.
void vInstallJobEndHandlers();

// Notes that the job's "ERROR:" line has been written to standard error: a signal after it ends
// the process without a second one.
void vNoteJobErrorLineWritten();

// Holds the first three signals back while it lives (they are delivered when it ends), for steps
// that must not be cut in two: writing the job's ERROR: line, making a spool file and removing
// its name. Not copyable.
class JobEndSignalsHeld {
public:
    JobEndSignalsHeld();
    ~JobEndSignalsHeld();
    JobEndSignalsHeld(const JobEndSignalsHeld&) = delete;
    JobEndSignalsHeld& operator=(const JobEndSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace vlfilter
