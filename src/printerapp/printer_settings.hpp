// SPDX-License-Identifier: Apache-2.0
// The settings of each printer that PAPPL has no place for: the hardware address that wakes it,
// and the community name and port its SNMP agent answers on. Kept in a file of their own in
// the state folder, beside PAPPL's state file, and read again at the next start. The wake-up
// device finds them by the printer's device URI, since PAPPL opens a device by its URI alone.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vlprinterapp {

struct DeviceSettings {
    std::string hardwareAddress;  // "00:1b:2c:3d:4e:5f", empty: no wake-up
    std::string snmpCommunity = "public";
    int snmpPort = 161;

    bool operator==(const DeviceSettings&) const = default;
};

// The settings in their stored form, or the reason they are refused.
struct SettingsCheck {
    std::optional<DeviceSettings> settings;
    std::string problem;
};

// Checks what a person typed: a hardware address of six bytes (colons, hyphens or none; empty for
// none), a community name of 1 to 64 printable characters without spaces, a port 1 to 65535.
SettingsCheck checkDeviceSettings(const std::string& hardwareAddress, const std::string& community,
                                  const std::string& port);

class PrinterSettings {
public:
    // Loads path (a missing file is no settings); later saves go there.
    void load(const std::string& path);

    DeviceSettings get(int printerId) const;
    // Stores the settings and writes the file; false (with error) when it cannot be written.
    bool set(int printerId, const DeviceSettings& settings, std::string& error);
    // Notes the device URI of a printer, for deviceSettings.
    void noteDevice(int printerId, const std::string& deviceUri);
    // The settings of the printer on this device URI, if a printer is on it.
    std::optional<DeviceSettings> forDevice(const std::string& deviceUri) const;
    // Forgets printers that no longer exist (isPrinter false) and writes the file when any went.
    template <typename IsPrinter>
    void prune(IsPrinter isPrinter);

private:
    bool saveLocked(std::string& error) const;

    mutable std::mutex mutex_;
    std::string path_;
    std::map<int, DeviceSettings> settings_;
    std::map<int, std::string> devices_;
};

template <typename IsPrinter>
void PrinterSettings::prune(IsPrinter isPrinter) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool removed = false;
    for (auto it = settings_.begin(); it != settings_.end();) {
        if (isPrinter(it->first)) {
            ++it;
        } else {
            devices_.erase(it->first);
            it = settings_.erase(it);
            removed = true;
        }
    }
    std::string error;
    if (removed) (void)saveLocked(error);
}

}  // namespace vlprinterapp
