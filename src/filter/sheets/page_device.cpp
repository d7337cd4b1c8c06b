// SPDX-License-Identifier: Apache-2.0
#include "filter/sheets/page_device.hpp"

#include <cstring>

namespace vlfilter {

namespace {

// Writes the PostScript that switches tray, media type and duplex mode around an inserted sheet.
// The tray is looked up by sheet kind, the body's media code comes from the PPD, and the duplex
// mode follows from the cover kind or, on restoring, from the job's booklet and duplex settings.
// Nothing is remembered between calls, so the caller has to pair each switch to a cover with the
// calls that return to the body. A call with nothing to write returns true; false reports a failed
// write.
constexpr const char* kAutomaticSelection = "<</ManualFeed false /TraySwitch true /MediaPosition null>>setpagedevice\n";
constexpr const char* kManualFeed = "<</ManualFeed true /MediaPosition 3>>setpagedevice\n";
// The PPD group that holds the media-type option, named as the printer's PPDs name it.
constexpr const char* kTrayGroup = "*Tray";
constexpr size_t kLongestMediaCode = 4094;

// The conditional switch to input position: only when the device knows it, manual feed off,
// the device's saved tray-switch setting taken back when it has one.
bool writeTrayCommand(int position, OutputSink& output) {
    // "2 copy known" tests for orgTraySwitch while keeping the dictionary and key on the stack. If
    // it is known, "get /TraySwitch exch" leaves a key and value pair inside the open <<;
    // otherwise "pop pop" removes both operands, as leftovers would end up as a bogus dictionary
    // entry. position fills both placeholders, the test and the selection.
    return output.printf(
        "currentpagedevice /InputAttributes get %d known {\n<</ManualFeed false\n\tcurrentpagedevice /orgTraySwitch 2 "
        "copy known {\n\t\tget /TraySwitch exch\n\t}{\n\t\tpop pop\n\t}ifelse\n\t/MediaPosition %d>>setpagedevice\n}"
        "if\n",
        position, position);
}

// The tray setting of a sheet kind.
const TraySelection& trayOf(const JobOptions& options, SheetKind kind) {
    switch (kind) {
        case SheetKind::FrontCover:
            return options.frontCoverTray;
        case SheetKind::BackCover:
            return options.backCoverTray;
        case SheetKind::Interleave:
            return options.interleaveTray;
        case SheetKind::Body:
            break;
    }
    // Body and any value outside the enum end up here.
    return options.bodyTray;
}

}  // namespace

bool WritePS_MediaPosition_BottomHalf(const JobOptions& options, SheetKind kind, OutputSink& output) {
    return writeTraySelection(trayOf(options, kind), output);
}

bool writeTraySelection(const TraySelection& tray, OutputSink& output) {
    switch (tray.source) {
        case TraySelection::Source::Position:
            return writeTrayCommand(tray.position, output);
        case TraySelection::Source::Manual:
            return output.print(kManualFeed);
        case TraySelection::Source::Automatic:
            break;
    }
    return output.print(kAutomaticSelection);
}

// Both values are always given, so a tumble setting from an earlier sheet cannot linger. A failed
// first write skips the second.
bool writeDuplex(bool duplex, bool tumble, OutputSink& output) {
    return output.printf("<</Duplex %s>>setpagedevice\n", duplex ? "true" : "false") &&
           output.printf("<</Tumble %s>>setpagedevice\n", tumble ? "true" : "false");
}

bool WritePS_MediaType_InsertPage_BottomHalf(const JobOptions& options, SheetKind kind, ppd_file_t* ppd,
                                             OutputSink& output) {
    // Inserted sheets are settled before the job's media type is looked at, so neither that
    // setting nor the PPD affects them.
    if (kind != SheetKind::Body) return output.printf("<</MediaType (%s)>>setpagedevice\n", "plain");
    if (options.mediaType.empty()) return true;
    return WritePS_MediaType_BottomHalf(options.mediaType.c_str(), ppd, output);
}

bool WritePS_MediaType_BottomHalf(const char* mediaType, ppd_file_t* ppd, OutputSink& output) {
    // A missing name or PPD counts as nothing to write, not as an output failure.
    if (mediaType == nullptr || ppd == nullptr) return true;
    bool written = true;
    for (int g = 0; g < ppd->num_groups; ++g) {
        const ppd_group_t& group = ppd->groups[g];
        if (std::strcmp(group.name, kTrayGroup) != 0) continue;
        for (int o = 0; o < group.num_options; ++o) {
            const ppd_option_t& option = group.options[o];
            if (std::strcmp(option.keyword, "MediaType") != 0) continue;
            for (int c = 0; c < option.num_choices; ++c) {
                const ppd_choice_t& choice = option.choices[c];
                if (std::strcmp(choice.choice, mediaType) != 0) continue;
                const char* code = choice.code != nullptr ? choice.code : "";
                const size_t length = std::strlen(code);
                // An overlong code writes nothing, not even the line end, and leaves the result
                // unchanged. Having written last in the condition means a later match is still
                // attempted after an earlier write failed, while the failure stays in the result.
                if (length <= kLongestMediaCode)
                    written = output.write(code, 1, length) && output.write("\n") && written;
                // Ends the search in this option only; further MediaType options and tray groups
                // are still visited, so several codes can be written.
                break;
            }
        }
    }
    return written;
}

bool WritePS_ModifyToCoverPageDuplex_BottomHalf(const JobOptions& options, CoverKind coverKind, OutputSink& output) {
    if (coverKind == CoverKind::PrintedSingle) return writeDuplex(false, false, output);
    // Upright pages get Tumble false, landscape pages Tumble true, whatever edge the body's duplex
    // setting names.
    if (coverKind == CoverKind::PrintedDouble) return writeDuplex(true, !isUpright(options.orientation), output);
    return true;
}

bool WritePS_RestoreDuplex_BottomHalf(const JobOptions& options, OutputSink& output) {
    // Must be tested before the duplex setting: a booklet is tumbled even when the job says long
    // edge or one-sided.
    if (options.booklet != BookletKind::None) return writeDuplex(true, true, output);
    if (options.duplex == DuplexKind::ShortEdge) return writeDuplex(true, true, output);
    if (options.duplex == DuplexKind::LongEdge) return writeDuplex(true, false, output);
    return writeDuplex(false, false, output);
}

}  // namespace vlfilter
