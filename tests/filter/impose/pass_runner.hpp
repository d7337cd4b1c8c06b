// SPDX-License-Identifier: Apache-2.0
// The booklet and poster passes run in memory over a document text, for the hostile-input tests
// and the fuzz target: the spool files are anonymous memory files, the output a memory sink.
#pragma once

#include <cstdio>
#include <string>

#include "filter/core/job_context.hpp"
#include "filter/impose/booklet_pass.hpp"
#include "filter/impose/poster_pass.hpp"
#include "filter/io/debug_message.hpp"
#include "spool_document.hpp"
#include "two_phase_booklet.hpp"

namespace vltest {

struct PassRun {
    vlfilter::IoStatus status = vlfilter::IoStatus::ok;
    int pages = 0;  // pages the index found in the document
    std::string output;
    std::string messages;  // the diagnostics, where the runner keeps them
};

// Keeps the diagnostic messages written while it lives.
class MessageCapture {
public:
    MessageCapture() : stream_(std::tmpfile()), scope_(stream_) {}
    ~MessageCapture() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    std::string text() {
        std::string text;
        if (stream_ == nullptr) return text;
        std::fflush(stream_);
        std::rewind(stream_);
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    FILE* stream_;
    vlfilter::DebugMessageStreamScope scope_;
};

// A4 with margins of 12 points.
inline vlfilter::SheetPaper a4Paper() {
    vlfilter::SheetPaper paper;
    paper.size[0] = 595;
    paper.size[1] = 842;
    paper.margin[0] = 12;
    paper.margin[1] = 12;
    return paper;
}

// Indexes spool file A for a booklet run; false (the run says why) when there is no booklet.
inline bool indexForBooklet(vlfilter::SpoolReader& a, vlfilter::DocumentIndex& indexA, PassRun& run) {
    run.status = vlfilter::searchPagePositions(a, indexA);
    run.pages = indexA.pageCount;
    return run.status == vlfilter::IoStatus::ok && indexA.pageCount > 0;
}

// Both booklet phases over text, through a whole booklet-order document in memory.
inline PassRun bookletInMemory(vlfilter::JobContext& ctx, const std::string& text) {
    PassRun run;
    MessageCapture messages;
    vlfilter::SpoolReader a = readerOver(text);
    vlfilter::DocumentIndex indexA;
    if (!indexForBooklet(a, indexA, run)) return run;
    vlfilter::OutputSink b = vlfilter::OutputSink::toMemory();
    vlfilter::DocumentIndex indexB;
    run.status = convertBooklet1stPhase(ctx, a, indexA, b, indexB);
    if (run.status != vlfilter::IoStatus::ok) return run;
    vlfilter::SpoolReader bReader = readerOver(b.contents());
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    run.status = convertBooklet2ndPhase(ctx, bReader, indexB, a4Paper(), out);
    run.output = out.contents();
    run.messages = messages.text();
    return run;
}

// The booklet as the pass writes it: the opening of the booklet-order document in memory, the
// pages and trailer from the document itself through two readers.
inline PassRun bookletFromSpoolFileA(vlfilter::JobContext& ctx, const std::string& text) {
    PassRun run;
    MessageCapture messages;
    vlfilter::SpoolReader a = readerOver(text);
    vlfilter::DocumentIndex indexA;
    if (!indexForBooklet(a, indexA, run)) return run;
    vlfilter::OutputSink head = vlfilter::OutputSink::toMemory();
    vlfilter::DocumentIndex headIndex;
    run.status = vlfilter::writeBookletHead(ctx, a, indexA, head, headIndex);
    if (run.status != vlfilter::IoStatus::ok) return run;
    vlfilter::SpoolReader headReader = readerOver(head.contents());
    vlfilter::SpoolReader back = readerOver(text);
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    run.status = vlfilter::writeBookletSheets(ctx, headReader, headIndex, a, back, indexA, a4Paper(), out);
    run.output = out.contents();
    run.messages = messages.text();
    return run;
}

// The poster pass over text.
inline PassRun posterInMemory(vlfilter::JobContext& ctx, const std::string& text) {
    PassRun run;
    vlfilter::SpoolReader input = readerOver(text);
    vlfilter::DocumentIndex index;
    run.status = vlfilter::searchPagePositions(input, index);
    run.pages = index.pageCount;
    if (run.status != vlfilter::IoStatus::ok || index.pageCount == 0) return run;
    vlfilter::OutputSink out = vlfilter::OutputSink::toMemory();
    run.status = vlfilter::convertPoster(ctx, input, index, a4Paper(), out);
    run.output = out.contents();
    return run;
}

}  // namespace vltest
