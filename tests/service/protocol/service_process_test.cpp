// SPDX-License-Identifier: Apache-2.0
// The built MacQuillXPCService, talked to through the client library and the built
// MacQuillXPCClient: the six methods, SNMP against a real snmpd, cancellation, many connections
// at once, refused peers, broken frames, and socket activation.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "service/xpc/client.hpp"
#include "service/xpc/framing.hpp"
#include "service_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using svctest::kCancel;
using svctest::kEcho;
using svctest::kProbe;
using svctest::kSnmp;
using svctest::kWake;
using svctest::kWrite;

// The customary uid of the user nobody. The tests also use the uid just below it as a third user.
constexpr uid_t kNobody = 65534;

// The same number serves as group, so the process does not keep the group of the user running the
// tests.
vltest::ProcessOptions asUser(uid_t uid) {
    vltest::ProcessOptions options;
    options.uid = uid;
    options.gid = uid;
    return options;
}

vltest::ProcessOptions withEnv(const std::string& name, const std::string& value) {
    vltest::ProcessOptions options;
    options.env[name] = value;
    return options;
}

// Only the uid is set here; ChildProcess uses the same number for the group and drops the
// supplementary groups.
svctest::ChildProcess::Options serviceAs(uid_t uid) {
    svctest::ChildProcess::Options options;
    options.uid = uid;
    return options;
}

// Gives each test a folder, a socket and a service process of its own. The order of the members
// matters: socket_ is built from dir_, and service_ is destroyed first, so the process has ended
// before its folder goes.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { startService(); }
    // A service still running ends cleanly (in a sanitizer build: with no memory leaked).
    void TearDown() override {
        if (service_ && service_->running()) {
            EXPECT_EQ(service_->stop(), 0) << vltest::readFile(dir_.file("service.log"));
        }
    }

    // Also called by tests that need other options or a restart. emplace first destroys a
    // ChildProcess still held, which stops it, and only then starts the new one. Returning means
    // that the socket accepts connections. The ASSERT leaves only this function, not the test that
    // called it.
    void startService(svctest::ChildProcess::Options options = {}, const std::vector<std::string>& extraArgs = {}) {
        std::vector<std::string> argv{svctest::serviceBinary(), "--listen", socket_};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        service_.emplace(argv, dir_.file("service.log"), options);
        ASSERT_TRUE(svctest::waitForSocket(socket_)) << vltest::readFile(dir_.file("service.log"));
    }

    // An ASSERT cannot be used in a function that returns a value, so a failed connection is
    // thrown with the client's own error text.
    xpc::Client connect() {
        std::string error;
        auto client = xpc::Client::connect(socket_, &error);
        if (!client) throw std::runtime_error(error);
        return std::move(*client);
    }

    // Opens a new connection for each call, so it can be used while another client waits for its
    // reply. "(closed)" stands for a connection that ended without a reply and equals none of the
    // replies expected here.
    std::string call(std::string_view selector, const std::string& request) {
        auto client = connect();
        return client.call(selector, request).value_or("(closed)");
    }

    // Writes the fields in the order of the layout, with the true number of arguments. Timeout and
    // retries are fixed at 1000000 microseconds and 2; a test that needs others builds its own
    // text or passes -t and -r among the arguments.
    std::string snmpRequest(const std::string& type, const std::string& cancelFlag, const std::string& cancelFile,
                            const std::vector<std::string>& args, const std::string& charFlag = "0") {
        std::string text = std::to_string(args.size()) + ":argCount:" + type + ":iType:" + cancelFlag +
                           ":cancelFlag:" + cancelFile +
                           ":CancelFileName:1000000:gSnmpTimeout:2:gSnmpRetries:" + charFlag + ":rtnCharFlag:";
        for (const auto& a : args) text += a + ":arg:";
        return text;
    }

    vltest::TempDir dir_;
    std::string socket_ = dir_.file("MacQuillXPCService.sock");
    std::optional<svctest::ChildProcess> service_;
};

