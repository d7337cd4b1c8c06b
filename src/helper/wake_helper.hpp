// SPDX-License-Identifier: Apache-2.0
// The wake-up helper the filter starts before a job when Wake-on-LAN is on:
//   540Helper SendMagicPacket_XPC ADDRESS MAC PASSWORD SWITCH
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vlhelper {

// Exit statuses of the helper.
enum : int { kHelperSent = 0, kHelperNotSent = 1, kHelperUsage = 2 };

// Sends one magic packet as the filter asks (args without the program name): ADDRESS is a dotted
// IPv4 address or "NULL" for 255.255.255.255, MAC the printer's hardware address (as the filter
// passes the job's option on unchanged, the "Custom." that CUPS puts before the value of a custom
// option is dropped first), PASSWORD a SecureOn password of 1 to 6 characters or "NULL" (any
// other password sends nothing), and SWITCH (the filter always gives "OFF") is not used. A packet that was not sent is
// reported as one WARNING: line on err, which the filter shares with CUPS. "--help" and "--version" print to out.
// Returns one of the statuses above.
int runWakeHelper(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vlhelper
