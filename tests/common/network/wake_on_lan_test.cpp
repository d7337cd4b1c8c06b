// SPDX-License-Identifier: Apache-2.0
// Wake-on-LAN: the hardware address forms, the magic packet's layout, and the packet as a
// listener on port 9 captures it inside a network namespace of the test's own; refused input
// sends nothing.
#include <array>
#include <optional>
#include <string>

#include "common/network.hpp"
#include "common/network_internal.hpp"
#include "netns.hpp"
#include "test_support.hpp"
#include "wake_capture.hpp"

namespace {

using Address = std::array<uint8_t, 6>;
using vltest::magicPacket;

TEST(HardwareAddress, AcceptsPairsWithColonsOrHyphensAndTwelveDigits) {
    // The address that the first five rows must all yield, whatever their separator or letter
    // case.
    const Address printer = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    // Separated text needs exactly six parts and one kind of separator; without separators it
    // needs exactly twelve digits. Several refused rows are ones a lenient number reader would let
    // through: a leading blank, a plus sign, or 1FF, which would fit a byte only by losing its top
    // digit. "::::a:" does have six parts, but five of them are empty.
    const struct {
        const char* text;
        std::optional<Address> expected;
    } cases[] = {
        {"00:1b:2c:3d:4e:5f", printer},
        {"00:1B:2C:3D:4E:5F", printer},
        {"00-1b-2c-3d-4e-5f", printer},
        {"001b2c3d4e5f", printer},
        {"001B2C3D4E5F", printer},
        {"0:1B:2c:3:4:5", Address{0x00, 0x1B, 0x2C, 0x03, 0x04, 0x05}},  // single digits, as macOS prints them
        {"ff:ff:ff:ff:ff:ff", Address{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"00:00:00:00:00:00", std::nullopt},  // wakes nothing
        {"000000000000", std::nullopt},
        {"00:1b:2c:3d:4e", std::nullopt},        // five parts
        {"00:1b:2c:3d:4e:5f:60", std::nullopt},  // seven
        {"00:1b:2c-3d-4e-5f", std::nullopt},     // mixed separators
        {"1FF:0:0:0:0:a", std::nullopt},         // three digits
        {"zz:1b:2c:3d:4e:5f", std::nullopt},
        {"00:1b:2c:3d:4e:", std::nullopt},
        {"::::a:", std::nullopt},
        {"001b2c3d4e5", std::nullopt},
        {"001b2c3d4e5f0", std::nullopt},
        {"001b2c3d4e5g", std::nullopt},
        {" 00:1b:2c:3d:4e:5f", std::nullopt},
        {"00:1b:2c:3d:4e:5f ", std::nullopt},
        {"+0:1b:2c:3d:4e:5f", std::nullopt},
        {"0x:1b:2c:3d:4e:5f", std::nullopt},
        {"", std::nullopt},
        {"Custom.00:1b:2c:3d:4e:5f", std::nullopt},  // the helper drops the prefix, the reader does not
    };
    // The optionals are compared whole, so a refused text must give no value at all, not an
    // address of zeros. The quotes in the message make leading and trailing blanks visible.
    for (const auto& c : cases) EXPECT_EQ(vlnet::parseHardwareAddress(c.text), c.expected) << '"' << c.text << '"';
}

TEST(MagicPacket, AddressSixteenTimesThenThePasswordField) {
    // Six different bytes, so that a swapped or repeated one shows up in the comparison.
    const Address mac = {1, 2, 3, 4, 5, 6};
    // A password of up to six characters is padded with zeros. A longer one is dropped rather than
    // cut: "secret7" has seven characters and leaves the field zero, the same as no password.
    const struct {
        const char* password;
        Address field;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"abc", {'a', 'b', 'c', 0, 0, 0}},
        {"123456", {'1', '2', '3', '4', '5', '6'}},
        {"secret7", {}},
        // One character, two UTF-8 bytes: as many bytes as characters are taken.
        {"\xC3\xA9", {0xC3, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto packet = vlnet::buildMagicPacket(mac, c.password);
        // Both sides are byte vectors, so a packet of the wrong length fails as well as one with
        // wrong content. A null password gets a name of its own in the message because a null
        // character pointer must not be streamed.
        EXPECT_EQ(vltest::Bytes(packet.begin(), packet.end()), magicPacket(mac, c.field))
            << (c.password ? c.password : "(none)");
    }
}

// Runs body in a namespace whose limited broadcast is delivered to its own sockets.
void expectInNamespace(const std::function<std::string()>& body, std::vector<std::vector<std::string>> extra = {}) {
    // The extra commands are placed after those that set up the link. The bodies below return the
    // problems they found as text, empty when there were none. The call is qualified because this
    // function has the same name as the one it wraps.
    auto setup = vltest::broadcastLink();
    setup.insert(setup.end(), extra.begin(), extra.end());
    vltest::expectInNamespace(setup, body);
}

TEST(WakeOnLan, EachAcceptedFormIsCapturedOnPortNine) {
    expectInNamespace([] {
        const Address printer = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        // The column "to" is the address the datagram must have been sent to. It differs from
        // destination in one row only: a null destination means the limited broadcast,
        // 255.255.255.255.
        const struct {
            const char* destination;
            const char* mac;
            const char* password;
            const char* to;
            Address macBytes;
            Address passwordBytes;
        } cases[] = {
            {"127.0.0.1", "00:1b:2c:3d:4e:5f", nullptr, "127.0.0.1", printer, {}},
            {"127.0.0.1", "00-1B-2C-3D-4E-5F", "pw", "127.0.0.1", printer, {'p', 'w', 0, 0, 0, 0}},
            {"127.0.0.1", "001b2c3d4e5f", "123456", "127.0.0.1", printer, {'1', '2', '3', '4', '5', '6'}},
            {"127.0.0.1", "0:1B:2c:3:4:5", nullptr, "127.0.0.1", {0x00, 0x1B, 0x2C, 0x03, 0x04, 0x05}, {}},
            {nullptr, "00:1b:2c:3d:4e:5f", nullptr, "255.255.255.255", printer, {}},
            {"255.255.255.255", "00:1b:2c:3d:4e:5f", nullptr, "255.255.255.255", printer, {}},
        };
        // The listener must be bound before the first send, since a datagram that arrives at a
        // port nobody has bound is lost.
        vltest::WakeCapture capture;
        // The explicit std::string gives both return statements the same type, which the deduced
        // return type of the lambda requires.
        if (!capture.ready()) return std::string("cannot bind port 9");
        std::string problems;
        for (const auto& c : cases) {
            const int rc = vlnet::SendMagicPacket(c.destination, c.mac, c.password);
            // One packet is taken for each one sent, so the rows stay in step with the captures; a
            // packet too many would turn up as the answer to the next row.
            const std::string got = vltest::describe(capture.next());
            const std::string want =
                vltest::describe(vltest::WakeCapture::Datagram{c.to, magicPacket(c.macBytes, c.passwordBytes)});
            // Problems are gathered instead of ending the loop, so one run reports each row that
            // fails.
            if (rc != 0 || got != want)
                problems += std::string(c.mac) + ": rc=" + std::to_string(rc) + " got " + got + "\n";
        }
        return problems;
    });
}

TEST(WakeOnLan, RefusedInputAndFailedSendsAnswerMinusOneAndSendNothing) {
    // A blackhole route makes the socket layer refuse the datagram.
    expectInNamespace(
        [] {
            const struct {
                const char* destination;
                const char* mac;
                vlnet::WakeResult result;
            } cases[] = {
                {"127.0.0.1", "00-11-22-33-44-55-66", vlnet::WakeResult::kBadHardwareAddress},
                {"127.0.0.1", "zz:11:22:33:44:55", vlnet::WakeResult::kBadHardwareAddress},
                {"127.0.0.1", "00:00:00:00:00:00", vlnet::WakeResult::kBadHardwareAddress},
                {"127.0.0.1", "00:1b:2c:3d:4e", vlnet::WakeResult::kBadHardwareAddress},
                {"127.0.0.1", nullptr, vlnet::WakeResult::kBadHardwareAddress},
                {"printer.local", "00:1b:2c:3d:4e:5f", vlnet::WakeResult::kBadDestination},
                {"1.2.3", "00:1b:2c:3d:4e:5f", vlnet::WakeResult::kBadDestination},
                {"", "00:1b:2c:3d:4e:5f", vlnet::WakeResult::kBadDestination},
                {"10.215.0.9", "00:1b:2c:3d:4e:5f", vlnet::WakeResult::kSendFailed},
            };
            // One listener stays open across the whole table, so a packet that slipped out for any
            // row would still be queued when the marker is read.
            vltest::WakeCapture capture;
            if (!capture.ready()) return std::string("cannot bind port 9");
            std::string problems;
            for (const auto& c : cases) {
                // Each destination in this table is a real string, but one mac is null and needs a
                // substitute before it can be joined to the name.
                const std::string name = std::string(c.destination) + " " + (c.mac ? c.mac : "(none)");
                // Each row goes through both entry points: this one tells the reasons apart, while
                // SendMagicPacket below folds them all into -1.
                if (vlnet::sendWakePacket(c.destination, c.mac, nullptr) != c.result)
                    problems += name + ": another result\n";
                if (vlnet::SendMagicPacket(c.destination, c.mac, nullptr) != -1) problems += name + ": not -1\n";
            }
            // The first packet the listener sees is the one sent after all the refused ones.
            if (vlnet::SendMagicPacket("127.0.0.1", "02:00:00:00:00:01", nullptr) != 0) problems += "marker not sent\n";
            // Reading the marker proves that nothing was sent before it without waiting for a
            // timeout: a stray packet to this listener would be ahead of it in the queue and come
            // out first.
            const std::string first = vltest::describe(capture.next());
            if (first != vltest::describe(vltest::WakeCapture::Datagram{"127.0.0.1", magicPacket({2, 0, 0, 0, 0, 1})}))
                problems += "first packet captured: " + first + "\n";
            return problems;
        },
        {{"route", "add", "blackhole", "10.215.0.0/24"}});
}

}  // namespace