TEST_F(ServiceTest, FileServicesAndRequestsThatSendNothing) {
    std::string existing = dir_.file("existing.plist");
    vltest::writeFile(existing, "content");
    std::string target = dir_.file("written.plist");
    std::string cancelFile = dir_.file("cancel");
    vltest::writeFile(cancelFile, "");
    std::string fifo = dir_.file("fifo");
    // Opening a FIFO normally blocks until another process opens its other end. The rows using it
    // must answer FALSE without hanging, be it a probe, a write or a cancel.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The rows run from top to bottom on one connection, and the files are examined afterwards.
    // The path with 300 letters fails because a Linux file name holds at most 255 bytes; the write
    // row without its marker fails before any file is touched.
    const struct {
        std::string_view selector;
        std::string request;
        std::string reply;
    } cases[] = {
        {kProbe, existing, "TRUE"},
        {kProbe, dir_.file("new-file"), "TRUE"},
        {kProbe, dir_.file("missing-dir/file"), "FALSE"},
        {kProbe, "/" + std::string(300, 'p'), "FALSE"},
        {kProbe, fifo, "FALSE"},
        {kWrite, "file://" + fifo + ":AddURL:ENDx", "FALSE"},
        {kWrite, "file://" + target + ":AddURL:END<plist>:AddURL:END</plist>", "TRUE"},
        {kWrite, "file://" + dir_.file("missing-dir/x") + ":AddURL:ENDx", "FALSE"},
        {kWrite, "file://" + target, "FALSE"},
        // Wake requests that send something are made in a network namespace of their own.
        {kWake, "127.0.0.1:ARGipAddressStr:00:1b:2c:03:04:05:ARGmacAddressStr:NULL", "-1"},
        {kEcho, ":sIpAddr:END5000", "FALSE"},
        {kEcho, "127.0.0.1", "FALSE"},
        {kCancel, dir_.file("no-such-cancel-file") + ":CancelFileName:", "FALSE"},
        // No query owns this file: the cancel write leaves it alone.
        {kCancel, cancelFile + ":CancelFileName:", "FALSE"},
        {kCancel, fifo + ":CancelFileName:", "FALSE"},
    };
    // One connection serves all rows, so a reply too many or too few would show up as a wrong
    // answer to the next request.
    auto client = connect();
    for (const auto& c : cases) {
        auto start = Clock::now();
        EXPECT_EQ(client.call(c.selector, c.request), c.reply) << c.selector << ' ' << c.request;
        // The bound lies below the 5000 ms asked for in the echo row with an empty address: that
        // request must be refused at once, not waited out.
        EXPECT_LT(Clock::now() - start, 4s) << c.selector << ' ' << c.request;
    }
    EXPECT_EQ(vltest::readFile(existing), "content");
    // The probe of this path said TRUE, but asking must not leave a file behind.
    EXPECT_NE(::access(dir_.file("new-file").c_str(), F_OK), 0);
    // The content begins after the first marker, so the second one must be found in the file.
    EXPECT_EQ(vltest::readFile(target), "<plist>:AddURL:END</plist>");
    EXPECT_EQ(vltest::readFile(cancelFile), "");
}

TEST_F(ServiceTest, EchoToLoopbackAnswersWithinItsTimeout) {
    // Without permission for unprivileged ICMP sockets the answer is FALSE after the timeout.
    auto start = Clock::now();
    // The space before 300 is skipped when the number is read, so the timeout is 300 ms.
    std::string reply = call(kEcho, "127.0.0.1:sIpAddr:END 300");
    auto elapsed = Clock::now() - start;
    EXPECT_TRUE(reply == "TRUE" || reply == "FALSE") << reply;
    if (reply == "FALSE") {
        // A negative answer may only come once the timeout has passed; the bound leaves 50 ms of
        // room below the requested 300 ms.
        EXPECT_GE(elapsed, 250ms);
    }
    EXPECT_LT(elapsed, 5s);
}

TEST_F(ServiceTest, CommandLineClientPrintsTheReply) {
    std::string existing = dir_.file("existing");
    vltest::writeFile(existing, "");
    auto ok = vltest::runProcess({svctest::clientBinary(), "--socket", socket_, std::string(kProbe), existing});
    EXPECT_EQ(ok.exitStatus, 0) << ok.err;
    EXPECT_EQ(ok.out, "TRUE\n");
    // Without a hardware address nothing is sent, and the answer says so.
    auto wake = vltest::runProcess({svctest::clientBinary(), "--socket", socket_, std::string(kWake),
                                    "127.0.0.1:ARGipAddressStr:NULL:ARGmacAddressStr:NULL:ARGpasswordStr:"});
    EXPECT_EQ(wake.out, "-1\n");
    // Without --socket the client looks in XDG_RUNTIME_DIR. This works because the fixture's
    // socket carries the default name, MacQuillXPCService.sock, in that folder.
    auto byDefault = vltest::runProcess({svctest::clientBinary(), std::string(kProbe), existing},
                                        withEnv("XDG_RUNTIME_DIR", dir_.path()));
    EXPECT_EQ(byDefault.out, "TRUE\n") << byDefault.err;
    // A mistyped selector is refused by the client itself, with the six it could have meant.
    auto unknown = vltest::runProcess({svctest::clientBinary(), "--socket", socket_, "noSuchMethod:reply:", "x"});
    // Status 2 marks a wrong command line. It differs from the 3 that the client returns when the
    // service refuses it, as the test with other users shows.
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find(std::string(kSnmp)), std::string::npos) << unknown.err;
}

