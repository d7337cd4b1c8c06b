#include "filter/sheets/page_device.hpp"

#include <strings.h>

#include <cstring>

#include "filter/options/job_options.hpp"

namespace vlfilter {

namespace {

constexpr const char* kAutomaticSelection = "<</ManualFeed false /TraySwitch true /MediaPosition null>>setpagedevice\n";
constexpr const char* kManualFeed = "<</ManualFeed true /MediaPosition 3>>setpagedevice\n";
// The PPD group that holds the media-type option, named as the printer's PPDs name it.
constexpr const char* kTrayGroup = "*Tray";
constexpr size_t kLongestMediaCode = 4094;

struct TrayRow {
    const char* value;
    int position;
};
constexpr TrayRow kTrays[] = {{"Tray1", 3}, {"Tray2", 0}, {"Tray3", 1}, {"Tray4", 2}, {"Tray5", 38}};

// A switch is on when the option is there and its first four bytes are "True", "TRUE" or "true".
bool switchOn(const char* key, int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(key, numOptions, options);
    return value != nullptr && (std::strncmp(value, "True", 4) == 0 || std::strncmp(value, "TRUE", 4) == 0 ||
                                std::strncmp(value, "true", 4) == 0);
}

// The conditional switch to input position: only when the device knows it, manual feed off,
// the device's saved tray-switch setting taken back when it has one.
bool writeTrayCommand(int position, OutputSink& output) {
    return output.printf(
        "currentpagedevice /InputAttributes get %d known {\n<</ManualFeed false\n\tcurrentpagedevice /orgTraySwitch 2 "
        "copy known {\n\t\tget /TraySwitch exch\n\t}{\n\t\tpop pop\n\t}ifelse\n\t/MediaPosition %d>>setpagedevice\n}"
        "if\n",
        position, position);
}

bool writeDuplex(bool duplex, bool tumble, OutputSink& output) {
    return output.printf("<</Duplex %s>>setpagedevice\n", duplex ? "true" : "false") &&
           output.printf("<</Tumble %s>>setpagedevice\n", tumble ? "true" : "false");
}

}  // namespace

namespace detail {

std::optional<int> trayMediaPosition(const char* value) {
    if (value == nullptr) return std::nullopt;
    for (const TrayRow& row : kTrays)
        if (strcasecmp(value, row.value) == 0) return row.position;
    return std::nullopt;
}

}  // namespace detail

bool WritePS_MediaPosition_BottomHalf(int numOptions, cups_option_t* options, SheetKind kind, OutputSink& output) {
    const char* trayKey = "VLInputSlot";
    const char* switchKey = nullptr;
    if (kind == SheetKind::FrontCover) {
        trayKey = "FrontCoverTray";
        switchKey = "FrontCoverPage";
    } else if (kind == SheetKind::BackCover) {
        trayKey = "BackCoverTray";
        switchKey = "BackCoverPage";
    } else if (kind == SheetKind::Interleave) {
        trayKey = "OHPOpTray";
        switchKey = "OHPInterleave";
    }
    if (switchKey != nullptr && !switchOn(switchKey, numOptions, options)) return output.print(kAutomaticSelection);

    const char* tray = cupsGetOption(trayKey, numOptions, options);
    if (tray == nullptr) return output.print(kAutomaticSelection);
    if (std::optional<int> position = detail::trayMediaPosition(tray)) return writeTrayCommand(*position, output);
    if (strcasecmp(tray, "Manual") == 0) return output.print(kManualFeed);
    return output.print(kAutomaticSelection);
}

bool WritePS_MediaType_InsertPage_BottomHalf(int numOptions, cups_option_t* options, SheetKind kind, ppd_file_t* ppd,
                                             OutputSink& output) {
    if (const int k = static_cast<int>(kind); k >= 1 && k <= 4)
        return output.printf("<</MediaType (%s)>>setpagedevice\n", "plain");
    const char* mediaType = cupsGetOption("MediaType", numOptions, options);
    if (mediaType == nullptr) return true;
    return WritePS_MediaType_BottomHalf(mediaType, ppd, output);
}

bool WritePS_MediaType_BottomHalf(const char* mediaType, ppd_file_t* ppd, OutputSink& output) {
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
                if (length <= kLongestMediaCode)
                    written = output.write(code, 1, length) && output.write("\n") && written;
                break;
            }
        }
    }
    return written;
}

bool WritePS_ModifyToCoverPageDuplex_BottomHalf(int numOptions, cups_option_t* options, int coverKind,
                                                OutputSink& output) {
    if (coverKind == 2) return writeDuplex(false, false, output);
    if (coverKind == 3) {
        const int orientation = iGetOrient(numOptions, options);
        return writeDuplex(true, orientation == 2 || orientation == 4, output);
    }
    return true;
}

bool WritePS_RestoreDuplex_BottomHalf(int numOptions, cups_option_t* options, OutputSink& output) {
    if (iGetBooklet(numOptions, options) != 0) return writeDuplex(true, true, output);
    const int duplex = iGetDuplex(numOptions, options);
    if (duplex == 3) return writeDuplex(true, true, output);
    if (duplex == 2) return writeDuplex(true, false, output);
    return writeDuplex(false, false, output);
}

}  // namespace vlfilter
