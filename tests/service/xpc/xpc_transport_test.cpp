// SPDX-License-Identifier: Apache-2.0
// The socket transport in-process: framing, the listener's socket file, per-connection order,
// independence of connections, broken input, and the command-line client.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "service/xpc/client.hpp"
#include "service/xpc/client_cli.hpp"
#include "service/xpc/framing.hpp"
#include "service/xpc/listener.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;

// Gives the length prefix alone, so a test can announce a length that the bytes after it do not
// match, as in header(10) + "abc".
std::string header(uint32_t length) {
    unsigned char h[4];
    xpc::encodeHeader(length, h);
    return std::string(reinterpret_cast<char*>(h), 4);
}

// Takes a view with its own length, so zero bytes inside the body are kept.
std::string frame(std::string_view body) {
    return header(static_cast<uint32_t>(body.size())) + std::string(body);
}

TEST(FrameDecoder, CutsFramesAtEveryChunking) {
    // The four frames take 5, 4, 70004 and 12 bytes, 70025 in all. The last literal needs its
    // explicit count of 8, as it would otherwise end at the zero byte.
    std::string stream = frame("a") + frame("") + frame(std::string(70000, 'x')) + frame(std::string("sel\0text", 8));
    // Chunks of 1 and 3 bytes split the headers themselves, 5 is exactly the first frame, and the
    // last value hands over the whole stream in one append.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{4096}, stream.size()}) {
        xpc::FrameDecoder decoder;
        std::vector<std::string> got;
        std::string body;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk may be short: with 4096 it is 393 bytes. One append can complete
            // several frames, so the decoder is drained before the next one.
            decoder.append(stream.data() + at, std::min(chunk, stream.size() - at));
            while (decoder.next(body) == xpc::FrameStatus::kFrame) got.push_back(body);
        }
        ASSERT_EQ(got.size(), 4u) << "chunk " << chunk;
        EXPECT_EQ(got[0], "a");
        EXPECT_EQ(got[1], "");
        EXPECT_EQ(got[2], std::string(70000, 'x'));
        EXPECT_EQ(got[3], std::string("sel\0text", 8));
        EXPECT_EQ(decoder.pending(), 0u);
    }
}

// The limit itself is still allowed: a header announcing kMaxFrameSize makes the decoder ask for
// the body, one more byte is refused. The verdict comes from the four header bytes, before a body
// is there to be buffered.
TEST(FrameDecoder, RejectsMoreThanSixteenMebibytesAtTheHeader) {
    std::string body;
    xpc::FrameDecoder atLimit;
    std::string h = header(static_cast<uint32_t>(xpc::kMaxFrameSize));
    atLimit.append(h.data(), h.size());
    EXPECT_EQ(atLimit.next(body), xpc::FrameStatus::kNeedMore);

    for (uint32_t length : {static_cast<uint32_t>(xpc::kMaxFrameSize + 1), 0xFFFFFFFFu}) {
        xpc::FrameDecoder over;
        h = header(length);
        over.append(h.data(), h.size());
        EXPECT_EQ(over.next(body), xpc::FrameStatus::kTooLarge);
    }
}

// A share is taken with an amount and a deadline, and given back by reset(). With 60 of 100 bytes
// held, 41 do not fit, and the call gives up after its 50 ms.
TEST(FrameBudget, FramesWaitForTheirShareAndGiveItBack) {
    xpc::FrameBudget budget(100);
    const auto soon = [] { return std::chrono::steady_clock::now() + 50ms; };
    auto first = budget.acquire(60, soon());
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.acquire(41, soon())) << "only 40 bytes are left";
    // A request that could never fit has to fail at once. With this deadline, waiting for room
    // would hang the test.
    EXPECT_FALSE(budget.acquire(101, std::chrono::steady_clock::time_point::max())) << "more than the whole budget";
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        first->reset();
    });
    // Needs the full 100 bytes, so it can succeed only after the releaser has given back the 60,
    // well within the 10 seconds.
    auto second = budget.acquire(100, std::chrono::steady_clock::now() + 10s);
    releaser.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(budget.inUse(), 100u);
    second->reset();
    EXPECT_EQ(budget.inUse(), 0u);
}