// Each thread keeps one connection and sends its requests one after the other, comparing each
// reply with the one its request must give. A reply delivered to the wrong connection or out of
// order would mostly differ, as the requests are mixed differently on each connection.
TEST_F(ServiceTest, ThirtyTwoConnectionsEachGetTheirOwnRepliesInOrder) {
    std::string existing = dir_.file("existing");
    vltest::writeFile(existing, "");
    constexpr int kConnections = 32, kRequests = 100;
    std::atomic<int> wrong{0}, closed{0};
    std::vector<std::thread> threads;
    // Holds the threads back until all of them have been created, so that their requests overlap
    // instead of the first threads finishing early.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    for (int t = 0; t < kConnections; ++t) {
        threads.emplace_back([&, t] {
            auto client = connect();
            start.wait();
            for (int i = 0; i < kRequests; ++i) {
                // A pattern of its own per connection: probes of an existing file and of a path
                // in a missing directory, and wake requests with and without their last marker.
                int kind = (i * 7 + t * 3 + i / 5) % 4;
                std::optional<std::string> reply;
                std::string expected;
                // For connection 1 and request 5 the sum is 35 + 3 + 1 = 39, which leaves 3 and
                // picks the echo. On connection 0 the first five requests are of the kinds 0, 3,
                // 2, 1 and 0.
                switch (kind) {
                    case 0:
                        reply = client.call(kProbe, existing), expected = "TRUE";
                        break;
                    case 1:
                        reply = client.call(kProbe, dir_.file("missing/" + std::to_string(t))), expected = "FALSE";
                        break;
                    case 2:
                        reply = client.call(kWake, "NULL:ARGipAddressStr:NULL:ARGmacAddressStr:NULL"), expected = "-1";
                        break;
                    default:
                        reply = client.call(kEcho, ":sIpAddr:END1"), expected = "FALSE";
                        break;
                }
                // No reply means the connection is gone, so the thread gives up. It only counts
                // this; the checks are made by the main thread after the join.
                if (!reply) {
                    closed.fetch_add(1);
                    return;
                }
                if (*reply != expected) wrong.fetch_add(1);
            }
        });
    }
    go.set_value();
    for (auto& th : threads) th.join();
    EXPECT_EQ(closed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

using svctest::rawConnect;

// Waits up to 10 s for something to happen on fd. Only an orderly close, where recv returns 0,
// counts: a byte of a reply or an error gives false, and so does silence.
bool closedWithoutReply(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

TEST_F(ServiceTest, BrokenFramesCloseOnlyTheirConnection) {
    // This connection stays open across all the broken frames and is used again at the end, which
    // shows that the service closed only the faulty ones.
    auto bystander = connect();
    ASSERT_EQ(bystander.call(kEcho, ":sIpAddr:END"), "FALSE");
    // Builds the four-byte length that stands in front of each message, so that a frame can
    // announce a length of the test's choice.
    auto header = [](uint32_t n) {
        unsigned char h[4];
        xpc::encodeHeader(n, h);
        return std::string(reinterpret_cast<char*>(h), 4);
    };
    // The first two frames are complete, with lengths that match their bytes, so they are refused
    // for what they contain. The third announces one byte more than allowed and sends only a
    // selector: it must be refused on its header alone, without waiting for the rest.
    const std::string cases[] = {
        header(20) + "isFilePathWritable_X",                                              // no zero byte
        header(24) + std::string("unknownSelector:reply:\0/x", 24),                       // unknown selector
        header(static_cast<uint32_t>(xpc::kMaxFrameSize + 1)) + "pdeSnmpGet_XPC:reply:",  // too large
    };
    for (const auto& bytes : cases) {
        auto fd = rawConnect(socket_);
        ASSERT_TRUE(fd);
        // MSG_NOSIGNAL turns a connection closed too early into a failed send; otherwise SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        EXPECT_TRUE(closedWithoutReply(fd.get()));
    }
    {
        auto fd = rawConnect(socket_);
        // Announces 1000 bytes but sends only the 29 of the selector. Shutting down the sending
        // side then tells the service that the rest will never come, while the test can still
        // read.
        std::string bytes = header(1000) + "isFilePathWritable_XPC:reply:";
        ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd.get(), SHUT_WR);
        EXPECT_TRUE(closedWithoutReply(fd.get())) << "truncated frame";
    }
    EXPECT_EQ(bystander.call(kEcho, ":sIpAddr:END"), "FALSE");
    EXPECT_TRUE(service_->running());
}

TEST_F(ServiceTest, SocketIsPrivateAndRemovedOnTermination) {
    struct stat st = {};
    ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
    // Only the owner may read and write the socket, whatever the folder's own permissions are.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(service_->stop(), 0);
    EXPECT_NE(::lstat(socket_.c_str(), &st), 0);
    // Both signals must lead to the same clean end as SIGTERM: status 0 and no socket left. A
    // service that did not handle SIGINT would give 128 + 2 = 130 instead.
    for (int signalNumber : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        startService();
        ::kill(service_->pid(), signalNumber);
        EXPECT_TRUE(vltest::waitFor([&] { return !service_->running(); }, 10s));
        // The process has been reaped by running() already, so this sends no signal and only
        // returns the kept status.
        EXPECT_EQ(service_->stop(), 0);
        EXPECT_NE(::lstat(socket_.c_str(), &st), 0);
    }
    // A killed service leaves its socket behind; the next one takes it over.
    startService();
    ::kill(service_->pid(), SIGKILL);
    EXPECT_TRUE(vltest::waitFor([&] { return !service_->running(); }, 10s));
    // The file must still be there for the next step to mean anything: bind fails on a path that
    // exists, so the new service has to deal with the leftover first.
    ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
    startService();
    EXPECT_EQ(call(kEcho, ":sIpAddr:END"), "FALSE");
}

TEST_F(ServiceTest, PeersOfOtherUsersAreRefused) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("needs root to run clients and the service as other users");
    // Open the directory and the socket file to everyone, so only the peer check stands.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    // Has to be repeated after each start, because a new service makes a new socket file with mode
    // 0600.
    ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
    const std::vector<std::string> probe = {svctest::clientBinary(), "--socket", socket_, std::string(kEcho),
                                            ":sIpAddr:END"};
    auto other = vltest::runProcess(probe, asUser(kNobody));
    // The client could connect but got no reply; it prints nothing and ends with status 3.
    EXPECT_EQ(other.exitStatus, 3) << other.err;
    EXPECT_EQ(other.out, "");
    auto root = vltest::runProcess(probe);
    EXPECT_EQ(root.out, "FALSE\n");

    // A service running as nobody serves root and nobody, but no third user.
    service_->stop();
    // The folder mode 0777 set above is also needed here: without it the service, now running as
    // nobody, could not create its socket in the folder.
    startService(serviceAs(kNobody));
    ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
    EXPECT_EQ(vltest::runProcess(probe).out, "FALSE\n");
    EXPECT_EQ(vltest::runProcess(probe, asUser(kNobody)).out, "FALSE\n");
    // The socket file is open to this user too, so the refusal comes from the service comparing
    // the peer's uid.
    auto third = vltest::runProcess(probe, asUser(kNobody - 1));
    EXPECT_EQ(third.exitStatus, 3);
    EXPECT_EQ(third.out, "");
}

