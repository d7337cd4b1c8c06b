// SPDX-License-Identifier: Apache-2.0
// File services of the dialog support service: the writable-path probe, the URL writer, and the
// cancel protocol (cancel file, watcher thread, cancel write).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vlfiles {

struct CancelRegistry;

// Whether the URL writer could store a file at path: an existing regular file (a symbolic link is
// followed) that can be opened for writing, or a missing name, in a folder that takes a new file.
// Changes nothing on disk, creates nothing, and never opens anything but a regular file.
bool isFilePathWritable_XPC(std::string_view path);

// Replaces the file named by a file URL with text, atomically: the text goes to a temporary file
// in the same folder, which then takes the file's place (an existing file's mode is kept, a new
// file gets mode 0664). When anything fails the old file is left as it was. False for other
// URLs and for anything but a regular file or a missing name.
bool writeTextToUrl(const std::string& url, std::string_view text);

// One SNMP query's cancel file and its own cancel flag. While the binding lives, a cancel write
// for that file (and a watcher that sees content in it) sets this query's flag and no other.
// Ending the binding stops its watcher, and the service removes the cancel file once the last
// query bound to it has ended.
class QueryCancel {
public:
    // Binds a query to the cancel file at path. A missing file is created empty, mode 0664. An
    // existing one is taken only when it is an empty regular file that the service made for a
    // query still running (the two queries then share it); anything else gives null and nothing
    // on disk changes. initialFlag is the request's cancel flag (absent for "NULL").
    static std::unique_ptr<QueryCancel> bind(const std::string& path, std::optional<int32_t> initialFlag);
    ~QueryCancel();
    QueryCancel(const QueryCancel&) = delete;
    QueryCancel& operator=(const QueryCancel&) = delete;

    // The query's own flag (1 asks it to stop), or null when the request carried none.
    const std::atomic<int32_t>* flag() const { return hasFlag_ ? &flag_ : nullptr; }
    // Starts the watcher, which polls the cancel file every 0.02 s and raises the flag once the
    // file has content; it ends then, or with the binding. Nothing happens without a flag.
    void startWatcher();

private:
    struct Key {
        uint64_t device;
        uint64_t inode;
        bool operator==(const Key&) const = default;
        bool operator<(const Key& other) const {
            return device != other.device ? device < other.device : inode < other.inode;
        }
    };
    QueryCancel(std::string path, Key key, std::optional<int32_t> initialFlag);

    std::string path_;
    Key key_;
    bool hasFlag_;
    std::atomic<int32_t> flag_;
    std::jthread watcher_;

    friend struct CancelRegistry;
};

// The cancel writer: logs the request text and the cancel-file path cut from it to the system log
// (LOG_ERR), appends the cancel byte to that file when it is the cancel file of a running query,
// and raises the flags of the queries bound to it. False, with nothing written, for a path that
// is not such a file.
bool writeCancelFile(std::string_view requestText, const std::string& path);

}  // namespace vlfiles
