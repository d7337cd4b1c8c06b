// SPDX-License-Identifier: Apache-2.0
// Runs test code inside a network namespace of its own, so that broadcasts and echo requests never
// reach the machine's network.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vltest {

struct NetnsRun {
    enum class Outcome { Ran, Unavailable, Crashed };
    Outcome outcome = Outcome::Crashed;
    std::string detail;  // the body's result when it ran, else why it did not
};

// Forks a child that enters a fresh network namespace (inside a new user namespace when not root),
// brings lo up, runs each ipCommand as `ip ARGS...` (argv, no shell), then body; the body's
// result comes back in detail. Unavailable means the namespace or its setup could not be made.
NetnsRun runInNetworkNamespace(const std::vector<std::vector<std::string>>& ipCommands,
                               const std::function<std::string()>& body,
                               std::chrono::seconds timeout = std::chrono::seconds(60));

// Inside the namespace: lets every group of the namespace open unprivileged ICMP sockets.
bool allowPingSockets();

// The ip commands for a veth pair with 10.214.0.1/24 on one end and nobody behind the other:
// what is sent to 10.214.0.2 leaves and is never answered.
std::vector<std::vector<std::string>> silentLink();

// Runs body in a fresh namespace set up with ipCommands and expects it to report "" (everything
// went as expected; else it returns what did not). Skips the test, or fails it where every test
// must run, when no namespace can be had.
void expectInNamespace(const std::vector<std::vector<std::string>>& ipCommands,
                       const std::function<std::string()>& body,
                       std::chrono::seconds timeout = std::chrono::seconds(120));

}  // namespace vltest
