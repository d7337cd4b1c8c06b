// SPDX-License-Identifier: Apache-2.0
// The built 540Helper with the argument vector the filter gives it, and started by the built
// filter itself: the magic packet captured on port 9 inside a network namespace of the test's
// own for every accepted form; refused input gives one WARNING: line and sends nothing.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "netns.hpp"
#include "test_support.hpp"
#include "wake_capture.hpp"

namespace {

namespace fs = std::filesystem;

// Each test opens a capture in its namespace, runs the helper or the filter there, and compares a
// text form of the captured datagram with one built from the expected values. The capture has to
// be ready before the program starts, because a datagram sent to an unbound port is lost. Bodies
// report through the string they return: mismatches are collected row by row, and an empty string
// means none was found. kPrinter holds the bytes of the address that the accepted rows spell in
// different ways.
const std::array<uint8_t, 6> kPrinter = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

std::string helperPath() {
    return vltest::binaryDir() + "/src/helper/540Helper";
}

// The helper run as the filter runs it, with mac and the destination and password given.
vltest::ProcessResult runHelper(const std::string& mac, const std::string& destination = "NULL",
                                const std::string& password = "NULL") {
    // The destination goes before the address here, although runHelper takes mac first. The
    // literal text NULL marks a value that is not given; with it as destination the tests expect
    // the packet at 255.255.255.255.
    return vltest::runProcess({helperPath(), "SendMagicPacket_XPC", destination, mac, password, "OFF"});
}

// Runs body in a namespace whose limited broadcast reaches its own sockets.
void expectInNamespace(const std::function<std::string()>& body) {
    vltest::expectInNamespace(vltest::broadcastLink(), body);
}

// Goes through the same describe as the captured datagram, so one string comparison covers both
// destination and payload. A password shorter than six bytes is padded by the caller, as in {'p',
// 'w', 0, 0, 0, 0}.
std::string expected(const std::string& to, const std::array<uint8_t, 6>& mac,
                     const std::array<uint8_t, 6>& password = {}) {
    return vltest::describe(vltest::WakeCapture::Datagram{to, vltest::magicPacket(mac, password)});
}

TEST(WakeHelper, SendsTheMagicPacketForEachAcceptedForm) {
    expectInNamespace([] {
        const struct {
            std::string mac, destination, password, to;
            std::array<uint8_t, 6> passwordBytes;
        } cases[] = {
            {"00:1b:2c:3d:4e:5f", "NULL", "NULL", "255.255.255.255", {}},
            // The value of the PPD's custom option, as CUPS hands it to the filter.
            {"Custom.00:1b:2c:3d:4e:5f", "NULL", "NULL", "255.255.255.255", {}},
            {"00-1B-2C-3D-4E-5F", "NULL", "NULL", "255.255.255.255", {}},
            {"001b2c3d4e5f", "127.0.0.1", "pw", "127.0.0.1", {'p', 'w', 0, 0, 0, 0}},
            {"00:1b:2c:3d:4e:5f", "NULL", "secre6", "255.255.255.255", {'s', 'e', 'c', 'r', 'e', '6'}},
        };
        vltest::WakeCapture capture;
        if (!capture.ready()) return std::string("cannot bind port 9");
        std::string problems;
        for (const auto& c : cases) {
            const vltest::ProcessResult r = runHelper(c.mac, c.destination, c.password);
            const std::string got = vltest::describe(capture.next());
            if (r.exitStatus != 0 || !r.err.empty() || !r.out.empty() ||
                got != expected(c.to, kPrinter, c.passwordBytes))
                problems += c.mac + ": status " + std::to_string(r.exitStatus) + " [" + r.err + "] got " + got + "\n";
        }
        return problems;
    });
}

TEST(WakeHelper, RefusedInputIsOneWarningAndSendsNothing) {
    expectInNamespace([] {
        const struct {
            std::string mac, destination, password, warning;
        } cases[] = {
            {"zz:1b:2c:3d:4e:5f", "NULL", "NULL", "not a hardware address"},
            {"00:00:00:00:00:00", "NULL", "NULL", "not a hardware address"},
            {"None", "NULL", "NULL", "not a hardware address"},  // the PPD's choice for no address
            {"Custom.", "NULL", "NULL", "not a hardware address"},
            {"00:1b:2c:3d:4e:5f\nERROR: forged", "NULL", "NULL", "\"00:1b:2c:3d:4e:5f?ERROR: forged\""},
            {"00:1b:2c:3d:4e:5f", "printer.local", "NULL", "\"printer.local\""},
            // A password the packet cannot carry: seven characters, a character beyond the BMP
            // that counts two, none at all. The password is not repeated in the log.
            {"00:1b:2c:3d:4e:5f", "NULL", "secret7", "1 to 6 characters"},
            {"00:1b:2c:3d:4e:5f", "NULL", "abcde\xF0\x9F\x98\x80", "1 to 6 characters"},
            {"00:1b:2c:3d:4e:5f", "NULL", "", "1 to 6 characters"},
        };
        vltest::WakeCapture capture;
        if (!capture.ready()) return std::string("cannot bind port 9");
        std::string problems;
        for (const auto& c : cases) {
            const vltest::ProcessResult r = runHelper(c.mac, c.destination, c.password);
            const bool oneWarning = r.err.rfind("WARNING: ", 0) == 0 && r.err.find('\n') == r.err.size() - 1 &&
                                    r.err.find(c.warning) != std::string::npos;
            const bool secretKept = c.password.size() < 4 || r.err.find(c.password) == std::string::npos;
            if (r.exitStatus != 1 || !oneWarning || !secretKept)
                problems += "status " + std::to_string(r.exitStatus) + " " + r.err;
        }
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {helperPath()},
                 {helperPath(), "SendMagicPacket_XPC", "NULL", "00:1b:2c:3d:4e:5f", "NULL"},
                 {helperPath(), "OtherMethod", "NULL", "00:1b:2c:3d:4e:5f", "NULL", "OFF"}}) {
            const vltest::ProcessResult r = vltest::runProcess(args);
            if (r.exitStatus != 2 || r.err.rfind("usage: 540Helper ", 0) != 0) problems += "bad command line: " + r.err;
        }
        // The first packet captured is the one sent after all the refused ones.
        (void)runHelper("02:00:00:00:00:01");
        const std::string first = vltest::describe(capture.next());
        if (first != expected("255.255.255.255", {2, 0, 0, 0, 0, 1})) problems += "first packet: " + first + "\n";
        return problems;
    });
}