// Two ways for a frame to get stuck with the same result: in the first case 7 of 10 body bytes
// never come, in the second all bytes are there but only 40 KiB of budget are left for a 100 KiB
// body.
TEST(FrameReader, FrameThatDoesNotArriveInTimeOrFindsNoBudgetIsGivenUp) {
    constexpr size_t kBudget = 1024 * 1024;
    constexpr size_t kLarge = 100 * 1024;  // charged to the budget
    xpc::FrameBudget budget(kBudget);
    const struct {
        const char* name;
        std::string bytes;
        size_t heldElsewhere;
    } cases[] = {
        {"body cut short", header(10) + "abc", 0},
        {"no budget left", header(kLarge) + std::string(kLarge, 'b'), kBudget - 40 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case acquires zero bytes, which has to succeed even with a deadline that is
        // already due.
        auto held = budget.acquire(c.heldElsewhere, std::chrono::steady_clock::now());
        ASSERT_TRUE(held);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        cf::UniqueFd reading(fds[0]), writing(fds[1]);
        // Nothing reads yet, so the whole message has to fit into the socket's buffer for this
        // call to return.
        ASSERT_TRUE(xpc::writeAll(writing.get(), c.bytes));
        std::atomic<int64_t> idleSince{0};
        xpc::FrameReader reader(reading.get(), {.budget = &budget, .frameTimeout = 200ms, .idleSince = &idleSince});
        std::string body;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reader.read(body), xpc::ReadStatus::kTimedOut);
        // Slightly less than the frame timeout of 200 ms, to leave room for timer inaccuracy while
        // still showing that the reader waited.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
        EXPECT_EQ(idleSince.load(), 0) << "a frame was under way";
        // With the share held by the test returned, anything still in use would belong to the
        // frame that timed out. The reader is still alive here, so its destructor cannot be what
        // gave the share back.
        held->reset();
        EXPECT_EQ(budget.inUse(), 0u);
    }
}

// A connected socket pair: the reading end first.
std::pair<cf::UniqueFd, cf::UniqueFd> socketPair() {
    int fds[2];
    // On failure both descriptors are left empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    return {cf::UniqueFd(fds[0]), cf::UniqueFd(fds[1])};
}

TEST(FrameReader, HeadersAloneHoldAlmostNoBudget) {
    // Four peers announce frames as large as a quarter of the budget each and send no body: a
    // small frame on a fifth connection is read at once, and each of the four holds one read
    // step at most.
    constexpr size_t kBudget = 4 * 1024 * 1024;
    // Were the announced sizes charged in full, four times 1 MiB would use up all 4 MiB and leave
    // nothing for the fifth connection.
    xpc::FrameBudget budget(kBudget);
    std::vector<std::pair<cf::UniqueFd, cf::UniqueFd>> silent;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(socketPair());
        ASSERT_TRUE(xpc::writeAll(silent.back().second.get(), header(kBudget / 4)));
        // The descriptor number is copied into the thread, because the vector may move its
        // elements when the next pair is added.
        readers.emplace_back([&budget, fd = silent.back().first.get()] {
            xpc::FrameReader reader(fd, {.budget = &budget, .frameTimeout = 10s});
            std::string body;
            (void)reader.read(body);
        });
    }
    // Waits until all four readers have taken their step of 64 KiB, 256 KiB together, so the small
    // frame is read while they hold it.
    ASSERT_TRUE(vltest::waitFor([&] { return budget.inUse() == 4 * 64 * 1024; }, 10s)) << budget.inUse();
    auto [reading, writing] = socketPair();
    ASSERT_TRUE(xpc::writeAll(writing.get(), frame("small")));
    xpc::FrameReader reader(reading.get(), {.budget = &budget, .frameTimeout = 10s});
    std::string body;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.read(body), xpc::ReadStatus::kFrame);
    EXPECT_EQ(body, "small");
    // Far below the 10 second frame timeout, so the small frame cannot have been waiting for the
    // silent ones to expire.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Ends the four streams, so the readers return now instead of sitting out their frame timeout
    // before the join.
    for (auto& [r, w] : silent) ::shutdown(w.get(), SHUT_RDWR);
    for (auto& t : readers) t.join();
}

