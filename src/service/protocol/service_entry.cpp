// SPDX-License-Identifier: Apache-2.0
#include "service/protocol/service_entry.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "service/protocol/service_protocol.hpp"
#include "vlquill_version.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VLQUILL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLQUILL_LEAK_CHECKER 1
#endif
#endif
#ifdef VLQUILL_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kLargeAllocationBytes = 256 * 1024;

constexpr const char* kUsage =
    "usage: MacQuillXPCService [--listen PATH] [--max-connections N] [--frame-timeout-ms N]\n";

// The options that take a number, and the largest number each takes.
struct NumericOption {
    std::string_view name;
    int64_t most;
};
constexpr std::array<NumericOption, 2> kNumericOptions = {{
    {"--max-connections", 65536},
    {"--frame-timeout-ms", int64_t{24} * 60 * 60 * 1000},
}};

// The value of a whole decimal number from 1 to most, digits only; nullopt for anything else.
std::optional<int64_t> wholeNumber(std::string_view text, int64_t most) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > most) return std::nullopt;
    return value;
}

// The --help text.
void printServiceHelp(std::ostream& out) {
    out << kUsage << "       MacQuillXPCService --help | --version\n\n"
        << "The VELLORA 540 print dialog support service: answers SNMP queries, Wake-on-LAN,\n"
        << "reachability and file requests of its own user on a Unix-domain socket.\n\n"
        << "  --listen PATH          listen on PATH (default: a socket from systemd socket activation,\n"
        << "                         else $XDG_RUNTIME_DIR/MacQuillXPCService.sock)\n"
        << "  --max-connections N    serve at most N connections at the same time (default "
        << xpc::Listener::kDefaultMaxConnections << ")\n"
        << "  --frame-timeout-ms N   close a connection that holds a partial message longer than N ms\n"
        << "                         (default " << xpc::Listener::kDefaultFrameTimeout.count() << ")\n\n"
        << "Runs until SIGTERM, SIGINT or SIGHUP. Exit status: 0 stopped by a signal, 1 no socket,\n"
        << "2 bad command line. MacQuillXPCClient sends it requests.\n";
}

// Ends the process with status 0. In a build with the leak checker, the memory still held is
// checked first (leaving through _Exit skips the check at exit); leaks give status 23.
[[noreturn]] void exitService() {
#ifdef VLQUILL_LEAK_CHECKER
    if (__lsan_do_recoverable_leak_check() != 0) std::_Exit(23);
#endif
    std::_Exit(0);
}

}  // namespace

int runService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string listenPath;
    size_t maxConnections = xpc::Listener::kDefaultMaxConnections;
    std::chrono::milliseconds frameTimeout = xpc::Listener::kDefaultFrameTimeout;
    // A bad command line: what is wrong, then the usage.
    auto badCommandLine = [&](const std::string& why) {
        err << "MacQuillXPCService: " << why << '\n' << kUsage << "Try 'MacQuillXPCService --help' for more.\n";
        return 2;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help") {
            printServiceHelp(out);
            return 0;
        }
        if (option == "--version") {
            out << "MacQuillXPCService (vlquill) " << kVlquillVersion << '\n';
            return 0;
        }
        const auto limit = std::find_if(kNumericOptions.begin(), kNumericOptions.end(),
                                        [&](const NumericOption& o) { return o.name == option; });
        if (option != "--listen" && limit == kNumericOptions.end())
            return badCommandLine("unknown option '" + option + "'");
        if (i + 1 == args.size()) return badCommandLine(option + " needs a value");
        const std::string& value = args[++i];
        if (option == "--listen") {
            listenPath = value;
            continue;
        }
        const std::optional<int64_t> number = wholeNumber(value, limit->most);
        if (!number)
            return badCommandLine(option + ": '" + value + "' is not a whole number from 1 to " +
                                  std::to_string(limit->most));
        if (option == "--max-connections") maxConnections = static_cast<size_t>(*number);
        if (option == "--frame-timeout-ms") frameTimeout = std::chrono::milliseconds(*number);
    }

    // Termination signals are taken by one thread of their own; every other thread, started
    // later, inherits the blocked mask. A peer that goes away must not kill the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A write beyond the file-size limit must fail (and be answered "FALSE"), not end the service.
    signal(SIGXFSZ, SIG_IGN);

    // Large frames get pages of their own that go back to the system when the frame is done,
    // instead of staying in the heap of the thread that held them.
    (void)mallopt(M_MMAP_THRESHOLD, kLargeAllocationBytes);

    auto delegate = std::make_unique<ServiceListenerDelegate>();
    std::string error;
    auto listener = xpc::Listener::serviceListener(listenPath, error);
    if (!listener) {
        err << "MacQuillXPCService: " << error << '\n';
        return 1;
    }
    listener->setDelegate(delegate.get());
    listener->setMaxConnections(maxConnections);
    listener->setFrameTimeout(frameTimeout);

    std::thread([&listener, stopSignals] {
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        listener->unlinkSocketFile();
        exitService();
    }).detach();

    listener->resume();
    return 0;
}