TEST(WakeHelper, TheFilterStartsItBeforeTheJob) {
    vltest::TempDir root;
    // The folder has to match the path the filter looks up below VLQUILL_SYSTEM_ROOT, which is set
    // to the same root further down.
    const fs::path helperDir =
        fs::path(root.path()) / "Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS";
    fs::create_directories(helperDir);
    // copy_file carries the permission bits over, so the copy stays executable.
    fs::copy_file(helperPath(), helperDir / "540Helper");
    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
    vltest::writeFile(root.file("job.ps"), document);
    expectInNamespace([&] {
        vltest::WakeCapture capture;
        if (!capture.ready()) return std::string("cannot bind port 9");
        vltest::ProcessOptions options;
        options.env["PPD"] = vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
        options.env["VLQUILL_SYSTEM_ROOT"] = root.path();
        options.env["TMPDIR"] = root.path();
        // The arguments follow the CUPS filter convention: job id, user, title, copies, options,
        // file. The address travels in the options string with its Custom. prefix.
        const vltest::ProcessResult r =
            vltest::runProcess({vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "7", "user", "title", "1",
                                "WoLEnable=True DestMacAddr=Custom.00:1b:2c:3d:4e:5f", root.file("job.ps")},
                               options);
        std::string problems;
        // Waking the printer must not cost the job: the page comment in the output shows that the
        // document still came through.
        if (r.exitStatus != 0 || r.out.find("%%Page: 1 1\n") == std::string::npos)
            problems += "job: status " + std::to_string(r.exitStatus) + " " + r.err;
        const std::string got = vltest::describe(capture.next());
        if (got != expected("255.255.255.255", kPrinter)) problems += "packet: " + got + "\n";
        return problems;
    });
}

}  // namespace