TEST(FrameReader, AStalledFrameGivesUpItsBudgetOnlyWhenAnotherWaitsForIt) {
    // A frame holding most of the budget whose peer stops sending keeps its share while nobody
    // else needs it, and gives it up a stall timeout after another frame starts waiting.
    constexpr size_t kFrame = 200 * 1024;
    // The stalled frame holds at least 100 KiB, the half that was sent. The second needs 200 KiB,
    // and 300 do not fit into 256, so it cannot complete until the first gives up its share.
    xpc::FrameBudget budget(256 * 1024);
    // The two timeouts are far apart on purpose: the second read has to finish within 5 seconds,
    // which the stall timeout allows and the frame timeout of 20 seconds would not.
    const xpc::ReadLimits limits{.budget = &budget, .frameTimeout = 20s, .stallTimeout = 200ms};
    auto [stalledReading, stalledWriting] = socketPair();
    ASSERT_TRUE(xpc::writeAll(stalledWriting.get(), header(kFrame) + std::string(kFrame / 2, 's')));
    std::atomic<bool> stalledDone{false};
    // Starts as a value the test does not expect, so a thread that never stored its result could
    // not pass. It is a plain variable, read only after the join.
    xpc::ReadStatus stalledStatus = xpc::ReadStatus::kFrame;
    std::thread stalled([&, fd = stalledReading.get()] {
        xpc::FrameReader reader(fd, limits);
        std::string body;
        stalledStatus = reader.read(body);
        stalledDone.store(true);
    });
    ASSERT_TRUE(vltest::waitFor([&] { return budget.inUse() >= kFrame / 2; }, 10s)) << budget.inUse();
    // Longer than the stall timeout, with nobody waiting: the frame is still under way.
    EXPECT_FALSE(vltest::waitFor([&] { return stalledDone.load(); }, 600ms));

    auto [reading, writing] = socketPair();
    const std::string body(kFrame, 'w');
    // Writes from its own thread, since 200 KiB may be more than the socket takes before someone
    // reads.
    std::thread writer([&, fd = writing.get()] { (void)xpc::writeAll(fd, frame(body)); });
    xpc::FrameReader reader(reading.get(), limits);
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.read(got), xpc::ReadStatus::kFrame);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(got, body);
    writer.join();
    stalled.join();
    EXPECT_EQ(stalledStatus, xpc::ReadStatus::kTimedOut);
}

