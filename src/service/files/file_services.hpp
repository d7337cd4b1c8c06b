// File services of the dialog support service: the writable-path probe, the URL writer, and the
// cancel protocol (cancel file, watcher thread, cancel write).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The process-wide cancel flag: 1 asks the running SNMP query to stop. Relaxed loads and stores.
extern std::atomic<int32_t> gCancelFlag;

// Whether a file can be created or written at path, changing nothing on disk.
bool isFilePathWritable_XPC(const std::string& path);

// Replaces the content of the file named by a file URL with text. False for other URLs.
bool writeTextToUrl(const std::string& url, const std::string& text);

// Creates the cancel file when missing (empty, mode 0664) and closes it; false when it cannot be
// opened.
bool bCreateCancelFile(const std::string& path);

// Starts the detached watcher for a cancel file unless one already watches that path: it polls
// every 0.02 s and, once the file has content, sets gCancelFlag to 1, deletes the file and ends.
void vStartCancelWatcher(const std::string& path);

// Appends the cancel byte to an existing cancel file (logging the request to syslog at LOG_ERR).
// True when the byte was written.
bool bCancelFileWrite(const std::string& requestText);
