// SPDX-License-Identifier: Apache-2.0
// The writers that re-emit the parts of an indexed spool document (header with a new page
// count, prolog, setup tail, single pages under new "%%Page:" comments, trailer), the fixed
// fragments every re-imposition pass shares (an empty booklet page, an empty sheet, the ESP
// procedure set), the sheet-layout slots, and the guards that let pages of the Linux upstream
// forms share a sheet.
//
// The passes call them in document order: header, prolog, setup tail, pages in the order they
// choose, trailer, with their own insertions in between. The prolog and setup writers go on from
// where the previous writer left the input; each page writer seeks for itself.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "filter/core/job_context.hpp"
#include "filter/impose/page_index.hpp"
#include "filter/impose/spool_reader.hpp"
#include "filter/io/output_sink.hpp"

namespace vlfilter {

// One slot of a sheet layout: the place on a sheet side that receives one logical page.
struct PageInfo {
    int32_t slotIndex = 0;
    bool moreFollows = false;  // another slot of the same sheet side follows
};

// A slot with index 0, no flag set.
PageInfo pstCreatePageInfo();

// The slots of one sheet side in slot order: indices 0 to size - 1, the more-follows flag on
// all but the last. A count below 1 counts as 1. Computed on access, so a huge count costs no
// memory.
class SlotLayout {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PageInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PageInfo;
        Iterator() = default;
        Iterator(int index, int size) : index_(index), size_(size) {}
        PageInfo operator*() const { return {index_, index_ + 1 < size_}; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        int index_ = 0;
        int size_ = 0;
    };

