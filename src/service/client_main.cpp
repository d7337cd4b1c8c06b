// SPDX-License-Identifier: Apache-2.0
// MacQuillXPCClient [--socket PATH] SELECTOR REQUEST: sends one request and prints the reply.
#include <iostream>

#include "service/xpc/client_cli.hpp"

int main(int argc, char** argv) {
    return xpc::runClientCommand({argv + 1, argv + argc}, std::cout, std::cerr);
}
