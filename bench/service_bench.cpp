// SPDX-License-Identifier: Apache-2.0
// Load generator for bench/service_bench.sh: times requests to a running MacQuillXPCService.
//   service_bench snmp SOCKET AGENT COUNT          SNMP GETs of sysDescr.0, one after another
//   service_bench probe SOCKET CONNECTIONS COUNT   file probes, COUNT per connection, all
//                                                  connections at once
//   service_bench soak SOCKET AGENT CONNECTIONS SECONDS DIR
//                                                  a mix of SNMP GETs with cancel files, probes,
//                                                  URL writes and cancel writes on every
//                                                  connection for SECONDS (files go to DIR)
//   service_bench freeport                         a UDP port on 127.0.0.1 free a moment ago
// Prints one line of key=value figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "service/xpc/client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Converting to a floating-point duration keeps the fraction, so 1500 ns gives 1.5 rather than 1.
double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Sends the same request count times over one connection, each after the reply to the one before.
// A failed connection, a missing reply or a reply with another beginning ends the run with 1 and
// no figures, so a printed line stands for count good replies.
int benchSnmp(const std::string& socket, const std::string& agent, int count) {
    auto client = xpc::Client::connect(socket);
    if (!client) return 1;
    // The cancel file goes next to the socket, in the benchmark's own directory.
    std::string request =
        "5:argCount:4:iType:NULL:cancelFlag:" + socket + ".cancel:CancelFileName:" +
        "1000000:gSnmpTimeout:3:gSnmpRetries:0:rtnCharFlag:snmpget:arg:-v2c:arg:-cpublic:arg:" + agent +
        ":arg:.1.3.6.1.2.1.1.1.0:arg:";
    std::vector<double> times;
    // Reserving up front keeps reallocation out of the gaps between requests.
    times.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        auto reply = client->call("pdeSnmpGet_XPC:reply:", request);
        // The clock is read before the reply is checked, so a sample covers the call alone.
        times.push_back(micros(Clock::now() - start));
        if (!reply || reply->rfind("TRUE:uResult.string=", 0) != 0) {
            std::fprintf(stderr, "unexpected reply: %s\n", reply ? reply->c_str() : "(none)");
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    // The sorted samples are picked by index: with 1000 of them the median is entry 500 and p99
    // entry 990. With an even count the median is the upper of the two middle samples.
    std::printf("requests=%d mean_us=%.1f median_us=%.1f p99_us=%.1f\n", count, sum / count, times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 99 / 100)]);
    return 0;
}

