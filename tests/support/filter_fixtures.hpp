// SPDX-License-Identifier: Apache-2.0
// Fixtures shared by the filter's tests: CUPS option sets, a system root with an optional
// system version file, a lowered file size limit (file_size_limit.hpp) and spooled documents.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/common_util.hpp"
#include "file_size_limit.hpp"
#include "filter/core/job_context.hpp"
#include "test_support.hpp"

namespace vltest {

// A CUPS option set, freed on destruction, that tests build up option by option.
class CupsOptions : public vlfilter::CupsOptionArray {
public:
    explicit CupsOptions(const char* text = "") : CupsOptionArray(text) {}
    CupsOptions(std::initializer_list<std::pair<std::string, std::string>> list) {
        for (const auto& [name, value] : list) add(name, value);
    }

    CupsOptions& add(const std::string& name, const std::string& value) {
        CupsOptionArray::add(name.c_str(), value.c_str());
        return *this;
    }
    CupsOptions& set(const char* name, const char* value) { return add(name, value); }
};

// VLQUILL_SYSTEM_ROOT pointing at a fresh directory for the fixture's lifetime; the held system
// version is forgotten on the way in and out.
class SystemRoot {
public:
    SystemRoot() {
        ::setenv("VLQUILL_SYSTEM_ROOT", dir_.path().c_str(), 1);
        vResetSystemVersionCache();
    }
    SystemRoot(const SystemRoot&) = delete;
    SystemRoot& operator=(const SystemRoot&) = delete;
    ~SystemRoot() {
        ::unsetenv("VLQUILL_SYSTEM_ROOT");
        vResetSystemVersionCache();
    }

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string versionFile() const { return dir_.file("System/Library/CoreServices/SystemVersion.plist"); }

    // Writes the system version file with this product version and forgets the held one.
    void writeVersion(const std::string& version) {
        std::filesystem::create_directories(dir_.file("System/Library/CoreServices"));
        writeFile(versionFile(),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>ProductName</key><string>Mac OS X</string>"
                  "<key>ProductVersion</key><string>" +
                      version + "</string></dict></plist>\n");
        vResetSystemVersionCache();
    }

private:
    TempDir dir_;
};

// Writes document to path and makes it the spool file's content: a job's passes reach their
// spool files through the descriptor alone (the job's own have no name).
inline void spoolDocument(vlfilter::SpoolFile& file, const std::string& path, const std::string& document) {
    writeFile(path, document);
    file.name = path;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace vltest
