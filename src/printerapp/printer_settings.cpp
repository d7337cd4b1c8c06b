// SPDX-License-Identifier: Apache-2.0
#include "printerapp/printer_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/network.hpp"
#include "platform/cf/unique_fd.hpp"

namespace vlprinterapp {

namespace {

// Checks each printer's wake-up address and SNMP settings, keeps them in memory and stores them in
// a small text file. Web form input and stored lines go through the same checkDeviceSettings, so
// load accepts no value that the check would refuse. load sets the path that later saves write to,
// so it must come before set. A single mutex guards the path, the settings by printer id and the
// device URIs by printer id. The URIs are never written to the file, so forDevice finds a printer
// only after noteDevice has named it in this run.
constexpr size_t kMaxCommunity = 64;

// Six pairs and five colons make 17 characters, and the terminating zero fills the 18th.
std::string canonicalAddress(const std::array<uint8_t, 6>& bytes) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

SettingsCheck checkDeviceSettings(const std::string& hardwareAddress, const std::string& community,
                                  const std::string& port) {
    SettingsCheck check;
    DeviceSettings settings;
    const std::string address = trimmed(hardwareAddress);
    // Blank input skips the parse and leaves the address empty, which means no wake-up.
    if (!address.empty()) {
        const auto bytes = vlnet::parseHardwareAddress(address);
        if (!bytes) {
            check.problem = "The hardware address must be six hexadecimal pairs, such as 00:1b:2c:3d:4e:5f.";
            return check;
        }
        settings.hardwareAddress = canonicalAddress(*bytes);
    }
    // Spaces must be refused because load splits a stored line at whitespace: "my net" would come
    // back as "my". The range test also refuses control characters and bytes above ASCII.
    bool printable = !community.empty() && community.size() <= kMaxCommunity;
    for (const char c : community) printable = printable && c > ' ' && c < 0x7f;
    if (!printable) {
        check.problem = "The SNMP community name must be 1 to 64 printable characters without spaces.";
        return check;
    }
    settings.snmpCommunity = community;
    char* end = nullptr;
    // strtol sets errno only on failure, so an old value must be cleared first. The end pointer
    // catches trailing text: "161x" stops at the x and is refused.
    errno = 0;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || errno != 0 || *end != '\0' || number < 1 || number > 65535) {
        check.problem = "The SNMP port must be a number from 1 to 65535.";
        return check;
    }
    settings.snmpPort = static_cast<int>(number);
    check.settings = settings;
    return check;
}

void PrinterSettings::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    settings_.clear();
    std::ifstream in(path);
    std::string line;
    // One "ID KEY VALUE" a line; a value that no longer passes the checks is dropped.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int id = 0;
        std::string key, value;
        // The file's "#" heading is skipped here, since it does not begin with a number.
        if (!(fields >> id >> key >> value) || id <= 0) continue;
        DeviceSettings& settings = settings_[id];
        // The change is tried on a copy, so a bad value leaves the earlier ones alone: "snmp-port
        // 70000" fails the check and the port stays 161.
        DeviceSettings candidate = settings;
        if (key == "hardware-address") candidate.hardwareAddress = value;
        if (key == "snmp-community") candidate.snmpCommunity = value;
        if (key == "snmp-port") candidate.snmpPort = std::atoi(value.c_str());
        const SettingsCheck check =
            checkDeviceSettings(candidate.hardwareAddress, candidate.snmpCommunity, std::to_string(candidate.snmpPort));
        if (check.settings) settings = *check.settings;
    }
}

DeviceSettings PrinterSettings::get(int printerId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = settings_.find(printerId);
    return found != settings_.end() ? found->second : DeviceSettings{};
}

bool PrinterSettings::set(int printerId, const DeviceSettings& settings, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // For a new id this yields the defaults, which are also what a failed save puts back.
    const DeviceSettings before = settings_[printerId];
    settings_[printerId] = settings;
    if (saveLocked(error)) return true;
    settings_[printerId] = before;
    return false;
}

void PrinterSettings::noteDevice(int printerId, const std::string& deviceUri) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_[printerId] = deviceUri;
}

std::optional<DeviceSettings> PrinterSettings::forDevice(const std::string& deviceUri) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, uri] : devices_) {
        if (uri != deviceUri) continue;
        const auto found = settings_.find(id);
        // A known device without stored settings gets the defaults; nullopt is kept for a URI no
        // printer has noted.
        return found != settings_.end() ? found->second : DeviceSettings{};
    }
    return std::nullopt;
}

// Writes a new file beside the old one and renames it over, so a crash leaves one or the other.
bool PrinterSettings::saveLocked(std::string& error) const {
    // The caller must hold mutex_, which also keeps two saves from writing the same temporary file
    // at once.
    if (path_.empty()) {
        error = "no settings file";
        return false;
    }
    std::string text = "# Printer settings of VLQuillPrinterApp: printer id, setting, value\n";
    for (const auto& [id, settings] : settings_) {
        const std::string prefix = std::to_string(id) + " ";
        // An empty address gets no line, as load needs three fields and reads a missing line as no
        // address.
        if (!settings.hardwareAddress.empty()) text += prefix + "hardware-address " + settings.hardwareAddress + "\n";
        text += prefix + "snmp-community " + settings.snmpCommunity + "\n";
        text += prefix + "snmp-port " + std::to_string(settings.snmpPort) + "\n";
    }
    const std::string temporary = path_ + ".new";
    cf::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        // A signal may interrupt the write before any byte went out, so it is tried again; a short
        // write continues from the new offset.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    const bool synced = written == text.size() && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!synced || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vlprinterapp
