// SPDX-License-Identifier: Apache-2.0
// The service program: MacQuillXPCService [--listen PATH] [--max-connections N]
// [--frame-timeout-ms N] | --help | --version.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Serves until a termination signal arrives (SIGTERM, SIGINT, SIGHUP: the socket file it
// created is removed, and the process exits with 0). Returns 2 for a bad command line and 1
// when no socket could be had; messages go to err. "--help" and "--version" print to out and
// return 0 without serving.
int runService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
