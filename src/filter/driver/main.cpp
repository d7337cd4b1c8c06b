// psToVLQuillPS: the CUPS filter. The job flow does the work; print data goes to stdout.
#include <cstdio>

#include "filter/driver/job_flow.hpp"

int main(int argc, char** argv) {
    return iRunFilterJob(argc, argv, stdout);
}