// The frames add up to 1600 KiB and just one fits as a whole. Two that each held 128 KiB would
// fill the budget with neither able to finish, which is the deadlock this test would run into.
TEST(FrameReader, LargeFramesAtOnceBeyondTheBudgetAllComplete) {
    // Eight frames of 200 KiB each against a budget of 256 KiB, all sent at the same time in small
    // pieces: frames that each hold a part must not wait for each other for ever.
    constexpr size_t kFrame = 200 * 1024;
    xpc::FrameBudget budget(256 * 1024);
    std::atomic<int> complete{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&budget, &complete, i] {
            auto [reading, writing] = socketPair();
            // Each thread sends its own letter, so bytes that ended up in another connection's
            // frame would fail the comparison.
            const std::string message = frame(std::string(kFrame, static_cast<char>('a' + i)));
            std::thread writer([&, fd = writing.get()] {
                // A message of 204804 bytes goes out in 51 writes, the last one of 4 bytes, which
                // keeps the eight frames growing side by side.
                for (size_t at = 0; at < message.size(); at += 4096)
                    if (!xpc::writeAll(fd, std::string_view(message).substr(at, 4096))) return;
            });
            xpc::FrameReader reader(reading.get(), {.budget = &budget, .frameTimeout = 20s});
            std::string body;
            if (reader.read(body) == xpc::ReadStatus::kFrame && body == std::string(kFrame, static_cast<char>('a' + i)))
                complete.fetch_add(1);
            reader.releaseFrame();
            writer.join();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(complete.load(), 8);
    // All readers are gone by now, so a remainder would be a share that was taken and never given
    // back.
    EXPECT_EQ(budget.inUse(), 0u);
}

// The selector ends at the first zero byte and everything after it is text, later zero bytes and
// colons included. A lone zero byte is a valid request with both parts empty, while a body without
// one is refused.
TEST(FrameDecoder, SplitsRequestsAtTheFirstZeroByte) {
    struct Case {
        std::string body;
        bool ok;
        std::string selector, text;
    } cases[] = {
        {std::string("pdeSnmpGet_XPC:reply:\0a:arg:", 28), true, "pdeSnmpGet_XPC:reply:", "a:arg:"},
        {std::string("s\0a\0b", 5), true, "s", std::string("a\0b", 3)},
        {std::string("\0", 1), true, "", ""},
        {"no zero byte", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        auto parts = xpc::splitRequest(c.body);
        ASSERT_EQ(parts.has_value(), c.ok) << c.body;
        // A refused body has no parts to look at.
        if (!c.ok) continue;
        EXPECT_EQ(parts->selector, c.selector);
        EXPECT_EQ(parts->text, c.text);
    }
    // The encoder returns the complete frame, header included: 4 bytes for the length 3, then the
    // body.
    EXPECT_EQ(xpc::encodeRequest("s", "t"), frame(std::string("s\0t", 3)));
}

// Holds requests until opened.
class Gate {
public:
    // There is no way to close the gate again: later calls of pass() return at once, and opening
    // it twice does no harm.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts itself before it waits, so a test can learn that a request has arrived while it is
    // still held. Both kinds of waiter share one condition variable, hence notify_all and a
    // predicate for each.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Gives up after 10 seconds and returns false, so a request that never arrives fails the test
    // instead of hanging it.
    bool waitForWaiters(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    // Counts all calls of pass() so far and is never lowered, so it also shows requests that came
    // after the gate was opened.
    int waiting_ = 0;
};

// "echo:" (and, for the command-line client, the file probe's selector) replies with its text,
// "block:" waits at the gate, "async:" replies from another thread, "twice:" replies twice;
// other selectors are unknown.
class TestObject : public xpc::ExportedObject {
public:
    explicit TestObject(Gate& gate) : gate_(gate) {}
    // Returning false means the selector is unknown; the tests then expect the connection to be
    // closed without a reply.
    bool invoke(std::string_view selector, const std::string& request, xpc::ReplyBlock reply) override {
        if (selector == "echo:" || selector == "isFilePathWritable_XPC:reply:") {
            reply(request);
        } else if (selector == "block:") {
            // Blocks inside the call itself, which keeps this connection busy and its slot taken
            // until the gate opens.
            gate_.pass();
            reply("unblocked " + request);
        } else if (selector == "async:") {
            // The thread is detached and outlives this call, so it takes copies of the reply block
            // and the request.
            std::thread([reply, request] {
                std::this_thread::sleep_for(20ms);
                reply("async " + request);
            }).detach();
        } else if (selector == "twice:") {
            reply("first");
            // The tests expect this second reply to be dropped and not to take the place of the
            // next request's reply.
            reply("second");
        } else {
            return false;
        }
        return true;
    }

private:
    Gate& gate_;
};

// Gives each connection a TestObject of its own, while all of them share the test's one gate.
class TestDelegate : public xpc::ListenerDelegate {
public:
    explicit TestDelegate(Gate& gate) : gate_(gate) {}
    bool shouldAcceptNewConnection(xpc::Listener&, xpc::Connection& connection) override {
        // The object is set before resume(), so it is in place when the first request is handled.
        connection.setExportedObject(std::make_unique<TestObject>(gate_));
        connection.resume();
        return true;
    }

private:
    Gate& gate_;
};

// Whether the peer closed fd within the timeout (reads return end of stream).
bool closedByPeer(int fd, std::chrono::milliseconds timeout = 10s) {
    pollfd p{fd, POLLIN, 0};
    // Still open, or poll failed: either way no close was seen.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    // End of stream gives 0, and a reset, as when the peer closes with unread input, gives -1;
    // both count as closed. A byte that arrives is a reply and does not.
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// Connects without xpc::Client, so a test can send bytes the client would not produce. Returns an
// empty descriptor when it cannot connect.
cf::UniqueFd rawConnect(const std::string& path) {
    cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts out zeroed and the last byte is never written, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

// Runs a listener on a thread of its own, as resume() does not return until stop() is called. Each
// test gets a fresh directory, socket, gate and listener.
class ListenerTest : public ::testing::Test {
protected:
    // The limit is read here and not in a constructor, so that a derived fixture's override takes
    // effect.
    void SetUp() override { start(maxConnections()); }
    void TearDown() override { finish(); }
    virtual size_t maxConnections() const { return xpc::Listener::kDefaultMaxConnections; }

    void start(size_t maxConnections) {
        std::string error;
        listener_ = xpc::Listener::bindPath(path_, error);
        ASSERT_TRUE(listener_) << error;
        // Delegate and limit are set before the thread starts, so the first connection already
        // finds both.
        listener_->setDelegate(&delegate_);
        listener_->setMaxConnections(maxConnections);
        thread_ = std::thread([this] { listener_->resume(); });
    }
    // The gate opens first, since a request still held there could keep the listener from ending;
    // the listener is destroyed only after its thread has been joined. A test may call this
    // itself, as the second call from TearDown() then finds nothing left to do.
    void finish() {
        gate_.open();
        if (listener_) listener_->stop();
        if (thread_.joinable()) thread_.join();
        listener_.reset();
    }
    xpc::Client connect() {
        std::string error;
        auto client = xpc::Client::connect(path_, &error);
        EXPECT_TRUE(client) << error;
        // The ASSERT macros cannot be used in a function that returns a value, so an exception
        // ends the test here.
        if (!client) throw std::runtime_error(error);
        return std::move(*client);
    }

    // The order of the members matters: the path is built from the directory, and the delegate
    // holds a reference to the gate.
    vltest::TempDir dir_;
    std::string path_ = dir_.file("service.sock");
    Gate gate_;
    TestDelegate delegate_{gate_};
    std::unique_ptr<xpc::Listener> listener_;
    std::thread thread_;
};

TEST_F(ListenerTest, SocketFileIsPrivateAndRemovedAtTheEnd) {
    struct stat st = {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Compares all permission bits, the special ones included: the owner may read and write,
    // nobody else has access.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    finish();
    EXPECT_NE(::lstat(path_.c_str(), &st), 0);
}

TEST_F(ListenerTest, LiveSocketIsNotTakenOver) {
    std::string error;
    EXPECT_FALSE(xpc::Listener::bindPath(path_, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // The refused attempt must not have removed or replaced the socket file, so a new client still
    // reaches the first listener.
    auto client = connect();
    EXPECT_EQ(client.call("echo:", "still mine"), "still mine");
}

TEST(ListenerSocketFile, StaleSocketIsReplacedButOtherFilesAreKept) {
    vltest::TempDir dir;
    std::string stale = dir.file("stale.sock");
    {
        // A socket bound and closed without unlinking: what a killed service leaves behind.
        cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    std::string error;
    auto listener = xpc::Listener::bindPath(stale, error);
    EXPECT_TRUE(listener) << error;

    // An ordinary file at the path is not a leftover socket: binding fails and the content stays
    // as it was.
    std::string plain = dir.file("plain");
    vltest::writeFile(plain, "keep me");
    EXPECT_FALSE(xpc::Listener::bindPath(plain, error));
    EXPECT_EQ(vltest::readFile(plain), "keep me");

    EXPECT_FALSE(xpc::Listener::bindPath(dir.file("missing-dir/x.sock"), error));
    // A name of 200 characters is valid for a file but longer than a Unix socket address can hold.
    EXPECT_FALSE(xpc::Listener::bindPath(dir.file(std::string(200, 'l')), error));
}

// All four requests are sent before a reply is read. The first is answered some 20 ms late from
// another thread, yet its reply still comes first, and the "second" of "twice:" does not appear at
// all.
TEST_F(ListenerTest, RepliesComeInOrderIncludingPipelinedAndLateReplies) {
    auto client = connect();
    ASSERT_TRUE(client.send("async:", "1"));
    ASSERT_TRUE(client.send("echo:", "2"));
    ASSERT_TRUE(client.send("twice:", ""));
    ASSERT_TRUE(client.send("echo:", std::string("3\0x", 3)));
    EXPECT_EQ(client.receive(), "async 1");
    EXPECT_EQ(client.receive(), "2");
    EXPECT_EQ(client.receive(), "first");
    EXPECT_EQ(client.receive(), std::string("3\0x", 3));
}

TEST_F(ListenerTest, HungRequestBlocksOnlyItsOwnConnection) {
    auto slow = connect();
    ASSERT_TRUE(slow.send("block:", "a"));
    ASSERT_TRUE(slow.send("echo:", "after a"));
    // Makes sure the first request is held at the gate before the other connections are tried.
    ASSERT_TRUE(gate_.waitForWaiters(1));
    for (int i = 0; i < 3; ++i) {
        auto other = connect();
        EXPECT_EQ(other.call("echo:", std::to_string(i)), std::to_string(i));
    }
    gate_.open();
    EXPECT_EQ(slow.receive(), "unblocked a");
    EXPECT_EQ(slow.receive(), "after a");
}

TEST_F(ListenerTest, BrokenInputClosesOnlyThatConnection) {
    // Used before and after the broken connections, to show that neither the listener nor an open
    // connection suffers from them.
    auto bystander = connect();
    ASSERT_EQ(bystander.call("echo:", "before"), "before");
    const std::string cases[] = {
        frame("no zero byte"),
        frame(std::string("unknown:\0text", 13)),
        header(static_cast<uint32_t>(xpc::kMaxFrameSize + 1)),
        header(0xFFFFFFFFu) + "abc",
    };
    for (const auto& bytes : cases) {
        auto fd = rawConnect(path_);
        ASSERT_TRUE(fd);
        ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        EXPECT_TRUE(closedByPeer(fd.get()));
    }
    {
        // A frame cut short by the peer: the service gives up on it without a reply.
        auto fd = rawConnect(path_);
        // Announces 100 bytes and sends 3. Shutting down the sending side ends the stream in
        // mid-frame, while the test can still see the service close.
        std::string bytes = header(100) + "sel";
        ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd.get(), SHUT_WR);
        EXPECT_TRUE(closedByPeer(fd.get()));
    }
    EXPECT_EQ(bystander.call("echo:", "after"), "after");
}

class LimitedListenerTest : public ListenerTest {
protected:
    size_t maxConnections() const override { return 2; }
};

TEST_F(LimitedListenerTest, ConnectionsBeyondTheLimitWaitForAFreeSlot) {
    auto first = std::make_optional(connect());
    auto second = connect();
    ASSERT_TRUE(first->send("block:", "1"));
    ASSERT_TRUE(second.send("block:", "2"));
    ASSERT_TRUE(gate_.waitForWaiters(2));
    // Connecting succeeds although both slots are taken, because the kernel completes it before
    // the listener accepts.
    auto third = connect();  // waits in the backlog
    ASSERT_TRUE(third.send("echo:", "3"));
    pollfd p{third.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "served although both slots are busy";
    gate_.open();
    EXPECT_EQ(first->receive(), "unblocked 1");
    EXPECT_EQ(second.receive(), "unblocked 2");
    // Both are idle now: one of them is closed to make room for the connection that waits.
    EXPECT_EQ(third.receive(), "3");
    // Which of the two gives way is left open, but it has to be exactly one: poll counts a single
    // descriptor with something to report.
    pollfd idle[2] = {{first->fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    ASSERT_EQ(::poll(idle, 2, 10000), 1);
    EXPECT_FALSE(idle[0].revents != 0 ? first->receive() : second.receive()) << "closed without a reply";
}

TEST_F(LimitedListenerTest, ARequestWhosePeerLeftWhileItWaitedIsStillHandled) {
    // A peer may send a request it needs no reply to (a cancel) and close at once: while it
    // waits for a slot, the request stays, and is handled once the slot is there.
    auto first = connect();
    auto second = connect();
    ASSERT_TRUE(first.send("block:", "1"));
    ASSERT_TRUE(second.send("block:", "2"));
    ASSERT_TRUE(gate_.waitForWaiters(2));
    {
        // The scope closes this client before the gate opens, so its peer is already gone when a
        // slot becomes free.
        auto leaving = connect();
        ASSERT_TRUE(leaving.send("block:", "3"));
    }
    gate_.open();
    // The count includes the first two requests, so reaching 3 means that the third was handed to
    // its object, though nobody reads the reply.
    EXPECT_TRUE(gate_.waitForWaiters(3)) << "the request of the peer that left was dropped";
}

TEST_F(ListenerTest, CommandLineClient) {
    const std::string echo = "isFilePathWritable_XPC:reply:";
    // A selector the client accepts but TestObject does not know: the connection closes without a
    // reply, which gives a status of its own.
    const std::string unanswered = "cancelFileWrite_XPC:reply:";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"--socket", path_, echo, "hello"}, xpc::kClientOk, "hello\n"},
        {{"--socket=" + path_, echo, ""}, xpc::kClientOk, "\n"},
        {{"--socket", path_, echo, "--help"}, xpc::kClientOk, "--help\n"},
        {{"--socket", path_, unanswered, "x"}, xpc::kClientNoReply, ""},
        {{"--socket", dir_.file("none.sock"), echo, "x"}, xpc::kClientCannotConnect, ""},
        {{"--socket", path_, echo}, xpc::kClientUsage, ""},
        {{}, xpc::kClientUsage, ""},
        // Refused before connecting: the socket does not exist, so sending would give status 1.
        {{"--socket", dir_.file("none.sock"), "echo:", "x"}, xpc::kClientUsage, ""},
        {{"--socket", dir_.file("none.sock"), "isFilePathWritable_XPC:reply", "x"}, xpc::kClientUsage, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(xpc::runClientCommand(c.args, out, err), c.status) << err.str();
        EXPECT_EQ(out.str(), c.out);
        // A failure has to explain itself on the error stream and leave the output empty, so a
        // script never takes a message for a reply.
        if (c.status != xpc::kClientOk) {
            EXPECT_FALSE(err.str().empty());
        }
    }
}

// A mistyped selector is answered with the six the service has.
TEST_F(ListenerTest, CommandLineClientListsTheSelectorsOnAMistake) {
    std::ostringstream out, err;
    EXPECT_EQ(xpc::runClientCommand({"--socket", path_, "pdeSnmpGet:", "x"}, out, err), xpc::kClientUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("'pdeSnmpGet:'"), std::string::npos) << err.str();
    // Looks for each selector on a line of its own, indented by two spaces, so one that merely
    // appears inside another text does not count.
    for (std::string_view selector : xpc::kServiceSelectors)
        EXPECT_NE(err.str().find("  " + std::string(selector) + "\n"), std::string::npos) << selector;
}

}  // namespace
