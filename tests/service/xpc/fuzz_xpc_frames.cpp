// SPDX-License-Identifier: Apache-2.0
// Fuzzes the frame reader: the input goes through a socketpair into FrameReader and, in pieces,
// into FrameDecoder; both must cut the same frames and agree on how the stream ends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/cf/unique_fd.hpp"
#include "service/xpc/framing.hpp"

namespace {

struct Outcome {
    std::vector<std::string> frames;
    bool tooLarge = false;
    bool truncated = false;
};

Outcome throughSocket(const uint8_t* data, size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    cf::UniqueFd reading(fds[0]), writing(fds[1]);
    std::thread writer([&] {
        xpc::writeAll(writing.get(), std::string_view(reinterpret_cast<const char*>(data), size));
        ::shutdown(writing.get(), SHUT_WR);
    });
    Outcome outcome;
    xpc::FrameReader reader(reading.get());
    std::string frame;
    for (;;) {
        auto status = reader.read(frame);
        if (status != xpc::ReadStatus::kFrame) {
            outcome.tooLarge = status == xpc::ReadStatus::kTooLarge;
            outcome.truncated = status == xpc::ReadStatus::kTruncated;
            break;
        }
        outcome.frames.push_back(frame);
        (void)xpc::splitRequest(frame);
    }
    reading.reset();  // a writer still blocked on a full buffer gets an error now
    writer.join();
    return outcome;
}

Outcome inPieces(const uint8_t* data, size_t size) {
    Outcome outcome;
    xpc::FrameDecoder decoder;
    size_t piece = size == 0 ? 1 : data[0] % 7 + 1;
    std::string frame;
    for (size_t at = 0;; at += piece) {
        for (;;) {
            auto status = decoder.next(frame);
            if (status == xpc::FrameStatus::kTooLarge) {
                outcome.tooLarge = true;
                return outcome;
            }
            if (status == xpc::FrameStatus::kNeedMore) break;
            outcome.frames.push_back(frame);
        }
        if (at >= size) break;
        decoder.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    }
    outcome.truncated = decoder.pending() != 0;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Outcome a = throughSocket(data, size);
    Outcome b = inPieces(data, size);
    if (a.frames != b.frames || a.tooLarge != b.tooLarge || a.truncated != b.truncated) std::abort();
    return 0;
}
