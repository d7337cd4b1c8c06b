// psToVLQuillPS: the CUPS filter. The job flow does the work; print data goes to stdout.
#include <cstdio>

#include "filter/driver/job_flow.hpp"

int main(int argc, char** argv) {
    // Print data leaves in large blocks rather than in the default pipe-sized pieces.
    static char outputBuffer[64 * 1024];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    return vlfilter::iRunFilterJob(argc, argv, stdout);
}