// Opens every connection before the clock starts, so connecting is not part of the rate. The
// vector of clients is complete before the first thread refers to it, and each thread uses only
// its own element.
int benchProbe(const std::string& socket, int connections, int count) {
    std::vector<xpc::Client> clients;
    for (int c = 0; c < connections; ++c) {
        auto client = xpc::Client::connect(socket);
        if (!client) return 1;
        clients.push_back(std::move(*client));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
        // The index is captured by value because the loop goes on changing it; the other locals
        // are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, c] {
            std::string path = "/nonexistent-service-bench/" + std::to_string(c);
            for (int i = 0; i < count; ++i) {
                auto reply = clients[static_cast<size_t>(c)].call("isFilePathWritable_XPC:reply:", path);
                // A failed probe is counted and the loop goes on, so each connection makes its
                // full count of calls and the total below holds.
                if (!reply || *reply != "FALSE") failures.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Multiplying as double avoids int overflow: 100 connections of 100000000 probes make
    // 10000000000.
    double total = static_cast<double>(connections) * count;
    std::printf("connections=%d requests=%.0f seconds=%.3f rate_per_s=%.0f failures=%d\n", connections, total, seconds,
                total / seconds, failures.load());
    return failures.load() == 0 ? 0 : 1;
}

// One connection's share of the soak: rounds of four requests until the deadline.
void soakConnection(xpc::Client& client, const std::string& agent, const std::string& dir, int index,
                    Clock::time_point deadline, std::atomic<long>& requests, std::atomic<long>& failures) {
    // The connection's index in the file names keeps connections from sharing files.
    const std::string tag = std::to_string(index);
    const std::string written = dir + "/written-" + tag + ".plist";
    const std::string probe = dir + "/missing-dir/" + tag;
    // The deadline is checked only between rounds, so a round begun just before it still makes its
    // remaining calls.
    for (long round = 0; Clock::now() < deadline; ++round) {
        // Each round has its own cancel file name, such as cancel-3-7 for connection 3 in round 7.
        // The SNMP request and the cancel write at the end of the round both carry it.
        const std::string cancelFile = dir + "/cancel-" + tag + "-" + std::to_string(round);
        const std::string snmp = "5:argCount:4:iType:0:cancelFlag:" + cancelFile +
                                 ":CancelFileName:1000000:gSnmpTimeout:3:gSnmpRetries:0:rtnCharFlag:snmpget:arg:-"
                                 "v2c:arg:-cpublic:arg:" +
                                 agent + ":arg:.1.3.6.1.2.1.1.1.0:arg:";
        const struct {
            const char* selector;
            std::string request;
            std::string_view expected;  // the reply, or its beginning
        } calls[] = {
            {"pdeSnmpGet_XPC:reply:", snmp, "TRUE:uResult.string="},
            {"isFilePathWritable_XPC:reply:", probe, "FALSE"},
            {"writeDictionaryToPlistFile_XPC:reply:", "file://" + written + ":AddURL:END<plist>" + tag + "</plist>",
             "TRUE"},
            {"cancelFileWrite_XPC:reply:", cancelFile + ":CancelFileName:", "FALSE"},
        };
        for (const auto& call : calls) {
            auto reply = client.call(call.selector, call.request);
            requests.fetch_add(1);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (!reply || reply->rfind(call.expected, 0) != 0) failures.fetch_add(1);
            // A wrong reply is counted and the round continues, but no reply at all ends this
            // connection's share while the others run on.
            if (!reply) return;
        }
    }
}

// All threads share one deadline, fixed before the first of them starts, and add to the same two
// atomic counters, which are read for the figures after the joins.
int benchSoak(const std::string& socket, const std::string& agent, int connections, int seconds,
              const std::string& dir) {
    std::vector<xpc::Client> clients;
    for (int c = 0; c < connections; ++c) {
        auto client = xpc::Client::connect(socket);
        if (!client) return 1;
        clients.push_back(std::move(*client));
    }
    std::atomic<long> requests{0}, failures{0};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back(
            [&, c] { soakConnection(clients[static_cast<size_t>(c)], agent, dir, c, deadline, requests, failures); });
    }
    for (auto& t : threads) t.join();
    // Measured after the joins, so the rate also accounts for the time that last rounds run past
    // the deadline.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("connections=%d seconds=%.1f requests=%ld rate_per_s=%.0f failures=%ld\n", connections, elapsed,
                requests.load(), static_cast<double>(requests.load()) / elapsed, failures.load());
    return failures.load() == 0 ? 0 : 1;
}

// The zeroed address leaves the port at 0, which makes bind choose a free one; getsockname then
// reads it back.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The tests run in order and stop at the first failure, so bind never gets a negative
    // descriptor.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 1;
    ::close(fd);
    std::printf("%d\n", ntohs(addr.sin_port));
    return 0;
}

}  // namespace

// The argument count includes the program name and must match exactly. Any other call prints the
// usage and returns 2, which a script can tell from the 1 of a failed run.
int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "snmp") return benchSnmp(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::string(argv[1]) == "probe")
        return benchProbe(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 7 && std::string(argv[1]) == "soak")
        return benchSoak(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    if (argc == 2 && std::string(argv[1]) == "freeport") return freePort();
    std::fprintf(stderr,
                 "usage: service_bench snmp SOCKET AGENT COUNT | probe SOCKET CONNECTIONS COUNT | soak SOCKET AGENT "
                 "CONNECTIONS SECONDS DIR | freeport\n");
    return 2;
}
