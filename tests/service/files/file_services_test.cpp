// SPDX-License-Identifier: Apache-2.0
// File services: the writable-path probe, the URL writer and the cancel protocol, on real files in
// a temporary directory.
#include "service/files/file_services.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.hpp"
#include "service/files/file_services_internal.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using vlfiles::isFilePathWritable_XPC;
using vlfiles::QueryCancel;
using vlfiles::writeTextToUrl;

// A cancel write for path, as the handler makes it from the request "path:CancelFileName:".
bool cancelWrite(const std::string& path) {
    return vlfiles::writeCancelFile(path + ":CancelFileName:", path);
}

bool exists(const std::string& path) {
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat st = {};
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
    struct stat st = {};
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

// Names of the entries of a folder, sorted.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder with a regular file, a FIFO, a dangling symbolic link and a link to the file.
struct SpecialFiles {
    vltest::TempDir dir;
    std::string file = dir.file("file"), fifo = dir.file("fifo"), dangling = dir.file("dangling"),
                link = dir.file("link");
    SpecialFiles() {
        vltest::writeFile(file, "old");
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        EXPECT_EQ(::symlink(dir.file("target").c_str(), dangling.c_str()), 0);
        EXPECT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    }
};

TEST(WritableProbe, RefusesAllButRegularFilesWithoutBlockingOrCreating) {
    SpecialFiles f;
    const auto before = listing(f.dir.path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(isFilePathWritable_XPC(f.fifo));
    EXPECT_FALSE(isFilePathWritable_XPC(f.dangling));
    EXPECT_FALSE(isFilePathWritable_XPC("/dev/null"));
    EXPECT_TRUE(isFilePathWritable_XPC(f.link));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(listing(f.dir.path()), before) << "the dangling link's target must not be created";
    EXPECT_EQ(vltest::readFile(f.file), "old");
}

using vltest::FileSizeLimit;

TEST(UrlWriter, ReplacesAtomicallyKeepingTheMode) {
    SpecialFiles f;
    ASSERT_EQ(::chmod(f.file.c_str(), 0640), 0);
    EXPECT_TRUE(writeTextToUrl("file://" + f.file, "new content"));
    EXPECT_EQ(vltest::readFile(f.file), "new content");
    EXPECT_EQ(modeOf(f.file), 0640u);

    // Through a link the file it leads to is replaced; the link stays a link.
    EXPECT_TRUE(writeTextToUrl("file://" + f.link, "via link"));
    EXPECT_EQ(vltest::readFile(f.file), "via link");
    struct stat st = {};
    ASSERT_EQ(::lstat(f.link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A file its owner may not write is not replaced (root may write anything).
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(f.file.c_str(), 0444), 0);
        EXPECT_FALSE(writeTextToUrl("file://" + f.file, "x"));
        EXPECT_FALSE(isFilePathWritable_XPC(f.file));
        EXPECT_EQ(vltest::readFile(f.file), "via link");
    }

    const auto before = listing(f.dir.path());
    EXPECT_FALSE(writeTextToUrl("file://" + f.fifo, "x"));
    EXPECT_FALSE(writeTextToUrl("file://" + f.dangling, "x"));
    EXPECT_FALSE(writeTextToUrl("file://" + f.dir.path(), "x"));
    EXPECT_EQ(listing(f.dir.path()), before);
}

TEST(UrlWriter, FailedWriteLeavesTheOldFile) {
    vltest::TempDir dir;
    const std::string path = dir.file("settings.plist");
    vltest::writeFile(path, "old settings");
    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(writeTextToUrl("file://" + path, std::string(4096, 'n')));
    }
    EXPECT_EQ(vltest::readFile(path), "old settings");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"settings.plist"}) << "no temporary file is left";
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

TEST(CancelFile, IsCreatedEmptyWithMode0664AndRemovedWithItsQuery) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    auto query = withUmask(077, [&] { return QueryCancel::bind(path, 0); });
    ASSERT_TRUE(query);
    EXPECT_EQ(modeOf(path), 0664u);
    EXPECT_EQ(vltest::readFile(path), "");
    ASSERT_NE(query->flag(), nullptr);
    EXPECT_EQ(query->flag()->load(), 0);
    query.reset();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(vlfiles::boundCancelFileCount(), 0u);

    // Without a cancel flag the file is made and removed all the same.
    query = QueryCancel::bind(path, std::nullopt);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->flag(), nullptr);
    EXPECT_TRUE(exists(path));
    query.reset();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(QueryCancel::bind(path, 1)->flag()->load(), 1) << "a request's flag of 1 cancels at once";
}

