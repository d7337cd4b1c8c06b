#include "service/protocol/service_entry.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "service/protocol/request_parsing.hpp"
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
    // A positive count after an option, or 0.
    auto countAfter = [&](size_t i) {
        return i + 1 < args.size() ? std::max<int64_t>(protocol::parseInt64(args[i + 1]), 0) : 0;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help") {
            printServiceHelp(out);
            return 0;
        } else if (args[i] == "--version") {
            out << "MacQuillXPCService (vlquill) " << kVlquillVersion << '\n';
            return 0;
        } else if (args[i] == "--listen" && i + 1 < args.size()) {
            listenPath = args[++i];
        } else if (args[i] == "--max-connections" && countAfter(i) > 0) {
            maxConnections = static_cast<size_t>(countAfter(i++));
        } else if (args[i] == "--frame-timeout-ms" && countAfter(i) > 0) {
            frameTimeout = std::chrono::milliseconds(countAfter(i++));
        } else {
            err << kUsage << "Try 'MacQuillXPCService --help' for more.\n";
            return 2;
        }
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

    auto delegate = std::make_unique<MacQuillXPCServiceDelegateFE46EDA8_5E63_4168_AFE5_BFCE3FC31CA8>();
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
