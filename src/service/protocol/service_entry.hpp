// The service program: MacQuillXPCService [--listen PATH] [--max-connections N]
// [--frame-timeout-ms N].
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Serves until a termination signal arrives (SIGTERM, SIGINT, SIGHUP: the socket file it
// created is removed, and the process exits with 0). Returns 2 for a bad command line and 1
// when no socket could be had; messages go to err.
int runService(const std::vector<std::string>& args, std::ostream& err);
