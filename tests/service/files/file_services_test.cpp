// File services: the writable-path probe, the URL writer and the cancel protocol, on real files in
// a temporary directory.
#include "service/files/file_services.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/files/file_services_internal.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs code with the process's file-creation mask set to mask, to show the code does not depend on it.
template <typename F>
auto withUmask(mode_t mask, F code) {
    mode_t old = ::umask(mask);
    auto result = code();
    ::umask(old);
    return result;
}

// Waits until no watcher runs any more (each test ends its watchers).
bool watchersEnded() {
    return vltest::waitFor([] { return vlfiles::activeCancelWatcherCount() == 0; }, 10s);
}

TEST(WritableProbe, ExistingFileIsLeftUnchanged) {
    vltest::TempDir dir;
    const std::string path = dir.file("existing.plist");
    vltest::writeFile(path, "content");
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

    EXPECT_TRUE(isFilePathWritable_XPC(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(vltest::readFile(path), "content");
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WritableProbe, Paths) {
    vltest::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        bool expected;
    };
    const Case cases[] = {
        {"new file in a writable directory", dir.file("new.plist"), true},
        {"missing directory", dir.file("missing/new.plist"), false},
        {"directory", dir.path(), false},
        {"exactly 255 bytes", dir.path() + "/" + std::string(254 - dir.path().size(), 'a'), true},
        {"256 bytes", dir.path() + "/" + std::string(255 - dir.path().size(), 'a'), false},
        {"embedded zero byte", dir.file("cut") + std::string(1, '\0') + "rest", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isFilePathWritable_XPC(c.path), c.expected);
        if (c.path != dir.path()) {
            EXPECT_FALSE(exists(c.path.substr(0, c.path.find('\0'))));
        }
    }
}

TEST(WritableProbe, DeletesNothingBehindASymbolicLink) {
    // A symbolic link counts as something existing: the probe deletes nothing.
    vltest::TempDir dir;
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(dir.file("target").c_str(), link.c_str()), 0);
    EXPECT_TRUE(isFilePathWritable_XPC(link));
    EXPECT_TRUE(exists(link));
}

TEST(UrlWriter, ReplacesContentOfFileUrlsOnly) {
    vltest::TempDir dir;
    const std::string path = dir.file("settings.plist");
    vltest::writeFile(path, "old content that is longer than the new one");
    EXPECT_TRUE(writeTextToUrl("file://" + path, "<plist/>\n"));
    EXPECT_EQ(vltest::readFile(path), "<plist/>\n");

    const std::string created = dir.file("created.plist");
    EXPECT_TRUE(withUmask(077, [&] { return writeTextToUrl("file://" + created, "x"); }));
    EXPECT_EQ(vltest::readFile(created), "x");
    EXPECT_EQ(modeOf(created), 0664u);

    EXPECT_FALSE(writeTextToUrl("http://localhost" + path, "x"));
    EXPECT_FALSE(writeTextToUrl(path, "x"));  // a bare path is not a URL
    EXPECT_FALSE(writeTextToUrl("file://" + dir.file("missing/a.plist"), "x"));
    EXPECT_EQ(vltest::readFile(path), "<plist/>\n");
}

TEST(CancelFile, IsCreatedEmptyWithMode0664WhateverTheMask) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    EXPECT_TRUE(withUmask(077, [&] { return bCreateCancelFile(path); }));
    EXPECT_EQ(modeOf(path), 0664u);
    EXPECT_EQ(vltest::readFile(path), "");

    // An existing file keeps its mode and content.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    vltest::writeFile(path, "z");
    EXPECT_TRUE(bCreateCancelFile(path));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(vltest::readFile(path), "z");

    EXPECT_FALSE(bCreateCancelFile(dir.file("missing/cancel")));
}

TEST(CancelWrite, AppendsOneByteToAnExistingFile) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    ASSERT_TRUE(bCreateCancelFile(path));
    EXPECT_TRUE(bCancelFileWrite(path + ":CancelFileName:"));
    EXPECT_TRUE(bCancelFileWrite(path));  // without the marker the whole text is the path
    EXPECT_EQ(vltest::readFile(path), std::string("\x01\x01"));

    EXPECT_FALSE(bCancelFileWrite(dir.file("gone") + ":CancelFileName:"));
    EXPECT_FALSE(exists(dir.file("gone")));
    // Request text is logged as data, never used as a format.
    EXPECT_FALSE(bCancelFileWrite(dir.file("%s%n%s%n") + ":CancelFileName:"));
}