TEST(CancelFile, FilesTheServiceDidNotMakeAreRefusedAndLeftAlone) {
    SpecialFiles f;
    const std::string emptyFile = f.dir.file("empty");
    vltest::writeFile(emptyFile, "");
    ASSERT_EQ(::chmod(f.file.c_str(), 0600), 0);
    const auto before = listing(f.dir.path());
    for (const std::string& path : {f.file, emptyFile, f.fifo, f.dangling, f.link, f.dir.file("missing/c")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(QueryCancel::bind(path, 0));
        EXPECT_FALSE(cancelWrite(path));
    }
    EXPECT_EQ(listing(f.dir.path()), before);
    EXPECT_EQ(vltest::readFile(f.file), "old");
    EXPECT_EQ(modeOf(f.file), 0600u);
    EXPECT_EQ(vltest::readFile(emptyFile), "");
    EXPECT_EQ(vlfiles::boundCancelFileCount(), 0u);
}

TEST(CancelFile, QueriesOnOneFileShareItAndACancelReachesOnlyThem) {
    vltest::TempDir dir;
    const std::string shared = dir.file("shared"), other = dir.file("other");
    auto first = QueryCancel::bind(shared, 0);
    auto second = QueryCancel::bind(dir.path() + "//shared", 0);
    auto bystander = QueryCancel::bind(other, 0);
    ASSERT_TRUE(first && second && bystander);
    EXPECT_TRUE(cancelWrite(shared));
    EXPECT_EQ(first->flag()->load(), 1);
    EXPECT_EQ(second->flag()->load(), 1);
    EXPECT_EQ(bystander->flag()->load(), 0);
    // A file that received its cancel byte is no longer empty: a new query cannot join it.
    EXPECT_FALSE(QueryCancel::bind(shared, 0));

    first.reset();
    EXPECT_TRUE(exists(shared)) << "still in use by the second query";
    second.reset();
    EXPECT_FALSE(exists(shared));
    EXPECT_FALSE(cancelWrite(shared)) << "its queries have ended";
    EXPECT_EQ(bystander->flag()->load(), 0);
}

TEST(CancelWrite, AppendsOneByteToTheCancelFileOfARunningQuery) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    auto query = QueryCancel::bind(path, 0);
    ASSERT_TRUE(query);
    EXPECT_TRUE(cancelWrite(path));
    EXPECT_TRUE(cancelWrite(path));
    EXPECT_EQ(vltest::readFile(path), std::string("\x01\x01"));
    EXPECT_EQ(query->flag()->load(), 1);

    EXPECT_FALSE(cancelWrite(dir.file("gone")));
    EXPECT_FALSE(exists(dir.file("gone")));
    // Request text is logged as data, never used as a format.
    EXPECT_FALSE(cancelWrite(dir.file("%s%n%s%n")));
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
    auto query = QueryCancel::bind(path, 0);
    ASSERT_TRUE(query);
    const std::string request = path + ":CancelFileName:%d tail";
    std::string why;
    const auto messages = systemLogOf([&] { (void)vlfiles::writeCancelFile(request, path); }, why);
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

TEST(CancelWatcher, ContentRaisesTheFlagAndTheWatcherEndsWithItsQuery) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    auto query = QueryCancel::bind(path, 0);
    ASSERT_TRUE(query);
    query->startWatcher();
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    // Content written by someone else than the cancel write is seen by the watcher.
    vltest::writeFile(path, "\x01");
    EXPECT_TRUE(vltest::waitFor([&] { return query->flag()->load() == 1; }, 10s));
    EXPECT_TRUE(watchersEnded());
    query.reset();
    EXPECT_FALSE(exists(path));

    // A watcher whose file never gets content ends with its query, at once.
    query = QueryCancel::bind(path, 0);
    ASSERT_TRUE(query);
    query->startWatcher();
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    query.reset();
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 0u);
    EXPECT_FALSE(exists(path));

    // No flag, no watcher.
    query = QueryCancel::bind(path, std::nullopt);
    ASSERT_TRUE(query);
    query->startWatcher();
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 0u);
}

TEST(CancelWatcher, KeepsPollingWhenTheFileIsRemoved) {
    vltest::TempDir dir;
    const std::string path = dir.file("cancel");
    auto query = QueryCancel::bind(path, 0);
    ASSERT_TRUE(query);
    query->startWatcher();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Nothing to wait for here: give the watcher several polling turns to (wrongly) give up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(vlfiles::activeCancelWatcherCount(), 1u);
    EXPECT_EQ(query->flag()->load(), 0);

    vltest::writeFile(path, "\x01");
    EXPECT_TRUE(vltest::waitFor([&] { return query->flag()->load() == 1; }, 10s));
    query.reset();
    EXPECT_TRUE(exists(path)) << "a file someone else put there is not the service's to remove";
    EXPECT_TRUE(watchersEnded());
}

}  // namespace
