// SPDX-License-Identifier: Apache-2.0
#include "printerapp/wake_device.hpp"

#include <pappl/pappl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/network.hpp"
#include "printerapp/printer_settings.hpp"

namespace vlprinterapp {

namespace {

constexpr int kAppSocketPort = 9100;

// The printers' settings, set once before the main loop starts.
const PrinterSettings* gSettings = nullptr;

// What a wakesocket URI says: the socket URI to connect to and the wake-up's address and target.
struct WakeTarget {
    std::string socketUri;
    std::string mac;          // empty: no wake-up
    std::string destination;  // empty: the limited broadcast
};

// The wake target of a device URI (its path is ignored); false when it is not a URI with a host.
bool parseWakeUri(const char* deviceUri, WakeTarget& target) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
        host[0] == '\0')
        return false;
    std::string_view options;
    if (char* query = std::strchr(resource, '?')) {
        *query = '\0';
        options = query + 1;
    }
    while (!options.empty()) {
        const size_t amp = options.find('&');
        const std::string_view option = options.substr(0, amp);
        options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
        if (option.starts_with("mac="))
            target.mac = option.substr(4);
        else if (option.starts_with("to="))
            target.destination = option.substr(3);
    }
    char uri[1024];
    if (httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof(uri), "socket", nullptr, host,
                        port > 0 ? port : kAppSocketPort, nullptr) < HTTP_URI_STATUS_OK)
        return false;
    target.socketUri = uri;
    return true;
}

pappl_device_t* inner(pappl_device_t* device) {
    return static_cast<pappl_device_t*>(papplDeviceGetData(device));
}

// Errors of the socket connection become errors of the wakesocket device.
void forwardError(const char* message, void* data) {
    papplDeviceError(static_cast<pappl_device_t*>(data), "%s", message);
}

// Sends the magic packet when the printer has a hardware address (its setting, else the URI's),
// then connects as socket:// does.
// The packet goes out on every open, so each retry of a printer still waking up wakes it again.
// A hardware address that is not one is reported and the connection still tried.
bool wakeOpen(pappl_device_t* device, const char* deviceUri, const char* name) {
    WakeTarget target;
    if (!parseWakeUri(deviceUri, target)) {
        papplDeviceError(device, "Bad device URI '%s'.", deviceUri);
        return false;
    }
    // PAPPL holds the printer locked while it opens the device: the settings are found by URI.
    if (gSettings != nullptr)
        if (const auto settings = gSettings->forDevice(deviceUri); settings && !settings->hardwareAddress.empty())
            target.mac = settings->hardwareAddress;
    if (!target.mac.empty()) {
        const vlnet::WakeResult result = vlnet::sendWakePacket(
            target.destination.empty() ? nullptr : target.destination.c_str(), target.mac.c_str(), nullptr);
        if (result != vlnet::WakeResult::kSent)
            papplDeviceError(device, "Cannot wake the printer at %s: %s.", target.mac.c_str(),
                             vlnet::wakeResultText(result));
    }
    pappl_device_t* socket = papplDeviceOpen(target.socketUri.c_str(), name, forwardError, device);
    if (socket == nullptr) return false;
    papplDeviceSetData(device, socket);
    return true;
}

void wakeClose(pappl_device_t* device) {
    papplDeviceClose(inner(device));
}

ssize_t wakeRead(pappl_device_t* device, void* buffer, size_t bytes) {
    return papplDeviceRead(inner(device), buffer, bytes);
}

// PAPPL buffers before it calls this, so each call goes to the connection at once.
ssize_t wakeWrite(pappl_device_t* device, const void* buffer, size_t bytes) {
    const ssize_t written = papplDeviceWrite(inner(device), buffer, bytes);
    if (written >= 0) papplDeviceFlush(inner(device));
    return written;
}

pappl_preason_t wakeStatus(pappl_device_t* device) {
    return papplDeviceGetStatus(inner(device));
}

int wakeSupplies(pappl_device_t* device, int maxSupplies, pappl_supply_t* supplies) {
    return papplDeviceGetSupplies(inner(device), maxSupplies, supplies);
}

char* wakeId(pappl_device_t* device, char* buffer, size_t size) {
    return papplDeviceGetID(inner(device), buffer, size);
}

}  // namespace

void registerWakeSocketScheme(const PrinterSettings& settings) {
    gSettings = &settings;
    // PAPPL adds its own schemes only while it has none, so they must be in before this one.
    (void)papplDeviceIsSupported("socket://localhost");
    papplDeviceAddScheme2(kWakeSocketScheme, PAPPL_DEVTYPE_SOCKET, nullptr, wakeOpen, wakeClose, wakeRead, wakeWrite,
                          wakeStatus, wakeSupplies, wakeId);
}

}  // namespace vlprinterapp