TEST(ServiceCommandLine, ABadValueIsNamedInTheMessage) {
    vltest::TempDir dir;
    const std::string socket = dir.file("s.sock");
    // Each message needs to match only the beginning of what is printed, so some rows leave out
    // the range that follows.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--max-connections", "abc"}, "--max-connections: 'abc' is not a whole number from 1 to 65536"},
        {{"--max-connections", "0"}, "--max-connections: '0' is not a whole number from 1 to 65536"},
        {{"--max-connections", "12x"}, "--max-connections: '12x' is not a whole number"},
        {{"--max-connections", "-3"}, "--max-connections: '-3' is not a whole number"},
        {{"--frame-timeout-ms", " 100"}, "--frame-timeout-ms: ' 100' is not a whole number from 1 to 86400000"},
        {{"--frame-timeout-ms", "99999999999999999999"}, "--frame-timeout-ms: '99999999999999999999'"},
        {{"--frame-timeout-ms"}, "--frame-timeout-ms needs a value"},
        {{"--listen"}, "--listen needs a value"},
        {{"--verbose"}, "unknown option '--verbose'"},
    };
    for (const auto& c : cases) {
        // A valid --listen comes first, so a service that overlooked the bad option would start
        // and create the socket, which the last check of the loop would notice. In the row with
        // "--listen" it is the second one that lacks its value.
        std::vector<std::string> argv{svctest::serviceBinary(), "--listen", socket};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vltest::ProcessResult r = vltest::runProcess(argv);
        EXPECT_EQ(r.exitStatus, 2) << c.message;
        EXPECT_EQ(r.out, "");
        // rfind with position 0 finds the text only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("MacQuillXPCService: " + c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: MacQuillXPCService"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(socket)) << "a bad command line serves nothing";
    }
}

TEST(ServiceActivation, ServesTheSocketHandedOver) {
    vltest::TempDir dir;
    std::string path = dir.file("activated.sock");
    cf::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // From here on connections queue up in the kernel. The client below can therefore connect
    // before the service is ready, and no waiting for the socket is needed.
    ASSERT_EQ(::listen(fd.get(), 16), 0);
    // --listen names another path: the socket handed over wins.
    svctest::ChildProcess::Options activation;
    // ChildProcess makes this descriptor number 3 in the child, the first number used for sockets
    // handed over by socket activation.
    activation.inheritFd = fd.get();
    activation.socketActivation = true;
    svctest::ChildProcess service({svctest::serviceBinary(), "--listen", dir.file("unused.sock")}, dir.file("log"),
                                  activation);
    // The child has its own copy since the fork. With the test's copy closed, a service that dies
    // takes the socket with it, and the test fails instead of waiting on a queue nobody serves.
    fd.reset();
    auto client = xpc::Client::connect(path);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->call(kEcho, ":sIpAddr:END"), "FALSE") << vltest::readFile(dir.file("log"));
    // The path given on the command line must not even be created.
    EXPECT_NE(::access(dir.file("unused.sock").c_str(), F_OK), 0);
}

