// File services of the dialog support service: the writable-path probe, the URL writer and the
// cancel protocol (cancel file, watcher thread, cancel write).
#include "service/files/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include "platform/cf/cf_value.hpp"
#include "platform/cf/unique_fd.hpp"
#include "service/files/file_services_internal.hpp"

std::atomic<int32_t> gCancelFlag{0};

namespace vlfiles {
namespace {

constexpr mode_t kCreateMode = 0664;
constexpr size_t kMaxProbePathBytes = 255;
constexpr std::chrono::milliseconds kWatchInterval{20};
constexpr std::string_view kCancelMarker = ":CancelFileName:";

// The paths that have a running watcher. Never destroyed: detached watchers may outlive main.
struct WatcherRegistry {
    std::mutex mutex;
    std::set<std::string> paths;
};

// The process's one registry of watched paths.
WatcherRegistry& registry() {
    static auto* instance = new WatcherRegistry;
    return *instance;
}

// A path the kernel sees as it was sent: an embedded zero byte would cut it short.
bool isWholePath(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

// Opens path with flags, creating it when missing. A file this call creates gets mode 0664
// exactly: the file-creation mask is shared by all threads of the service, so instead of setting
// it around the open, the mode is set on the new descriptor. O_EXCL tells whether this call
// created the file; created reports it.
cf::UniqueFd openCreating(const std::string& path, int flags, bool& created) {
    created = false;
    cf::UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode));
    if (fd) {
        created = true;
        (void)::fchmod(fd.get(), kCreateMode);
        return fd;
    }
    if (errno != EEXIST) return fd;
    // Something is there already (or a symbolic link to a missing file, which O_EXCL refuses).
    return cf::UniqueFd(::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kCreateMode));
}

// Whether the cancel file has content; a file that cannot be read counts as empty.
bool cancelFileHasContent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size != 0;
}

// The watcher thread: polls path until it has content, then raises the cancel flag, deletes the
// file and leaves the registry so that a later request can watch the path again.
void watchCancelFile(std::string path) {
    while (!cancelFileHasContent(path)) std::this_thread::sleep_for(kWatchInterval);
    WatcherRegistry& watchers = registry();
    std::lock_guard lock(watchers.mutex);
    gCancelFlag.store(1, std::memory_order_relaxed);
    ::unlink(path.c_str());
    watchers.paths.erase(path);
}

}  // namespace

std::string_view cancelFilePathFromRequest(std::string_view requestText) {
    return requestText.substr(0, requestText.find(kCancelMarker));
}

size_t activeCancelWatcherCount() {
    WatcherRegistry& watchers = registry();
    std::lock_guard lock(watchers.mutex);
    return watchers.paths.size();
}

}  // namespace vlfiles

bool isFilePathWritable_XPC(const std::string& path) {
    if (path.size() > vlfiles::kMaxProbePathBytes || !vlfiles::isWholePath(path)) return false;
    bool created = false;
    cf::UniqueFd fd = vlfiles::openCreating(path, O_RDWR | O_APPEND, created);
    if (!fd) return false;
    fd.reset();
    // Only a file this probe created is removed again; an existing one is left as it was.
    if (created) ::unlink(path.c_str());
    return true;
}

bool writeTextToUrl(const std::string& url, const std::string& text) {
    std::optional<std::string> path = cf::fileUrlToPath(url);
    if (!path) return false;
    // Create a missing file first, so that it gets mode 0664 like every file the service creates.
    bool created = false;
    if (!vlfiles::openCreating(*path, O_WRONLY, created)) return false;
    const bool written =
        cf::writeDataToUrl(url, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!written && created) ::unlink(path->c_str());
    return written;
}

bool bCreateCancelFile(const std::string& path) {
    if (!vlfiles::isWholePath(path)) return false;
    bool created = false;
    return static_cast<bool>(vlfiles::openCreating(path, O_RDWR | O_APPEND, created));
}

void vStartCancelWatcher(const std::string& path) {
    if (!vlfiles::isWholePath(path)) return;
    vlfiles::WatcherRegistry& watchers = vlfiles::registry();
    std::lock_guard lock(watchers.mutex);
    if (!watchers.paths.insert(path).second) return;  // that path is watched already
    try {
        std::thread(vlfiles::watchCancelFile, path).detach();
    } catch (const std::system_error&) {
        watchers.paths.erase(path);
    }
}

bool bCancelFileWrite(const std::string& requestText) {
    ::syslog(LOG_ERR, "helper - cancelFileWrite - argString = %s\n", requestText.c_str());
    const std::string path(vlfiles::cancelFilePathFromRequest(requestText));
    ::syslog(LOG_ERR, "helper - cancelFileWrite - argcStr = %s\n", path.c_str());
    if (!vlfiles::isWholePath(path)) return false;
    cf::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!fd) return false;
    const uint8_t cancelByte = 1;
    ssize_t written = ::write(fd.get(), &cancelByte, 1);
    if (written < 0) written = ::write(fd.get(), &cancelByte, 1);
    return written == 1;
}
