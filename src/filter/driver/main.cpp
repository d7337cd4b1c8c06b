// psToVLQuillPS: the CUPS filter. The job flow does the work; print data goes to stdout.
#include <cstdio>

#include "filter/driver/job_flow.hpp"

int main(int argc, char** argv) {
    // The job's output sink gathers print data into large blocks itself; a stdio buffer on top
    // would only copy every block once more.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return vlfilter::iRunFilterJob(argc, argv, stdout);
}