// Adds a real snmpd to the service. agentDir_ comes before agent_, so the agent is stopped before
// the folder with its configuration and log is removed.
class ServiceSnmpTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        agent_.emplace(agentDir_.path());
        // Ending SetUp here keeps the test body from running, while TearDown still stops the
        // service started above.
        if (!agent_->ready()) VLQUILL_SKIP_OR_FAIL("snmpd is not installed or did not start");
    }
    vltest::TempDir agentDir_;
    std::optional<svctest::SnmpAgent> agent_;
};

TEST_F(ServiceSnmpTest, ValuesOfEachType) {
    std::string cancelFile = dir_.file("snmp.cancel");
    auto args = [&](const std::string& oid) {
        return std::vector<std::string>{"snmpget", "-v2c", "-cpublic", agent_->address(), oid};
    };
    // The types 4, 2 and 6 select a string, an integer and an object identifier. With the
    // character flag 1 the contact "ABCDEF" comes back as its bytes in hexadecimal, 41 to 46. The
    // last row asks for an integer where the agent holds a string, and gets an error instead of a
    // converted value.
    const struct {
        std::string type, oid, charFlag, reply;
    } cases[] = {
        {"4", ".1.3.6.1.2.1.1.1.0", "0", "TRUE:uResult.string=VLQuill test agent"},
        {"2", ".1.3.6.1.2.1.1.7.0", "0", "TRUE:uResult.integer=72"},
        {"6", ".1.3.6.1.2.1.1.2.0", "0", "TRUE:uResult.string=1.3.6.1.4.1.8072.3.2.10"},
        {"4", ".1.3.6.1.2.1.1.4.0", "1", "TRUE:uResult.string=41:42:43:44:45:46"},
        {"2", ".1.3.6.1.2.1.1.1.0", "0", "FALSE:rtn_ExitValue=-50"},
    };
    auto client = connect();
    for (const auto& c : cases) {
        // All rows name the same cancel file. As a file that exists already makes the service
        // answer FALSE, each query must have removed its own before the next one starts.
        EXPECT_EQ(client.call(kSnmp, snmpRequest(c.type, "NULL", cancelFile, args(c.oid), c.charFlag)), c.reply)
            << c.oid;
    }
    EXPECT_NE(::access(cancelFile.c_str(), F_OK), 0) << "the cancel file is removed when its query ends";
    // The arguments end with the agent's address and name no object to ask for, which gives the
    // same error as a wrong type.
    EXPECT_EQ(
        client.call(kSnmp, snmpRequest("4", "NULL", cancelFile, {"snmpget", "-v2c", "-cpublic", agent_->address()})),
        "FALSE:rtn_ExitValue=-50");
    // Result 0 with nothing stored (the parser answered -V itself) is a plain "FALSE".
    EXPECT_EQ(client.call(kSnmp, snmpRequest("4", "NULL", cancelFile,
                                             {"snmpget", "-V", agent_->address(), ".1.3.6.1.2.1.1.1.0"})),
              "FALSE");

    // The query has ended: a cancel write for its old file finds nothing to cancel.
    EXPECT_EQ(client.call(kCancel, cancelFile + ":CancelFileName:"), "FALSE");
    EXPECT_NE(::access(cancelFile.c_str(), F_OK), 0);
}

TEST_F(ServiceSnmpTest, UnusableRequestsDoNothing) {
    std::vector<std::string> args = {"snmpget", "-v2c", "-cpublic", agent_->address(), ".1.3.6.1.2.1.1.1.0"};
    std::string cancelFile = dir_.file("not-created");
    std::string good = snmpRequest("4", "0", cancelFile, args);
    std::string noCharFlagMarker = good;
    // 13 is the length of ":rtnCharFlag:", so exactly the marker goes and the value before it
    // stays.
    noCharFlagMarker.erase(noCharFlagMarker.find(":rtnCharFlag:"), 13);
    // 513 arguments are one more than the parser accepts.
    std::string tooMany = snmpRequest("4", "0", cancelFile, std::vector<std::string>(513, "-v2c"));
    for (const auto& request : {noCharFlagMarker, tooMany}) {
        EXPECT_EQ(call(kSnmp, request), "FALSE");
        // Both requests must be refused while they are parsed, before the cancel file is created.
        EXPECT_NE(::access(cancelFile.c_str(), F_OK), 0);
    }
    // The cancel file cannot be created: FALSE, even with no cancel flag.
    EXPECT_EQ(call(kSnmp, snmpRequest("4", "NULL", dir_.file("missing-dir/c"), args)), "FALSE");
    // An empty path cannot be created either, so a query without a cancel file is not possible
    // even when the flag is NULL.
    EXPECT_EQ(call(kSnmp, snmpRequest("4", "NULL", "", args)), "FALSE");
}

