// SPDX-License-Identifier: Apache-2.0
// MacQuillXPCService: the per-user dialog support service on its Unix-domain socket.
#include <iostream>

#include "service/protocol/service_entry.hpp"

int main(int argc, char** argv) {
    return runService({argv + 1, argv + argc}, std::cout, std::cerr);
}