    explicit SlotLayout(int count) : size_(count < 1 ? 1 : count) {}
    int size() const { return size_; }
    PageInfo operator[](int i) const { return {i, i + 1 < size_}; }
    Iterator begin() const { return {0, size_}; }
    Iterator end() const { return {size_, size_}; }

private:
    int size_;
};

// The procedure set a pass writes after the prolog of a pictwpstops document: the clip, fill
// and stroke helpers ESPrc, ESPrf, ESPrs, an empty ESPwl, and showpage moved to ESPshowpage.
inline constexpr std::array<const char*, 15> USER_DICT_ESPs = {
    "% x y w h ESPrc - Clip to a rectangle.\n",
    "userdict/ESPrc/rectclip where{pop/rectclip load}\n",
    "{{newpath 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto\n",
    "neg 0 rlineto closepath clip newpath}bind}ifelse put\n",
    "% x y w h ESPrf - Fill a rectangle.\n",
    "userdict/ESPrf/rectfill where{pop/rectfill load}\n",
    "{{gsave newpath 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto\n",
    "neg 0 rlineto closepath fill grestore}bind}ifelse put\n",
    "% x y w h ESPrs - Stroke a rectangle.\n",
    "userdict/ESPrs/rectstroke where{pop/rectstroke load}\n",
    "{{gsave newpath 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto\n",
    "neg 0 rlineto closepath stroke grestore}bind}ifelse put\n",
    "userdict/ESPwl{}bind put\n",
    "userdict/ESPshowpage/showpage load put\n",
    "userdict/showpage{}put\n",
};
// The lines of USER_DICT_ESPs that define the four helpers only (without the showpage lines).
inline constexpr size_t kEspHelperLines = 13;

// An empty sheet: a page of nothing, ended by ESPshowpage.
inline constexpr std::array<const char*, 6> EMPTY_PAGE_WITH_NUP = {
    "userdict/ESPsave save put\n",
    "showpage\n",
    "userdict /ESPsave get restore\n",
    "gsave\n",
    "grestore\n",
    "ESPshowpage\n",
};

// Copies whole lines from the input's position on, up to endOffset (a line that starts before
// it is copied whole). Ok at once when the input is already there.
[[nodiscard]] IoStatus copyLinesUpTo(int64_t endOffset, SpoolReader& input, OutputSink& output);

// Writes the header from the start of the input, its "%%Pages:" line (if it has one) replaced by
// "%%Pages: <pagesToAnnounce> 0".
[[nodiscard]] IoStatus copyHeader(int pagesToAnnounce, SpoolReader& input, OutputSink& output,
                                  const DocumentIndex& index);
// Copies the prolog: from where the header writer left the input up to the setup end.
[[nodiscard]] IoStatus copyProlog(const DocumentIndex& index, SpoolReader& input, OutputSink& output);
// Copies the setup tail: from where the prolog writer left the input up to the first page.
[[nodiscard]] IoStatus copySetup(const DocumentIndex& index, SpoolReader& input, OutputSink& output);

// The diagnostic of a page label whose parentheses do not close on its line.
inline constexpr const char* kBadPageLabelMessage = "[Filter] - <FATAL> Bad page label while seeking page \n";

// Reads page's "%%Page:" comment (page 0 to pageCount - 1) and puts its label into label: a
// parenthesised group with nested parentheses, or the run up to the first white space. Leaves the
// input at the page's body. A parenthesised label not closed on its line reads as "?".
[[nodiscard]] IoStatus seekPageLabel(int page, SpoolReader& input, const DocumentIndex& index, std::string& label);
// Writes "%%Page: <label> <ordinal + 1>" and counts the ordinal up.
[[nodiscard]] IoStatus writePageLabel(std::string_view label, int& ordinal, OutputSink& output);
// Copies the page's body from the input's position up to the next page; the body always ends
// with a line end, so what a pass writes next starts a line of its own.
[[nodiscard]] IoStatus copyPageBody(int page, const DocumentIndex& index, SpoolReader& input, OutputSink& output);
// A page under its own label and the next ordinal: seekPageLabel, writePageLabel, copyPageBody.
[[nodiscard]] IoStatus copyPage(int page, SpoolReader& input, OutputSink& output, const DocumentIndex& index,
                                int& ordinal);
// An empty page of a booklet: "%%Page: * <ordinal + 1>" and "showpage".
[[nodiscard]] IoStatus writeEmptyBookletPage(OutputSink& output, int& ordinal);
// Copies the trailer: everything from the end of the last page on.
[[nodiscard]] IoStatus copyTrailer(SpoolReader& input, OutputSink& output, const DocumentIndex& index);
// Writes the lines of USER_DICT_ESPs.
[[nodiscard]] IoStatus writeUserDictEsps(OutputSink& output);

// How a re-imposed document keeps the pages of the Linux upstream forms (pstops with one or more
// pages per sheet, Ghostscript's ps2write through pdftops, anything unnamed) from ending,
// erasing or resizing the sheet they share with other pages. cgpdftops and pictwpstops
// documents get none of it: their passes write the fixed texts those forms expect.
//
// - Before the prolog, so that procedures the prolog binds look them up by name: showpage moved
//   to ESPshowpage when the document makes no ESPshowpage of its own, and setpagedevice made to
//   call VLsetpagedevice, the real operator.
// - After the prolog: the ESP helpers, when the document lacks them.
// - After the setup: setpagedevice pointed at VLsetpagedevice again (pstops disables it in its
//   setup), so the tray and media commands between sheets reach the device.
// - In each page's save: showpage, ESPshowpage and VLsetpagedevice do nothing until the page's
//   restore, so only the pass ends a sheet and no page erases it.
// - Before the trailer: showpage back, when it was moved (a pass that writes that line whatever
//   the upstream form, as the booklet pass does, leaves this one out).
//
// A document the filter wrote before (a booklet's first phase) can be guarded again: it then has
// its own ESPshowpage, and setpagedevice keeps the real operator.
struct PageGuards {
    bool active = false;
    bool redirectShowpage = false;
    bool addEspHelpers = false;
};

// The guards for a document of upstream filter kind filterType, as its index found it.
PageGuards pageGuardsFor(UpstreamFilter filterType, const DocumentIndex& index);
[[nodiscard]] IoStatus writeGuardsBeforeProlog(const PageGuards& guards, OutputSink& output);
[[nodiscard]] IoStatus writeGuardsAfterProlog(const PageGuards& guards, OutputSink& output);
[[nodiscard]] IoStatus writeGuardsAfterSetup(const PageGuards& guards, OutputSink& output);
// "userdict/ESPsave save put", then the in-page guard: opens a page's save on a sheet.
[[nodiscard]] IoStatus writeGuardedPageSave(const PageGuards& guards, OutputSink& output);
[[nodiscard]] IoStatus writeGuardsBeforeTrailer(const PageGuards& guards, OutputSink& output);

// Writes the empty sheet EMPTY_PAGE_WITH_NUP; with active guards its save carries the in-page
// guard, so that the sheet ends once whatever the document did to showpage.
[[nodiscard]] IoStatus writeBlankSheet(OutputSink& output, const PageGuards& guards = {});

}  // namespace vlfilter