// A UDP port on 127.0.0.1 that takes requests and never answers.
class SilentAgent {
public:
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
    // back. The socket has to stay open: on a closed port the sender could be told at once that
    // nobody listens, and would not run into its timeout.
    SilentAgent() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind a UDP port");
        address_ = "udp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    const std::string& address() const { return address_; }

private:
    cf::UniqueFd fd_;
    std::string address_;
};

TEST_F(ServiceTest, SessionDefaultsChangeOnlyWithPositiveFields) {
    SilentAgent silent;
    std::vector<std::string> args = {"snmpget", "-v2c", "-cpublic", silent.address(), ".1.3.6.1.2.1.1.1.0"};
    // Sends the query with the given timeout and retries and returns how long the answer took, so
    // the time shows which settings were used. Each call has a connection of its own: what is
    // remembered from one to the next is kept by the service. The arguments contain no -t or -r,
    // which would hide the defaults.
    auto timed = [&](const std::string& timeout, const std::string& retries) {
        std::string text = "5:argCount:4:iType:NULL:cancelFlag:" + dir_.file("c") + ":CancelFileName:" + timeout +
                           ":gSnmpTimeout:" + retries + ":gSnmpRetries:0:rtnCharFlag:";
        for (const auto& a : args) text += a + ":arg:";
        auto start = Clock::now();
        EXPECT_EQ(call(kSnmp, text), "FALSE:rtn_ExitValue=-9780");
        return Clock::now() - start;
    };
    // The initial defaults: four tries of 250 microseconds.
    EXPECT_LT(timed("0", "0"), 500ms);
    // 0.3 s and one retry: two tries; fields of 0 or below then keep them.
    EXPECT_GE(timed("300000", "1"), 550ms);
    EXPECT_GE(timed("0", "-4"), 550ms);
    // Both fields hold no digits and read as 0, so they too must leave the defaults alone.
    EXPECT_GE(timed(" ", "x"), 550ms);
}

TEST_F(ServiceSnmpTest, CancelWriteStopsAWaitingQuery) {
    SilentAgent silent;
    const std::string& silentAgent = silent.address();
    std::vector<std::string> args = {"snmpget", "-v2c",      "-cpublic",          "-t", "1", "-r",
                                     "5",       silentAgent, ".1.3.6.1.2.1.1.1.0"};

    std::string cancelFile = dir_.file("query.cancel");
    auto querying = connect();
    // Only sends the request. Its reply is fetched further down, after the cancel has gone out on
    // another connection.
    ASSERT_TRUE(querying.send(kSnmp, snmpRequest("4", "0", cancelFile, args)));
    // The cancel file shows that the query has begun and owns the file. A cancel sent earlier
    // would find no query and be answered FALSE.
    ASSERT_TRUE(vltest::waitFor([&] { return ::access(cancelFile.c_str(), F_OK) == 0; }, 10s));
    auto start = Clock::now();
    EXPECT_EQ(call(kCancel, cancelFile + ":CancelFileName:"), "TRUE");
    EXPECT_EQ(querying.receive(), "FALSE:rtn_ExitValue=-30870");
    // Uncancelled, the query would take six tries of one second, so 5 s tells the two apart.
    EXPECT_LT(Clock::now() - start, 5s) << "a cancelled query must not run its six tries";
    EXPECT_TRUE(vltest::waitFor([&] { return ::access(cancelFile.c_str(), F_OK) != 0; }, 10s))
        << "the watcher removes the cancel file";

    // A cancel flag of 1 stops the query before its first wait; the agent is not waited for.
    start = Clock::now();
    EXPECT_EQ(call(kSnmp, snmpRequest("4", "1", dir_.file("at-once.cancel"), args)), "FALSE:rtn_ExitValue=-30870");
    // The first try alone would wait a full second, so the answer cannot have come from a timeout.
    EXPECT_LT(Clock::now() - start, 900ms);
    // The next query resets the flag and works.
    EXPECT_EQ(call(kSnmp, snmpRequest("4", "0", dir_.file("next.cancel"),
                                      {"snmpget", "-v2c", "-cpublic", agent_->address(), ".1.3.6.1.2.1.1.1.0"})),
              "TRUE:uResult.string=VLQuill test agent");
}

bool exists(const std::string& path) {
    // lstat does not follow links, so a link counts as present even when its target is gone.
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(ServiceSnmpTest, FiveHundredCancellableQueriesLeaveThreadsAndFolderAsTheyWere) {
    // A folder of its own, since dir_ also holds the socket and the log and would never be empty.
    vltest::TempDir cancels;
    const std::vector<std::string> args = {"snmpget", "-v2c", "-cpublic", agent_->address(), ".1.3.6.1.2.1.1.1.0"};
    const std::string value = "TRUE:uResult.string=VLQuill test agent";
    auto client = connect();
    // One query runs before the first count, so that threads or descriptors set up once and then
    // kept are not mistaken for a leak.
    ASSERT_EQ(client.call(kSnmp, snmpRequest("4", "0", cancels.file("warm-up"), args)), value);
    const auto before = svctest::processFigures(service_->pid());
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(client.call(kSnmp, snmpRequest("4", "0", cancels.file("c" + std::to_string(i)), args)), value) << i;
    }
    const auto after = svctest::processFigures(service_->pid());
    // The counts must be equal, not just close: a single thread or descriptor left behind by each
    // query would add 500.
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_TRUE(std::filesystem::is_empty(cancels.path())) << "every cancel file is removed with its query";
}

