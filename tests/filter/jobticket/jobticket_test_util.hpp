// SPDX-License-Identifier: Apache-2.0
// Helpers of the job-ticket tests: property lists from XML snippets, CUPS option sets, output
// captured from a memory stream, and a system root holding a customization file.
#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filter/io/output_sink.hpp"
#include "filter/jobticket/customization_loader.hpp"
#include "filter/jobticket/customization_tables.hpp"
#include "filter_fixtures.hpp"
#include "platform/cf/cf_value.hpp"
#include "test_support.hpp"

namespace jttest {

using namespace vlfilter;
using namespace vlfilter::detail;

// A whole XML property list around the inside of its root dictionary.
inline std::string plistXml(const std::string& rootBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + rootBody + "</dict></plist>\n";
}

// Loads tables from an XML root body; returns the loader's result.
inline int loadXml(OssFilterTables& tables, const std::string& rootBody) {
    const std::string xml = plistXml(rootBody);
    cf::ValueRef root =
        cf::propertyListCreateFromData(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    EXPECT_NE(root, nullptr) << "fixture does not parse:\n" << xml;
    return ossFilterCreatePsPjlTablesFromPlist(tables, root);
}

using Options = vltest::CupsOptions;

// Output kept in memory; text() returns everything written so far.
class MemoryStream {
public:
    vlfilter::OutputSink& file() { return sink_; }
    std::string text() const { return sink_.contents(); }

private:
    vlfilter::OutputSink sink_ = vlfilter::OutputSink::toMemory();
};

// Sets VLQUILL_SYSTEM_ROOT to a fresh directory for the life of the object.
class SystemRoot {
public:
    SystemRoot() { ::setenv("VLQUILL_SYSTEM_ROOT", dir_.path().c_str(), 1); }
    ~SystemRoot() { ::unsetenv("VLQUILL_SYSTEM_ROOT"); }

    // Writes the customization file of a folder key with the given bytes.
    void writeCustomization(const std::string& folderKey, const std::string& bytes) const {
        const std::string folder = dir_.path() + "/Library/Printers/VELLORA/" + folderKey + "/Plist";
        std::filesystem::create_directories(folder);
        vltest::writeFile(folder + "/FilterCustomize.plist", bytes);
    }

private:
    vltest::TempDir dir_;
};

// The names of a record array, in order.
inline std::vector<std::string> namesOf(const std::vector<JobTicketEntry>& entries) {
    std::vector<std::string> names;
    for (const JobTicketEntry& e : entries) names.emplace_back(e.szName);
    return names;
}

}  // namespace jttest
