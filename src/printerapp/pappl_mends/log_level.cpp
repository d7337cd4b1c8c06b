// SPDX-License-Identifier: Apache-2.0
// The log level the Logs page sets outlives a restart: PAPPL 1.3.1 keeps it in memory only (its
// state file has no log level), so the server came back at the level of its command line. The
// program's papplSystemSetLogLevel (admin_mends.cpp) writes each level set to a file of the
// state folder with the command line's level of the time, and the next start takes it up unless
// its command line names another level than that (the newer choice wins).
#include <pappl/pappl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

namespace {

// PAPPL's log levels by their names, as the file holds them.
struct LevelName {
    pappl_loglevel_t level;
    const char* name;
};
constexpr LevelName kLevels[] = {{PAPPL_LOGLEVEL_DEBUG, "debug"},
                                 {PAPPL_LOGLEVEL_INFO, "info"},
                                 {PAPPL_LOGLEVEL_WARN, "warn"},
                                 {PAPPL_LOGLEVEL_ERROR, "error"},
                                 {PAPPL_LOGLEVEL_FATAL, "fatal"}};

// Where the level is kept, and the command line's level ("-" for none); the path is empty until
// keepLogLevel names it (a process that is no server).
struct KeptLevel {
    std::mutex lock;
    std::string path;
    std::string commandLine;
};

KeptLevel& keptLevel() {
    static KeptLevel kept;
    return kept;
}

}  // namespace

void keepLogLevel(pappl_system_t* system, const std::string& path, const std::string& commandLineLevel) {
    const std::string given = commandLineLevel.empty() ? "-" : commandLineLevel;
    {
        std::lock_guard<std::mutex> hold(keptLevel().lock);
        keptLevel().path = path;
        keptLevel().commandLine = given;
    }
    std::ifstream in(path);
    std::string name, thenGiven;
    if (!(in >> name >> thenGiven) || thenGiven != given) return;
    for (const LevelName& known : kLevels)
        if (name == known.name) papplSystemSetLogLevel(system, known.level);
}

void noteLogLevel(pappl_loglevel_t level) {
    const char* name = nullptr;
    for (const LevelName& known : kLevels)
        if (known.level == level) name = known.name;
    std::lock_guard<std::mutex> hold(keptLevel().lock);
    const std::string& path = keptLevel().path;
    if (name == nullptr || path.empty()) return;
    // Written aside and renamed over the old file, so that a crash leaves one whole level.
    const std::string aside = path + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << name << ' ' << keptLevel().commandLine << '\n';
        if (!out.flush()) return;
    }
    ::chmod(aside.c_str(), 0600);
    if (std::rename(aside.c_str(), path.c_str()) != 0) std::remove(aside.c_str());
}

}  // namespace vlprinterapp
