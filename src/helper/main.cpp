// SPDX-License-Identifier: Apache-2.0
// 540Helper: the wake-up helper the filter starts; sends one Wake-on-LAN magic packet.
#include <iostream>

#include "helper/wake_helper.hpp"

int main(int argc, char** argv) {
    return vlhelper::runWakeHelper({argv + 1, argv + argc}, std::cout, std::cerr);
}
