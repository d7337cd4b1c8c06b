// SPDX-License-Identifier: Apache-2.0
#include "filter/sheets/page_override_commands.hpp"

#include <cstring>
#include <string>

#include "filter/options/page_overrides.hpp"
#include "filter/sheets/page_device.hpp"

namespace vlfilter {

namespace {

// What a page is printed with.
struct PageDevice {
    TraySelection tray;
    std::string mediaType;  // a MediaType choice of the PPD; empty for none
    DuplexKind duplex = DuplexKind::OneSided;
};

// The marked choice of the PPD's "MediaType" option (the job's, else the PPD's default); empty
// when there is none. The option is looked up in the groups, as the media-type commands are.
std::string markedMediaType(ppd_file_t* ppd) {
    if (ppd == nullptr) return {};
    for (int g = 0; g < ppd->num_groups; ++g) {
        const ppd_group_t& group = ppd->groups[g];
        for (int o = 0; o < group.num_options; ++o) {
            const ppd_option_t& option = group.options[o];
            if (std::strcmp(option.keyword, "MediaType") != 0) continue;
            for (int c = 0; c < option.num_choices; ++c)
                if (option.choices[c].marked) return option.choices[c].choice;
        }
    }
    return {};
}

// The job's own settings: its tray, its media type (the PPD's marked choice where the job names
// none, which is what the document's setup selected) and its duplex mode.
PageDevice jobDevice(const JobOptions& options, ppd_file_t* ppd) {
    PageDevice device;
    device.tray = options.bodyTray;
    device.mediaType = options.mediaType;
    if (device.mediaType.empty()) device.mediaType = markedMediaType(ppd);
    device.duplex = options.duplex;
    return device;
}

PageDevice deviceForPage(const JobOptions& options, const PageDevice& job, long page) {
    PageDevice device = job;
    if (page < 1) return device;
    const PageOverride* rule = overrideForPage(options.pageOverrides, page);
    if (rule == nullptr) return device;
    if (rule->settings.tray) device.tray = *rule->settings.tray;
    if (rule->settings.mediaType) device.mediaType = *rule->settings.mediaType;
    if (rule->settings.duplex) device.duplex = *rule->settings.duplex;
    return device;
}

}  // namespace

bool writePageOverrideCommands(const JobOptions& options, ppd_file_t* ppd, long previous, long page,
                               OutputSink& output) {
    if (options.pageOverrides.empty() || page < 1) return true;
    const PageDevice job = jobDevice(options, ppd);
    const PageDevice before = deviceForPage(options, job, previous);
    const PageDevice now = deviceForPage(options, job, page);
    bool written = true;
    // Tray first, then media type, as for an inserted sheet; duplex last.
    if (!(now.tray == before.tray)) written = writeTraySelection(now.tray, output) && written;
    if (now.mediaType != before.mediaType && !now.mediaType.empty())
        written = WritePS_MediaType_BottomHalf(now.mediaType.c_str(), ppd, output) && written;
    if (now.duplex != before.duplex)
        written = writeDuplex(isTwoSided(now.duplex), now.duplex == DuplexKind::ShortEdge, output) && written;
    return written;
}

}  // namespace vlfilter
