// SPDX-License-Identifier: Apache-2.0
// Fuzzes the N-up pass: a spool file of any content with fuzzed layout, cover, interleave,
// duplex, border, orientation, page-count, paper and upstream settings. The pass either writes
// the job, with every page body of the document in it, or fails it with exactly one ERROR: line.
// The same document as the input of a whole job gives print data that are one PJL job of the
// filter's, ended once at their very end, when it holds no PJL of its own.
//
// Input: the first kSettingBytes bytes choose the settings (missing bytes read as 0), the rest is
// the spool file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/core/job_context.hpp"
#include "filter/impose/nup_pass.hpp"
#include "filter/impose/page_index.hpp"
#include "own_pjl_job.hpp"
#include "whole_job.hpp"

namespace {

constexpr size_t kSettingBytes = 14;

void check(bool condition) {
    if (!condition) std::abort();
}

const char* pick(const char* const* choices, size_t count, uint8_t byte) {
    return choices[byte % count];
}

// Rows and columns: small signed values, and now and then a huge one.
std::string layoutCount(uint8_t byte) {
    if (byte >= 250) return std::to_string(100000 + (byte - 250) * 1000000);
    return std::to_string(static_cast<int8_t>(byte) % 20);
}

std::string optionsFor(const uint8_t* s) {
    static const char* const kCovers[] = {"Off", "BlankPrinter", "PrintedSingle", "PrintedDouble", "Bogus"};
    static const char* const kInterleave[] = {"Off", "BlankPrinter", "PrintedSingle"};
    static const char* const kDuplex[] = {"VLDuplex=Single", "VLDuplex=Duplex Binding=LongEdge",
                                          "VLDuplex=Duplex Binding=ShortEdge"};
    static const char* const kMedia[] = {
        "", "media=A4", "media=Custom.300x400", "media=Custom.0x0", "media=Custom.30x40", "media=Custom.612"};
    std::string o = "com.apple.print.PrintSettings.PMLayoutRows..n.=" + layoutCount(s[0]);
    o += " com.apple.print.PrintSettings.PMLayoutColumns..n.=" + layoutCount(s[1]);
    o += std::string(" FrontCoverPage=True FrontCoverOption=") + pick(kCovers, 5, s[2]);
    o += std::string(" BackCoverPage=True BackCoverOption=") + pick(kCovers, 5, s[3]);
    o += std::string(" OHPInterleave=True OHPInterOption=") + pick(kInterleave, 3, s[4]);
    o += std::string(" ") + pick(kDuplex, 3, s[5]);
    o += " com.apple.print.PrintSettings.PMBorder..b.=true com.apple.print.PrintSettings.PMBorderType..n.=" +
         std::to_string(s[6] % 6);
    o += " orientation-requested=" + std::to_string(3 + s[7] % 4);
    if (s[8] & 1) o += " Rotate180=True";
    if (s[9] != 0)
        o += " com.apple.print.PrintSettings.PMTotalBeginPages..n.=" + std::to_string(static_cast<int8_t>(s[9]));
    o += " com.apple.print.PrintSettings.PMLayoutDirection..n.=" + std::to_string(s[10] % 8);
    const char* media = pick(kMedia, 6, s[11]);
    if (*media != '\0') o += std::string(" ") + media;
    if (s[12] & 1) o += " FrontCoverTray=Tray2 BackCoverTray=Manual OHPOpTray=Tray5 VLInputSlot=Tray1 MediaType=Plain";
    return o;
}

// The spool file the pass reads, made once per process.
const std::string& spoolPath() {
    static const std::string path = [] {
        char name[] = "/tmp/nup-pass-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        check(fd >= 0);
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

// Counts the lines of messages that begin with "ERROR:".
int errorLines(const std::string& messages) {
    int count = 0;
    for (size_t at = 0; (at = messages.find("ERROR:", at)) != std::string::npos; ++at)
        if (at == 0 || messages[at - 1] == '\n') ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t settings[kSettingBytes] = {};
    std::memcpy(settings, data, size < kSettingBytes ? size : kSettingBytes);
    const std::string document =
        size > kSettingBytes ? std::string(reinterpret_cast<const char*>(data) + kSettingBytes, size - kSettingBytes)
                             : std::string();
    FILE* spool = std::fopen(spoolPath().c_str(), "wb");
    check(spool != nullptr);
    check(std::fwrite(document.data(), 1, document.size(), spool) == document.size());
    check(std::fclose(spool) == 0);

    char* messageText = nullptr;
    size_t messageSize = 0;
    FILE* messages = ::open_memstream(&messageText, &messageSize);
    check(messages != nullptr);
    std::string written;
    int result = -1;
    vlfilter::DocumentIndex index;
    {
        vlfilter::JobContext ctx;
        ctx.messages = messages;
        ctx.spool.a.name = spoolPath();
        ctx.spool.a.fd.reset(::open(spoolPath().c_str(), O_RDONLY | O_CLOEXEC));
        ctx.setOptions(optionsFor(settings).c_str());
        ctx.filterType = static_cast<vlfilter::UpstreamFilter>(settings[13] % 8);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        ctx.ppd.reset(ppdOpenFile(VLQUILL_SOURCE_DIR "/model/540/VELLORA-540.ppd"));
        check(static_cast<bool>(ctx.ppd));
        ppdMarkDefaults(ctx.ppd.get());
        cupsMarkOptions(ctx.ppd.get(), ctx.options.numOptions, ctx.options.options);
#pragma GCC diagnostic pop
        vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
        result = vlfilter::runNupPass(vlfilter::SecondPassJob(ctx), out);
        written = out.contents();
    }
    std::fclose(messages);
    const std::string messageLines(messageText, messageSize);
    std::free(messageText);

    check(result == 0 || result == 1);
    check(errorLines(messageLines) == (result == 0 ? 0 : 1));
    if (result != 0) return 0;

    // No page lost: the body of every page of the document is in the output.
    vlfilter::SpoolReader input = vlfilter::SpoolReader::open(spoolPath());
    check(vlfilter::searchPagePositions(input, index) == vlfilter::IoStatus::ok);
    for (int page = 0; page < index.pageCount; ++page) {
        const size_t start = static_cast<size_t>(index.pageOffsets[static_cast<size_t>(page)]);
        const size_t bodyStart = document.find_first_of("\r\n", start);
        if (bodyStart == std::string::npos) continue;
        size_t from = bodyStart + 1;
        if (document[bodyStart] == '\r' && from < document.size() && document[from] == '\n') ++from;
        const size_t end = static_cast<size_t>(index.pageOffsets[static_cast<size_t>(page) + 1]);
        if (from >= end) continue;
        check(written.find(document.substr(from, end - from)) != std::string::npos);
    }

    if (document.find('\x1b') != std::string::npos) return 0;
    vlfilter::JobContext job;
    job.setOptions(optionsFor(settings).c_str());
    job.filterType = static_cast<vlfilter::UpstreamFilter>(settings[13] % 8);
    const vltest::WholeJob whole = vltest::wholeJobInMemory(job, document);
    if (whole.result == 0) check(vltest::isOneOwnPjlJob(whole.printData, false));
    return 0;
}
