// SPDX-License-Identifier: Apache-2.0
#include "helper/wake_helper.hpp"

#include <string_view>

#include "common/network.hpp"
#include "vlquill_version.hpp"

namespace vlhelper {

namespace {

constexpr std::string_view kMethod = "SendMagicPacket_XPC";
constexpr std::string_view kNull = "NULL";
constexpr std::string_view kCustomPrefix = "Custom.";
// The most bytes of a refused value repeated in the warning.
constexpr size_t kQuotedBytes = 64;

constexpr const char* kUsage = "usage: 540Helper SendMagicPacket_XPC ADDRESS MAC PASSWORD SWITCH\n";

// The --help text.
void printHelp(std::ostream& out) {
    out << kUsage << "       540Helper --help | --version\n\n"
        << "The VELLORA 540 wake-up helper: psToVLQuillPS starts it before a job when Wake-on-LAN is on\n"
        << "(WoLEnable=True) and the job names the printer's hardware address (DestMacAddr). It sends\n"
        << "one Wake-on-LAN magic packet to UDP port 9 and ends.\n\n"
        << "  ADDRESS   a dotted IPv4 address, or NULL for 255.255.255.255\n"
        << "  MAC       six hex pairs separated by colons or hyphens, or twelve hex digits\n"
        << "            (00:1b:2c:3d:4e:5f, 00-1B-2C-3D-4E-5F, 001b2c3d4e5f)\n"
        << "  PASSWORD  a SecureOn password of 1 to 6 characters, or NULL\n"
        << "  SWITCH    not used (the filter gives OFF)\n\n"
        << "Exit status: 0 sent, 1 not sent (a WARNING: line says why), 2 bad command line.\n";
}

// A value as it may appear in a log line: control bytes become '?', and a long one is cut.
std::string quoted(std::string_view value) {
    // A 70-byte value gives its first 64 bytes and then "...", and a newline inside it becomes
    // '?', so the warning stays on one line.
    std::string text;
    for (char c : value.substr(0, kQuotedBytes)) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20; the unsigned copy leaves UTF-8 text as it is.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    if (value.size() > kQuotedBytes) text += "...";
    return text;
}

// The argument as the packet's sender takes it: null for "NULL".
const char* nullable(const std::string& argument) {
    // The pointer belongs to the argument string and is valid only as long as that string is
    // unchanged. The match is exact, so "null" is passed on as text.
    return argument == kNull ? nullptr : argument.c_str();
}

}  // namespace

int runWakeHelper(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && args[0] == "--help") {
        printHelp(out);
        return kHelperSent;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "540Helper (vlquill) " << kVlquillVersion << '\n';
        return kHelperSent;
    }
    if (args.size() != 5 || args[0] != kMethod) {
        err << kUsage << "Try '540Helper --help' for more.\n";
        return kHelperUsage;
    }
    std::string_view mac = args[2];
    if (mac.starts_with(kCustomPrefix)) mac.remove_prefix(kCustomPrefix.size());
    const std::string macText(mac);
    // A password the packet cannot carry would go out as six zero bytes, which the printer does
    // not take for it: nothing is sent. The password itself is kept out of the job's log.
    if (args[3] != kNull && !vlnet::wakePasswordFits(args[3])) {
        err << "WARNING: Printer not woken: the SecureOn password must have 1 to 6 characters\n";
        return kHelperNotSent;
    }
    const vlnet::WakeResult result = vlnet::sendWakePacket(nullable(args[1]), macText.c_str(), nullable(args[3]));
    if (result == vlnet::WakeResult::kSent) return kHelperSent;
    const std::string& culprit = result == vlnet::WakeResult::kBadDestination ? args[1] : macText;
    err << "WARNING: Printer not woken: " << vlnet::wakeResultText(result);
    if (result == vlnet::WakeResult::kBadHardwareAddress || result == vlnet::WakeResult::kBadDestination)
        err << ": \"" << quoted(culprit) << '"';
    err << '\n';
    return kHelperNotSent;
}

}  // namespace vlhelper