// Runs code in a forked child whose /dev/log is a datagram socket of its own (a tmpfs over /dev in
// a mount namespace of the child) and returns the system-log messages code sent, each as received;
// nullopt with why set when the child cannot get such a /dev/log.
std::optional<std::vector<std::string>> systemLogOf(const std::function<void()>& code, std::string& why) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto fail = [&](const char* what) {
            const std::string text = std::string("!") + what + ": " + std::strerror(errno);
            (void)!::write(fds[1], text.data(), text.size());
            ::_exit(1);
        };
        if (::unshare(CLONE_NEWNS) != 0) fail("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("mount --make-rprivate /");
        if (::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) fail("mount tmpfs on /dev");
        const int log = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", "/dev/log");
        if (log < 0 || ::bind(log, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind /dev/log");
        ::closelog();
        code();
        char message[4096];
        for (ssize_t n; (n = ::recv(log, message, sizeof message, MSG_DONTWAIT)) > 0;) {
            (void)!::write(fds[1], message, static_cast<size_t>(n));
            (void)!::write(fds[1], "", 1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!out.empty() && out[0] == '!') {
        why = out.substr(1);
        return std::nullopt;
    }
    std::vector<std::string> messages;
    for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        messages.push_back(out.substr(start, end - start));
    return messages;
}

TEST(CancelWrite, LogsTheRequestAndItsPathAsText) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("needs root for a mount namespace with a /dev/log of its own");
    vltest::TempDir dir;
    const std::string path = dir.file("100%s%n cancel");
    ASSERT_TRUE(bCreateCancelFile(path));
    const std::string request = path + ":CancelFileName:%d tail";
    std::string why;
    const auto messages = systemLogOf([&] { (void)bCancelFileWrite(request); }, why);
    if (!messages) VLQUILL_SKIP_OR_FAIL("no private /dev/log: " + why);
    ASSERT_EQ(messages->size(), 2u);
    // "<11>": the user facility at the error level; the texts keep their line ends.
    EXPECT_EQ((*messages)[0].substr(0, 4), "<11>");
    EXPECT_TRUE((*messages)[0].ends_with(": helper - cancelFileWrite - argString = " + request + "\n"))
        << (*messages)[0];
    EXPECT_EQ((*messages)[1].substr(0, 4), "<11>");
    EXPECT_TRUE((*messages)[1].ends_with(": helper - cancelFileWrite - argcStr = " + path + "\n")) << (*messages)[1];
    EXPECT_EQ(vltest::readFile(path), "\x01");
}

TEST(CancelWrite, PathIsTheTextBeforeTheMarker) {
    EXPECT_EQ(vlfiles::cancelFilePathFromRequest("/tmp/c:CancelFileName:"), "/tmp/c");
    EXPECT_EQ(vlfiles::cancelFilePathFromRequest("/tmp/c:CancelFileName:x:CancelFileName:"), "/tmp/c");
    EXPECT_EQ(vlfiles::cancelFilePathFromRequest("/tmp/c"), "/tmp/c");
    EXPECT_EQ(vlfiles::cancelFilePathFromRequest(":CancelFileName:"), "");
}

TEST(CancelWatcher, CancelWriteRaisesTheFlagAndRemovesTheFile) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    ASSERT_TRUE(bCreateCancelFile(path));
    gCancelFlag.store(0, std::memory_order_relaxed);
    vStartCancelWatcher(path);
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    EXPECT_EQ(gCancelFlag.load(std::memory_order_relaxed), 0);

    ASSERT_TRUE(bCancelFileWrite(path + ":CancelFileName:"));
    EXPECT_TRUE(
        vltest::waitFor([&] { return gCancelFlag.load(std::memory_order_relaxed) == 1 && !exists(path); }, 10s));
    EXPECT_TRUE(watchersEnded());
}

TEST(CancelWatcher, OneWatcherPerPath) {
    vltest::TempDir dir;
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    ASSERT_TRUE(bCreateCancelFile(first));
    ASSERT_TRUE(bCreateCancelFile(second));
    vStartCancelWatcher(first);
    vStartCancelWatcher(first);
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    vStartCancelWatcher(second);
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 2u);

    ASSERT_TRUE(bCancelFileWrite(first));
    ASSERT_TRUE(bCancelFileWrite(second));
    ASSERT_TRUE(watchersEnded());
    // Once a watcher has ended, the path can be watched again.
    ASSERT_TRUE(bCreateCancelFile(first));
    vStartCancelWatcher(first);
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    ASSERT_TRUE(bCancelFileWrite(first));
    EXPECT_TRUE(watchersEnded());
}

TEST(CancelWatcher, KeepsPollingWhenTheFileIsRemoved) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    ASSERT_TRUE(bCreateCancelFile(path));
    gCancelFlag.store(0, std::memory_order_relaxed);
    vStartCancelWatcher(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Nothing to wait for here: give the watcher several polling turns to (wrongly) give up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    EXPECT_EQ(gCancelFlag.load(std::memory_order_relaxed), 0);

    ASSERT_TRUE(bCreateCancelFile(path));
    ASSERT_TRUE(bCancelFileWrite(path));
    EXPECT_TRUE(
        vltest::waitFor([&] { return gCancelFlag.load(std::memory_order_relaxed) == 1 && !exists(path); }, 10s));
    EXPECT_TRUE(watchersEnded());
}

}  // namespace
