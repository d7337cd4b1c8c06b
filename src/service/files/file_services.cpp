// SPDX-License-Identifier: Apache-2.0
// File services of the dialog support service: the writable-path probe, the URL writer and the
// cancel protocol (cancel file, watcher thread, cancel write).
#include "service/files/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/cf/cf_value.hpp"
#include "platform/cf/unique_fd.hpp"
#include "service/files/file_services_internal.hpp"

namespace vlfiles {

// The cancel files of running queries, by device and inode, with the flags of the queries bound
// to each. Every access is made under the mutex.
struct CancelRegistry {
    struct Entry {
        std::string path;  // where the service made the file
        // Held open while the entry lives, so that no other file can get the same inode number.
        cf::UniqueFd fd;
        int users = 0;
        std::vector<QueryCancel*> queries;
    };
    std::mutex mutex;
    std::map<QueryCancel::Key, Entry> files;
    std::atomic<size_t> watchers{0};

    // The process's one registry.
    static CancelRegistry& instance() {
        static CancelRegistry registry;
        return registry;
    }
    // Raises the flags of every query bound to a cancel file.
    static void raiseFlags(const Entry& entry) {
        for (QueryCancel* query : entry.queries) query->flag_.store(1);
    }
    // The identity of a file's status.
    static QueryCancel::Key keyOf(const struct stat& st) {
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
};

namespace {

constexpr mode_t kCreateMode = 0664;
constexpr size_t kMaxProbePathBytes = 255;
constexpr std::chrono::milliseconds kWatchInterval{20};
// Bytes of a file's name kept in the name of the temporary file that replaces it.
constexpr size_t kTempNameKept = 200;

// A path the kernel sees as it was sent: an embedded zero byte would cut it short.
bool isWholePath(std::string_view path) {
    return !path.empty() && path.find('\0') == std::string_view::npos;
}

// The folder part of a path ("." for a bare name) and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether a new file can be created in folder, without creating one: an unnamed temporary file
// is made and dropped; where the file system has none, the folder's permissions decide.
bool folderTakesNewFile(const std::string& folder) {
    cf::UniqueFd probe(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (probe) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR) return false;
    struct stat st = {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Where a write to path lands: the path itself, or the file a symbolic link leads to.
struct WriteTarget {
    std::string path;
    bool exists = false;
    struct stat st = {};
};

// The target of a write to path; nullopt for anything but a regular file (also through a
// symbolic link) or a missing name in an existing folder. Opens nothing.
std::optional<WriteTarget> writeTarget(const std::string& path) {
    WriteTarget target;
    if (::lstat(path.c_str(), &target.st) != 0) {
        if (errno != ENOENT) return std::nullopt;
        const auto [folder, name] = splitPath(path);
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return std::nullopt;
        target.path = path;
        return target;
    }
    if (S_ISLNK(target.st.st_mode)) {
        // A dangling link is refused: following it would create a file somewhere else.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return std::nullopt;
        target.path = resolved;
        std::free(resolved);
        if (::lstat(target.path.c_str(), &target.st) != 0) return std::nullopt;
    } else {
        target.path = path;
    }
    if (!S_ISREG(target.st.st_mode)) return std::nullopt;
    target.exists = true;
    return target;
}

// Whether an existing regular file may be opened for writing; opened without creating or
// truncating anything and without waiting, and only when it still is a regular file.
bool regularFileWritable(const std::string& path) {
    cf::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st = {};
    return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes all of bytes to fd; false on any error (a full disk, a file-size limit).
bool writeAllBytes(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Whether the cancel file has content; a file that cannot be read counts as empty.
bool cancelFileHasContent(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size != 0;
}

}  // namespace

size_t activeCancelWatcherCount() {
    return CancelRegistry::instance().watchers.load();
}

size_t boundCancelFileCount() {
    CancelRegistry& registry = CancelRegistry::instance();
    std::lock_guard lock(registry.mutex);
    return registry.files.size();
}

bool isFilePathWritable_XPC(std::string_view pathText) {
    // Checked before anything is copied: the text may be as long as a frame.
    if (pathText.size() > kMaxProbePathBytes || !isWholePath(pathText)) return false;
    const auto target = writeTarget(std::string(pathText));
    if (!target) return false;
    if (target->exists && !regularFileWritable(target->path)) return false;
    return folderTakesNewFile(splitPath(target->path).first);
}

bool writeTextToUrl(const std::string& url, std::string_view text) {
    const std::optional<std::string> path = cf::fileUrlToPath(url);
    if (!path || !isWholePath(*path)) return false;
    const auto target = writeTarget(*path);
    // A file that may not be written is not replaced either.
    if (!target || (target->exists && !regularFileWritable(target->path))) return false;
    const auto [folder, name] = splitPath(target->path);
    std::string temp = folder + "/." + name.substr(0, kTempNameKept) + ".XXXXXX";
    cf::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return false;
    bool ok = ::fchmod(fd.get(), target->exists ? (target->st.st_mode & 07777) : kCreateMode) == 0;
    // Keeps the group (and, for root, the owner) of the file it replaces where it may.
    if (ok && target->exists && ::fchown(fd.get(), target->st.st_uid, target->st.st_gid) != 0)
        (void)!::fchown(fd.get(), static_cast<uid_t>(-1), target->st.st_gid);
    ok = ok && writeAllBytes(fd.get(), text) && ::fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target->path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

QueryCancel::QueryCancel(std::string path, Key key, std::optional<int32_t> initialFlag)
    : path_(std::move(path)), key_(key), hasFlag_(initialFlag.has_value()), flag_(initialFlag.value_or(0)) {}

std::unique_ptr<QueryCancel> QueryCancel::bind(const std::string& path, std::optional<int32_t> initialFlag) {
    if (!isWholePath(path)) return nullptr;
    CancelRegistry& registry = CancelRegistry::instance();
    std::lock_guard lock(registry.mutex);
    struct stat st = {};
    cf::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kCreateMode));
    if (fd) {
        // The mode is set on the descriptor: the file-creation mask is shared by every thread.
        if (::fchmod(fd.get(), kCreateMode) != 0 || ::fstat(fd.get(), &st) != 0) {
            ::unlink(path.c_str());
            return nullptr;
        }
        auto query = std::unique_ptr<QueryCancel>(new QueryCancel(path, CancelRegistry::keyOf(st), initialFlag));
        auto& entry = registry.files[query->key_];
        entry.path = path;
        entry.fd = std::move(fd);
        entry.users = 1;
        entry.queries.push_back(query.get());
        return query;
    }
    if (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return nullptr;
    auto found = registry.files.find(CancelRegistry::keyOf(st));
    if (found == registry.files.end()) return nullptr;  // not a file the service made
    auto query = std::unique_ptr<QueryCancel>(new QueryCancel(path, found->first, initialFlag));
    ++found->second.users;
    found->second.queries.push_back(query.get());
    return query;
}

void QueryCancel::startWatcher() {
    if (!hasFlag_ || watcher_.joinable()) return;
    CancelRegistry& registry = CancelRegistry::instance();
    registry.watchers.fetch_add(1);
    try {
        watcher_ = std::jthread([this, &registry](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            while (!stop.stop_requested()) {
                if (cancelFileHasContent(path_)) {
                    flag_.store(1);
                    break;
                }
                wake.wait_for(lock, stop, kWatchInterval, [] { return false; });
            }
            registry.watchers.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        // No thread to be had: a cancel write still reaches the query through the registry.
        registry.watchers.fetch_sub(1);
    }
}

QueryCancel::~QueryCancel() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    CancelRegistry& registry = CancelRegistry::instance();
    std::lock_guard lock(registry.mutex);
    auto found = registry.files.find(key_);
    if (found == registry.files.end()) return;
    auto& queries = found->second.queries;
    std::erase(queries, this);
    if (--found->second.users > 0) return;
    // Removed only while the name still leads to the file the service made.
    struct stat st = {};
    if (::lstat(found->second.path.c_str(), &st) == 0 && CancelRegistry::keyOf(st) == key_)
        ::unlink(found->second.path.c_str());
    registry.files.erase(found);
}

bool writeCancelFile(std::string_view requestText, const std::string& path) {
    ::syslog(LOG_ERR, "helper - cancelFileWrite - argString = %.*s\n", static_cast<int>(requestText.size()),
             requestText.data());
    ::syslog(LOG_ERR, "helper - cancelFileWrite - argcStr = %s\n", path.c_str());
    if (!isWholePath(path)) return false;
    cf::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st = {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    CancelRegistry& registry = CancelRegistry::instance();
    std::lock_guard lock(registry.mutex);
    auto found = registry.files.find(CancelRegistry::keyOf(st));
    if (found == registry.files.end()) return false;  // no running query owns this file
    const uint8_t cancelByte = 1;
    ssize_t written = ::write(fd.get(), &cancelByte, 1);
    if (written < 0) written = ::write(fd.get(), &cancelByte, 1);
    if (written != 1) return false;
    CancelRegistry::raiseFlags(found->second);
    return true;
}

}  // namespace vlfiles
