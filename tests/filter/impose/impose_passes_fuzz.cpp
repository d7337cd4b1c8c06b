// SPDX-License-Identifier: Apache-2.0
// Fuzzes the booklet and poster passes over any spool file with any binding, poster layout, cover,
// interleave, orientation and upstream filter: both passes finish, and the body of every page the
// index finds reaches the output. The booklet the pass writes from the pages where they lie is
// the booklet of the booklet-order document, byte for byte and diagnostic for diagnostic. The same text as the input of
// a whole booklet or poster job gives print data that are one PJL job of the filter's, ended once at their very end,
// when the text holds no PJL of its own.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "own_pjl_job.hpp"
#include "pass_runner.hpp"
#include "whole_job.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The settings the first bytes choose.
void chooseSettings(vlfilter::JobContext& ctx, const uint8_t* data) {
    vlfilter::JobOptions& o = ctx.options;
    o.booklet = static_cast<vlfilter::BookletKind>(data[0] % 4 + 1);
    o.poster = static_cast<vlfilter::PosterKind>(data[0] / 4 % 5);
    o.frontCover = static_cast<vlfilter::CoverKind>(data[1] % 4);
    o.backCover = static_cast<vlfilter::CoverKind>(data[1] / 4 % 4);
    o.interleave = static_cast<vlfilter::InterleaveKind>(data[1] / 16 % 3);
    o.orientation = static_cast<vlfilter::Orientation>(data[2] % 4 + 1);
    o.frame = static_cast<vlfilter::FrameKind>(data[2] / 4 % 5);
    o.rotate180 = (data[2] & 0x80) != 0;
    o.borderLine = (data[2] & 0x40) != 0;
    o.nupFaces = data[3] % 3 + 1;
    o.duplex = static_cast<vlfilter::DuplexKind>(data[3] / 4 % 3 + 1);
    o.beginPages = data[3] / 16 % 6;
    ctx.filterType = static_cast<vlfilter::UpstreamFilter>(data[0] / 32 % 8);
}

// Every page body of text (its lines after the "%%Page:" comment) stands in output.
void checkEveryBodyShown(const std::string& text, const std::string& output) {
    vlfilter::SpoolReader input = vltest::readerOver(text);
    vlfilter::DocumentIndex index;
    check(vlfilter::searchPagePositions(input, index) == vlfilter::IoStatus::ok);
    for (int i = 0; i < index.pageCount; ++i) {
        const size_t from = static_cast<size_t>(index.pageOffsets[static_cast<size_t>(i)]);
        const size_t to = static_cast<size_t>(index.pageOffsets[static_cast<size_t>(i) + 1]);
        std::string page = text.substr(from, to - from);
        const size_t lineEnd = page.find_first_of("\r\n");
        const std::string body = lineEnd == std::string::npos ? "" : page.substr(lineEnd + 1);
        check(output.find(body) != std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

    vlfilter::JobContext booklet;
    chooseSettings(booklet, data);
    const vltest::PassRun folded = vltest::bookletInMemory(booklet, text);
    check(folded.status == vlfilter::IoStatus::ok);
    if (folded.pages > 0) checkEveryBodyShown(text, folded.output);
    vlfilter::JobContext inPlace;
    chooseSettings(inPlace, data);
    const vltest::PassRun direct = vltest::bookletFromSpoolFileA(inPlace, text);
    check(direct.status == folded.status && direct.output == folded.output && direct.messages == folded.messages);

    vlfilter::JobContext poster;
    chooseSettings(poster, data);
    if (poster.options.poster == vlfilter::PosterKind::None) poster.options.poster = vlfilter::PosterKind::TwoByTwo;
    const vltest::PassRun tiled = vltest::posterInMemory(poster, text);
    check(tiled.status == vlfilter::IoStatus::ok);
    if (tiled.pages > 0) checkEveryBodyShown(text, tiled.output);

    if (text.find('\x1b') != std::string::npos) return 0;
    for (const bool asBooklet : {true, false}) {
        vlfilter::JobContext job;
        chooseSettings(job, data);
        if (!asBooklet) job.options.booklet = vlfilter::BookletKind::None;
        if (!asBooklet && job.options.poster == vlfilter::PosterKind::None)
            job.options.poster = vlfilter::PosterKind::TwoByTwo;
        const vltest::WholeJob whole = vltest::wholeJobInMemory(job, text);
        if (whole.result == 0) check(vltest::isOneOwnPjlJob(whole.printData, false));
    }
    return 0;
}