TEST_F(ServiceSnmpTest, ACancelReachesOnlyTheQueryThatOwnsItsFile) {
    SilentAgent silent;
    // Ten tries of a second each, unless cancelled.
    const std::vector<std::string> args = {"snmpget", "-v2c",           "-cpublic",          "-t", "1", "-r",
                                           "9",       silent.address(), ".1.3.6.1.2.1.1.1.0"};
    const std::string fileA = dir_.file("a.cancel"), fileB = dir_.file("b.cancel"), fileC = dir_.file("c.cancel");
    auto a = connect(), b = connect(), c = connect();
    const auto start = Clock::now();
    ASSERT_TRUE(a.send(kSnmp, snmpRequest("4", "0", fileA, args)));
    ASSERT_TRUE(b.send(kSnmp, snmpRequest("4", "0", fileB, args)));
    // Both queries must own their files before the first cancel, or the check that only one of
    // them is hit would prove nothing.
    ASSERT_TRUE(vltest::waitFor([&] { return exists(fileA) && exists(fileB); }, 10s));

    EXPECT_EQ(call(kCancel, fileA + ":CancelFileName:"), "TRUE");
    EXPECT_EQ(a.receive(), "FALSE:rtn_ExitValue=-30870");
    pollfd p{b.fd(), POLLIN, 0};
    // poll returns 0 when nothing arrives within 300 ms, so the second query is still waiting. A
    // reply or a closed connection would make it return 1.
    EXPECT_EQ(::poll(&p, 1, 300), 0) << "the other query was cancelled too";
    EXPECT_FALSE(exists(fileA));
    EXPECT_TRUE(exists(fileB));

    // A query started right after a cancel does not clear it.
    EXPECT_EQ(call(kCancel, fileB + ":CancelFileName:"), "TRUE");
    // The third query is sent before the reply to the cancelled one is read, so the two can
    // overlap in the service. A cancel flag shared between queries could be reset here, and the
    // second query would then run on.
    ASSERT_TRUE(c.send(kSnmp, snmpRequest("4", "0", fileC, args)));
    EXPECT_EQ(b.receive(), "FALSE:rtn_ExitValue=-30870");
    ASSERT_TRUE(vltest::waitFor([&] { return exists(fileC); }, 10s));
    EXPECT_EQ(call(kCancel, fileC + ":CancelFileName:"), "TRUE");
    EXPECT_EQ(c.receive(), "FALSE:rtn_ExitValue=-30870");
    // A single query left to run would take ten tries of one second, so staying below 8 s shows
    // that all three were stopped.
    EXPECT_LT(Clock::now() - start, 8s);
}

TEST_F(ServiceSnmpTest, CancelFilesTheServiceDidNotMakeAreLeftAlone) {
    const std::vector<std::string> args = {"snmpget", "-v2c", "-cpublic", agent_->address(), ".1.3.6.1.2.1.1.1.0"};
    const std::string value = "TRUE:uResult.string=VLQuill test agent";
    const struct {
        std::string name, content;
    } files[] = {{"precious.txt", "my notes"}, {"stale.cancel", "\x01"}, {"foreign-empty", ""}};
    // Any file already at the cancel path makes the service refuse the query, whatever it holds,
    // even when it is empty as in the last row. It must be neither overwritten nor removed, with a
    // cancel flag or without one.
    for (const auto& f : files) {
        vltest::writeFile(dir_.file(f.name), f.content);
        for (const char* flag : {"0", "NULL"}) {
            SCOPED_TRACE(f.name + " " + flag);
            EXPECT_EQ(call(kSnmp, snmpRequest("4", flag, dir_.file(f.name), args)), "FALSE");
            EXPECT_EQ(vltest::readFile(dir_.file(f.name)), f.content);
        }
    }
    // A byte written into a finished query's old cancel file cannot reach a later query.
    const std::string reused = dir_.file("reused.cancel");
    EXPECT_EQ(call(kSnmp, snmpRequest("4", "0", reused, args)), value);
    // The first query has removed its file, so the cancel finds nothing and must not create the
    // file anew: that would make the next query fail.
    EXPECT_EQ(call(kCancel, reused + ":CancelFileName:"), "FALSE");
    EXPECT_EQ(call(kSnmp, snmpRequest("4", "0", reused, args)), value);
}

