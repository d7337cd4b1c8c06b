// SPDX-License-Identifier: Apache-2.0
// Runs the streaming pass in-process over a text, line by line as the job flow does, against a
// private system root holding the fixture customization file (and optionally an old system
// version), and collects what it writes.
#pragma once

#include <string>

#include "filter/core/job_context.hpp"
#include "filter/stream/streaming_pass.hpp"
#include "test_support.hpp"

namespace vlstreamtest {

struct HarnessSetup {
    std::string optionString;  // CUPS option-string form, as argv[5]
    bool tables = true;        // install the fixture customization file
    bool olderSystem = false;  // install a SystemVersion.plist of 10.4.11
};

class StreamHarness {
public:
    explicit StreamHarness(const HarnessSetup& setup);
    ~StreamHarness();
    StreamHarness(const StreamHarness&) = delete;
    StreamHarness& operator=(const StreamHarness&) = delete;

    // Feeds the text split after every line feed (a last piece without one is a line too) and
    // returns everything written.
    std::string run(const std::string& input);

    // The job, with its options read as the job flow reads them; tests may change them.
    vlfilter::JobContext ctx;
    vlfilter::StreamingPassState streaming;  // the pass's own state, as the job flow keeps it
    vlfilter::StreamState& state = streaming.state;

private:
    vltest::TempDir root_;
};

}  // namespace vlstreamtest
