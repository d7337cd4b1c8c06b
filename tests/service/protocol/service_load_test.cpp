// SPDX-License-Identifier: Apache-2.0
// The built MacQuillXPCService under the loads other peers of its user can put on it: frames that
// hold the whole frame budget and never end, more idle connections than it has slots, peers that
// connect again and again. The user is the built MacQuillXPCClient, a process of its own as the
// print dialog is, and its answer is timed against a bound far below the frame timeout.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "service/xpc/framing.hpp"
#include "service_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using svctest::kProbe;
using svctest::kWrite;

// Far beyond every bound below: a peer that holds something until the frame timeout would be
// seen to, whatever the machine's speed.
constexpr const char* kLongFrameTimeoutMs = "60000";
// How long the user may wait for an answer under load on a slow shared machine (the service
// answers within a fraction of it).
constexpr auto kAnswerBound = 3s;

class ServiceLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_.emplace(std::vector<std::string>{svctest::serviceBinary(), "--listen", socket_, "--frame-timeout-ms",
                                                  kLongFrameTimeoutMs},
                         dir_.file("service.log"));
        ASSERT_TRUE(svctest::waitForSocket(socket_)) << vltest::readFile(dir_.file("service.log"));
    }
    void TearDown() override {
        if (service_ && service_->running()) {
            EXPECT_EQ(service_->stop(), 0) << vltest::readFile(dir_.file("service.log"));
        }
    }

    // What the user's client printed and how long it took; "(no answer)" when it had none within
    // 20 s (it is then stopped).
    struct Answer {
        std::string out;
        Clock::duration took;
    };
    Answer userCall(std::string_view selector, const std::string& request) {
        const std::string log = dir_.file("client" + std::to_string(++calls_) + ".log");
        const auto start = Clock::now();
        svctest::ChildProcess client({svctest::clientBinary(), "--socket", socket_, std::string(selector), request},
                                     log);
        const bool ended = vltest::waitFor([&] { return !client.running(); }, 20s, 2ms);
        const auto took = Clock::now() - start;
        return {ended ? vltest::readFile(log) : "(no answer)", took};
    }

    // The same from this process, for a request too long for a command line: the socket gives up
    // after 20 s either way.
    Answer callFromHere(std::string_view selector, const std::string& request) {
        const std::string message = xpc::encodeRequest(selector, request);
        const auto start = Clock::now();
        cf::UniqueFd fd = svctest::rawConnect(socket_);
        const timeval limit{20, 0};
        (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string reply;
        xpc::FrameReader reader(fd.get());
        const bool answered = fd && xpc::writeAll(fd.get(), message) && reader.read(reply) == xpc::ReadStatus::kFrame;
        return {answered ? reply + "\n" : "(no answer)", Clock::now() - start};
    }

    vltest::TempDir dir_;
    std::string socket_ = dir_.file("MacQuillXPCService.sock");
    std::optional<svctest::ChildProcess> service_;
    int calls_ = 0;
};

// Milliseconds, for messages.
long long ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Whether the peer of fd has read everything sent on it.
bool allRead(int fd) {
    int unread = -1;
    return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
}

// Whether the service closed fd without a reply, within timeout.
bool closedWithoutReply(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(ServiceLoadTest, StalledFramesHoldingTheWholeBudgetDoNotHoldUpTheUser) {
    // Four peers send all of a 16 MiB frame but its last byte: together they hold all of the
    // frame budget, and would hold it until the frame timeout.
    const std::string message = xpc::encodeRequest(kProbe, std::string(xpc::kMaxFrameSize - kProbe.size() - 1, 'p'));
    ASSERT_FALSE(message.empty());
    std::vector<cf::UniqueFd> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(svctest::rawConnect(socket_));
        ASSERT_TRUE(stalled.back());
        ASSERT_TRUE(xpc::writeAll(stalled.back().get(), std::string_view(message).substr(0, message.size() - 1)));
    }
    ASSERT_TRUE(vltest::waitFor([&] { return allRead(stalled.back().get()); }, 20s));

    // A small request needs no share of the budget.
    const std::string path = dir_.file("settings.plist");
    Answer answer = userCall(kProbe, path);
    EXPECT_EQ(answer.out, "TRUE\n");
    EXPECT_LT(answer.took, kAnswerBound) << ms(answer.took) << " ms";

    // A large one does: stalled frames give theirs up, their connections closed unanswered, as
    // many as it takes.
    answer = callFromHere(kWrite, "file://" + path + ":AddURL:END" + std::string(4 * 1024 * 1024, 's'));
    EXPECT_EQ(answer.out, "TRUE\n");
    EXPECT_LT(answer.took, kAnswerBound) << ms(answer.took) << " ms";
    EXPECT_GE(std::count_if(stalled.begin(), stalled.end(),
                            [](const cf::UniqueFd& fd) { return closedWithoutReply(fd.get(), 1ms); }),
              1);
}

TEST_F(ServiceLoadTest, IdleConnectionsBeyondTheSlotsDoNotHoldUpTheUser) {
    // 300 connections that never send anything, more than the 256 slots.
    std::vector<cf::UniqueFd> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(svctest::rawConnect(socket_));
        ASSERT_TRUE(idle.back());
    }
    const Answer answer = userCall(kProbe, dir_.file("settings.plist"));
    EXPECT_EQ(answer.out, "TRUE\n");
    EXPECT_LT(answer.took, kAnswerBound) << ms(answer.took) << " ms";
}

TEST_F(ServiceLoadTest, PeersConnectingInALoopDoNotHoldUpTheUser) {
    // Peers that connect again and again as fast as they can: some keep 600 connections open
    // (more than the slots), each connected again as soon as the service closes it; some close
    // theirs at once.
    std::atomic<bool> done{false};
    std::atomic<long> attempts{0};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    // A connection to the service without waiting for room in its backlog (invalid when there is none).
    const auto connectOnce = [&] {
        cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        attempts.fetch_add(1);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fd.reset();
        return fd;
    };
    std::vector<std::thread> peers;
    for (int i = 0; i < 4; ++i) {
        peers.emplace_back([&] {
            std::vector<cf::UniqueFd> held(150);
            while (!done.load()) {
                for (auto& fd : held) {
                    pollfd p{fd.get(), POLLIN, 0};
                    if (!fd || ::poll(&p, 1, 0) == 1) fd = connectOnce();
                }
            }
        });
        peers.emplace_back([&] {
            while (!done.load()) (void)connectOnce();
        });
    }
    // The user comes once the backlog has been filled many times over.
    EXPECT_TRUE(vltest::waitFor([&] { return attempts.load() > 50000; }, 20s)) << attempts.load();
    const Answer answer = userCall(kProbe, dir_.file("settings.plist"));
    done.store(true);
    for (auto& peer : peers) peer.join();
    EXPECT_EQ(answer.out, "TRUE\n");
    EXPECT_LT(answer.took, kAnswerBound) << ms(answer.took) << " ms";
}

}  // namespace
