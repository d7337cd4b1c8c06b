// SPDX-License-Identifier: Apache-2.0
// Headless Chromium for the web interface's tests: the page's DOM as the browser built it, and a
// screenshot of it in the build tree (printerapp-screenshots/) for a person to look at.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vltest {

inline constexpr char kChromium[] = "/usr/bin/chromium";

// Chromium's arguments for one headless run: no network of its own beyond the page, a fresh
// profile, and no sandbox only where it cannot have one (as root).
inline std::vector<std::string> chromium(const TempDir& profile, const std::vector<std::string>& what) {
    std::vector<std::string> argv = {kChromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.path()};
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), what.begin(), what.end());
    return argv;
}

// What Chromium made of the page at url; its exit status is checked by the caller.
inline ProcessResult browserDom(const std::string& url) {
    TempDir profile;
    ProcessOptions slow;
    slow.timeout = std::chrono::seconds(90);
    return runProcess(chromium(profile, {"--dump-dom", url}), slow);
}

// Takes a screenshot of the page at url as printerapp-screenshots/NAME.png; returns its path.
inline std::string browserScreenshot(const std::string& url, const std::string& name) {
    const std::string shots = binaryDir() + "/printerapp-screenshots";
    std::filesystem::create_directories(shots);
    const std::string shot = shots + "/" + name + ".png";
    TempDir profile;
    ProcessOptions slow;
    slow.timeout = std::chrono::seconds(90);
    (void)runProcess(chromium(profile, {"--window-size=1200,1400", "--screenshot=" + shot, url}), slow);
    return shot;
}

}  // namespace vltest
