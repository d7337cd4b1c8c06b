// SPDX-License-Identifier: Apache-2.0
#include "filter/io/job_end_signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace vlfilter {

namespace {

// Set once the job's ERROR: line is out; read by the handler, hence a process global.
volatile sig_atomic_t gErrorLineWritten = 0;

constexpr int kJobEndSignals[] = {SIGTERM, SIGPIPE, SIGXFSZ};

// Fixed texts: the handler may only write(2) what already exists.
constexpr char kCanceledLine[] = "ERROR: job canceled (SIGTERM).\n";
constexpr char kPipeLine[] = "ERROR: unable to write print data (SIGPIPE).\n";
constexpr char kFileSizeLine[] = "ERROR: file size limit exceeded (SIGXFSZ).\n";

// Async-signal-safe: one write(2) of a fixed text, then _exit.
extern "C" void onJobEndSignal(int signalNumber) {
    if (gErrorLineWritten == 0) {
        const char* text = signalNumber == SIGTERM   ? kCanceledLine
                           : signalNumber == SIGPIPE ? kPipeLine
                                                     : kFileSizeLine;
        const size_t length = signalNumber == SIGTERM   ? sizeof kCanceledLine - 1
                              : signalNumber == SIGPIPE ? sizeof kPipeLine - 1
                                                        : sizeof kFileSizeLine - 1;
        const ssize_t ignored = ::write(STDERR_FILENO, text, length);
        (void)ignored;
    }
    ::_exit(1);
}

sigset_t jobEndSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kJobEndSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

// While one handler runs the other two wait, so a job never logs two signal lines.
void vInstallJobEndHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onJobEndSignal;
    action.sa_mask = jobEndSignalSet();
    for (int s : kJobEndSignals) ::sigaction(s, &action, nullptr);
}

void vNoteJobErrorLineWritten() {
    gErrorLineWritten = 1;
}

JobEndSignalsHeld::JobEndSignalsHeld() {
    const sigset_t set = jobEndSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

JobEndSignalsHeld::~JobEndSignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vlfilter
