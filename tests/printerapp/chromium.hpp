// SPDX-License-Identifier: Apache-2.0
// Headless Chromium for the web interface's tests: the page's DOM as the browser built it, and a
// screenshot of it in the build tree (printerapp-screenshots/) for a person to look at.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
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

// What Chromium made of the page at url once its scripts ran for a while (virtual time: the
// Logs page loads the log after the page itself).
inline ProcessResult browserDomAfterScripts(const std::string& url) {
    TempDir profile;
    ProcessOptions slow;
    slow.timeout = std::chrono::seconds(90);
    return runProcess(chromium(profile, {"--virtual-time-budget=8000", "--dump-dom", url}), slow);
}

// The text with the characters HTML gives a meaning written as references.
inline std::string htmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '"')
            escaped += "&quot;";
        else
            escaped += c;
    }
    return escaped;
}

// Submits a form with the fields to action (a POST, as the form of a page there does) from a
// page Chromium opens, and returns what Chromium made of the page the server answered with.
inline ProcessResult browserSubmit(const std::string& action,
                                   const std::vector<std::pair<std::string, std::string>>& fields) {
    TempDir dir;
    std::string page =
        "<!DOCTYPE html><html><body><form id=\"form\" method=\"post\" action=\"" + htmlEscaped(action) + "\">";
    for (const auto& [name, value] : fields)
        page += "<input type=\"hidden\" name=\"" + htmlEscaped(name) + "\" value=\"" + htmlEscaped(value) + "\">";
    page += "</form><script>document.getElementById('form').submit();</script></body></html>";
    writeFile(dir.file("form.html"), page);
    return browserDomAfterScripts("file://" + dir.file("form.html"));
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
