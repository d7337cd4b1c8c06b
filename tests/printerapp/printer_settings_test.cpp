// SPDX-License-Identifier: Apache-2.0
// A printer's device settings: what the form's checks take and refuse, and the settings file
// as the next start reads it.
#include "printerapp/printer_settings.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using vlprinterapp::checkDeviceSettings;
using vlprinterapp::DeviceSettings;
using vlprinterapp::PrinterSettings;

// Checks the printer device settings in two stages: the form check on raw strings, then the store
// that keeps accepted settings in a file. A table drives the check, which yields either normalised
// settings or a problem text. The second test takes one file through set, a hand edit, a fresh
// load and a prune, using a new store object for each reread so that results come from the file
// and not from memory.
TEST(PrinterSettings, FormValuesAreCheckedAndStoredInOneSpelling) {
    const struct {
        std::string address, community, port;
        const char* stored;  // the stored hardware address; null: refused
    } cases[] = {
        {"00-1B-2C-3D-4E-5F", "public", "161", "00:1b:2c:3d:4e:5f"},
        {" 001b2c3d4e5f ", "private", "1161", "00:1b:2c:3d:4e:5f"},
        {"", "public", "161", ""},
        {"00:1b:2c", "public", "161", nullptr},
        {"00:00:00:00:00:00", "public", "161", nullptr},
        {"00:1b:2c:3d:4e:5f\n1 hardware-address", "public", "161", nullptr},
        {"", "", "161", nullptr},
        {"", "two words", "161", nullptr},
        {"", "line\nbreak", "161", nullptr},
        {"", std::string(65, 'c'), "161", nullptr},
        {"", "public", "0", nullptr},
        {"", "public", "65536", nullptr},
        {"", "public", "16x", nullptr},
    };
    for (const auto& c : cases) {
        // The file holds one "id key value" entry per line, so an address or community containing
        // a line break must be refused, or its tail would read as another entry.
        const auto check = checkDeviceSettings(c.address, c.community, c.port);
        if (c.stored == nullptr) {
            EXPECT_FALSE(check.settings) << c.address << " / " << c.community << " / " << c.port;
            EXPECT_FALSE(check.problem.empty());
        } else {
            // ASSERT rather than EXPECT, because the lines below dereference the settings.
            ASSERT_TRUE(check.settings) << c.address << ": " << check.problem;
            EXPECT_EQ(check.settings->hardwareAddress, c.stored);
            EXPECT_EQ(check.settings->snmpCommunity, c.community);
            EXPECT_EQ(check.settings->snmpPort, std::stoi(c.port));
        }
    }
}

TEST(PrinterSettings, TheNextStartReadsWhatWasSetAndFindsItByDevice) {
    vltest::TempDir dir;
    const std::string path = dir.file("printers");
    const DeviceSettings wake{"00:1b:2c:3d:4e:5f", "private", 1161};
    {
        PrinterSettings settings;
        settings.load(path);
        std::string error;
        ASSERT_TRUE(settings.set(3, wake, error)) << error;
        ASSERT_TRUE(settings.set(4, DeviceSettings{}, error)) << error;
    }
    // A line that no longer passes the checks (edited by hand) is dropped, the rest kept.
    vltest::writeFile(path, vltest::readFile(path) + "4 snmp-community two\x01\n4 snmp-port 99999\n");
    PrinterSettings again;
    again.load(path);
    EXPECT_EQ(again.get(3), wake);
    // Both appended lines for printer 4 fail, one on a control byte and one on 99999 exceeding
    // 65535, so its defaults stand.
    EXPECT_EQ(again.get(4), DeviceSettings{});
    EXPECT_EQ(again.get(9), DeviceSettings{}) << "a printer without settings has the defaults";

    EXPECT_FALSE(again.forDevice("wakesocket://printer"));
    // Lookup by device finds nothing until the printer's id is tied to its URI.
    again.noteDevice(3, "wakesocket://printer");
    ASSERT_TRUE(again.forDevice("wakesocket://printer"));
    EXPECT_EQ(again.forDevice("wakesocket://printer")->hardwareAddress, "00:1b:2c:3d:4e:5f");

    // The predicate returns true for ids to keep: 4 stays, 3 goes. The file must be rewritten
    // before prune returns, since it is reread while this object still lives.
    again.prune([](int id) { return id == 4; });
    PrinterSettings pruned;
    pruned.load(path);
    EXPECT_EQ(pruned.get(3), DeviceSettings{}) << "a deleted printer's settings are gone";
    EXPECT_FALSE(pruned.forDevice("wakesocket://printer"));
}

}  // namespace
