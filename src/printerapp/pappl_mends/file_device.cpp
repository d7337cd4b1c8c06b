// SPDX-License-Identifier: Apache-2.0
// The file device makes its file with the first byte written, not when PAPPL opens the device.
// PAPPL 1.3.1 opens a job's device before the job's print callback runs, and its file scheme
// creates (or truncates) the output file then: a job whose document does not convert left an
// empty file on a folder device, or emptied the file of an earlier job of the same name. The
// file scheme's callbacks are wrapped as PAPPL registers them (pappl_mends.hpp): open only checks
// that the file could be made and notes where, the first write opens it with PAPPL's own open,
// close closes what was opened.
#include <pappl/pappl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

namespace {

std::atomic<pappl_devopen_cb_t> papplOpen{nullptr};
std::atomic<pappl_devclose_cb_t> papplClose{nullptr};
std::atomic<pappl_devwrite_cb_t> papplWrite{nullptr};

// Where an open device will write once it has bytes to write.
struct Deferred {
    std::string uri;
    std::string name;
    bool opened = false;
};

std::mutex deferredMutex;
std::map<pappl_device_t*, Deferred>& deferredDevices() {
    static std::map<pappl_device_t*, Deferred> devices;
    return devices;
}

// The path of a file: device URI (its resource, without options), empty when it has none.
std::string resourcePath(const char* uri) {
    char scheme[32], userpass[32], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK)
        return {};
    if (char* options = std::strchr(resource, '?')) *options = '\0';
    return resource;
}

// Whether PAPPL's open could write where the URI leads: into the folder it names, the file it
// names, or (for a file that does not exist yet) its folder.
bool writable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return ::access(path.c_str(), W_OK | X_OK) == 0;
    if (fs::exists(status)) return ::access(path.c_str(), W_OK) == 0;
    const std::string folder = fs::path(path).parent_path().string();
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

// Open: notes the device's URI and job name; fails as PAPPL's open would where nothing could be
// written, so that PAPPL still waits for such a device before the job starts.
bool openWhenWritten(pappl_device_t* device, const char* uri, const char* name) {
    const std::string path = resourcePath(uri);
    if (path.empty() || !writable(path)) {
        papplDeviceError(device, "Unable to write to '%s'.", path.c_str());
        return false;
    }
    const std::lock_guard<std::mutex> lock(deferredMutex);
    deferredDevices()[device] = {uri, name != nullptr ? name : "", false};
    return true;
}

// Write: opens the file with PAPPL's own open on the first write, then writes with its write.
ssize_t writeOpening(pappl_device_t* device, const void* buffer, size_t bytes) {
    std::string uri, name;
    {
        const std::lock_guard<std::mutex> lock(deferredMutex);
        const auto found = deferredDevices().find(device);
        if (found == deferredDevices().end()) return -1;
        if (!found->second.opened) {
            uri = found->second.uri;
            name = found->second.name;
        }
    }
    if (!uri.empty()) {
        if (!papplOpen.load()(device, uri.c_str(), name.c_str())) return -1;
        const std::lock_guard<std::mutex> lock(deferredMutex);
        deferredDevices()[device].opened = true;
    }
    return papplWrite.load()(device, buffer, bytes);
}

// Close: closes the file with PAPPL's own close when it was opened.
void closeOpened(pappl_device_t* device) {
    bool opened = false;
    {
        const std::lock_guard<std::mutex> lock(deferredMutex);
        const auto found = deferredDevices().find(device);
        if (found == deferredDevices().end()) return;
        opened = found->second.opened;
        deferredDevices().erase(found);
    }
    if (opened) papplClose.load()(device);
}

}  // namespace

void deferFileCreation(const char* scheme, pappl_devopen_cb_t& open, pappl_devclose_cb_t& close,
                       pappl_devwrite_cb_t& write) {
    if (scheme == nullptr || std::strcmp(scheme, "file") != 0 || open == nullptr || close == nullptr ||
        write == nullptr)
        return;
    papplOpen.store(open);
    papplClose.store(close);
    papplWrite.store(write);
    open = openWhenWritten;
    close = closeOpened;
    write = writeOpening;
}

bool fileCreationDeferred() {
    return papplOpen.load() != nullptr;
}

}  // namespace vlprinterapp