TEST_F(ServiceTest, SilentAndHalfFrameConnectionsDoNotLockOthersOut) {
    service_->stop();
    // The short frame timeout applies to this service only and keeps the second half of the test
    // to about a second.
    startService({}, {"--frame-timeout-ms", "1000"});
    // Every slot taken by a peer that never says anything: one of them is closed to make room
    // once it has been idle for a moment.
    std::vector<cf::UniqueFd> silent;
    // 256 connections fill all slots, so the call below is the one too many and is served only if
    // a slot is freed for it.
    for (int i = 0; i < 256; ++i) {
        silent.push_back(rawConnect(socket_));
        ASSERT_TRUE(silent.back());
    }
    auto start = Clock::now();
    EXPECT_EQ(call(kEcho, ":sIpAddr:END"), "FALSE");
    EXPECT_LT(Clock::now() - start, 6s);

    // A frame that never ends is closed after the frame timeout, a reply waiting or not.
    const std::string halfFrame = std::string("\0\0\0\x64", 4) + "isFilePath";
    std::vector<cf::UniqueFd> halves;
    for (int i = 0; i < 8; ++i) {
        halves.push_back(rawConnect(socket_));
        ASSERT_EQ(::send(halves.back().get(), halfFrame.data(), halfFrame.size(), MSG_NOSIGNAL), 14);
    }
    start = Clock::now();
    for (const auto& fd : halves) EXPECT_TRUE(closedWithoutReply(fd.get()));
    // The clock starts after the last send, when the timeouts are already running, so the bound is
    // a little below their 1000 ms.
    EXPECT_GE(Clock::now() - start, 900ms);
    // The eight timeouts run side by side and end after about one second together; one after the
    // other they would take eight.
    EXPECT_LT(Clock::now() - start, 8s);
    EXPECT_EQ(call(kEcho, ":sIpAddr:END"), "FALSE");
}

TEST_F(ServiceTest, WriteBeyondTheFileSizeLimitLeavesTheOldFile) {
    service_->stop();
    svctest::ChildProcess::Options limited;
    // The limit binds only the service. The test itself can still write files of any size.
    limited.fileSizeLimit = 4096;
    startService(limited);
    const std::string path = dir_.file("settings.plist");
    vltest::writeFile(path, "old settings");
    // 100000 bytes are far beyond the limit of 4096. Exceeding it raises SIGXFSZ, which ends a
    // process by default, so the service has to turn this into a failed write and answer.
    EXPECT_EQ(call(kWrite, "file://" + path + ":AddURL:END" + std::string(100000, 'n')), "FALSE");
    // The old content must be complete: a service that cut the file short before writing would
    // have lost it.
    EXPECT_EQ(vltest::readFile(path), "old settings");
    EXPECT_EQ(call(kWrite, "file://" + path + ":AddURL:ENDnew"), "TRUE");
    EXPECT_EQ(vltest::readFile(path), "new");
    // A name starting with ".settings" would be a temporary file left beside the target by the
    // failed write or by the one that worked.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".settings")) << entry.path();
    EXPECT_TRUE(service_->running());
}

// Whether the build runs under a sanitizer that brings its own allocator, which keeps freed
// memory: peak memory figures are only meaningful without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

TEST_F(ServiceTest, PeakMemoryUnderManyLargeFramesStaysWithinTheFrameBudget) {
    if (kSanitizerAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory; measured in the plain build";
    constexpr size_t kFrameBudgetKb = 64 * 1024;
    // This figure is the highest memory use since the process started and never falls, so reading
    // it once after the load is enough to catch a short peak.
    const size_t before = svctest::processFigures(service_->pid()).peakResidentKb;
    // Thirty-two probes of a path as long as a frame may be, all at once.
    const std::string message = xpc::encodeRequest(kProbe, std::string(xpc::kMaxFrameSize - kProbe.size() - 1, 'p'));
    ASSERT_FALSE(message.empty());
    std::atomic<int> answered{0};
    std::vector<std::thread> peers;
    for (int i = 0; i < 32; ++i) {
        peers.emplace_back([&] {
            auto fd = rawConnect(socket_);
            std::string reply;
            xpc::FrameReader reader(fd.get());
            // FALSE is the right answer, as no file can have a name this long. Counting only these
            // replies shows that every peer was served and none was dropped to save memory.
            if (fd && xpc::writeAll(fd.get(), message) && reader.read(reply) == xpc::ReadStatus::kFrame &&
                reply == "FALSE")
                answered.fetch_add(1);
        });
    }
    for (auto& peer : peers) peer.join();
    EXPECT_EQ(answered.load(), 32);
    const size_t after = svctest::processFigures(service_->pid()).peakResidentKb;
    // The 32 frames are many times the budget together, so they cannot all be held at once. The 16
    // MiB on top allow for memory other than the frames, which makes the limit 80 MiB.
    EXPECT_LT(after - before, kFrameBudgetKb + 16 * 1024) << "peak " << after << " kB, before " << before << " kB";
}

}  // namespace
