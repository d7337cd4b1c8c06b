// SPDX-License-Identifier: Apache-2.0
// Every program explains itself: --help on standard output with status 0, --version with the
// package version; the filter takes them only as its sole argument, so real jobs are unaffected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

struct Program {
    std::string name;
    std::string path;  // under the build tree
};

const std::vector<Program> kPrograms = {
    {"psToVLQuillPS", "/src/filter/driver/psToVLQuillPS"},
    {"MacQuillXPCService", "/src/service/protocol/MacQuillXPCService"},
    {"MacQuillXPCClient", "/src/service/protocol/MacQuillXPCClient"},
    {"540Helper", "/src/helper/540Helper"},
};

TEST(ProgramInfo, HelpAndVersionGoToStandardOutputWithStatusZero) {
    for (const auto& program : kPrograms) {
        const std::string path = vltest::binaryDir() + program.path;
        vltest::ProcessResult help = vltest::runProcess({path, "--help"});
        EXPECT_EQ(help.exitStatus, 0) << program.name;
        EXPECT_EQ(help.out.rfind("usage: " + program.name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "") << program.name;

        vltest::ProcessResult version = vltest::runProcess({path, "--version"});
        EXPECT_EQ(version.exitStatus, 0) << program.name;
        EXPECT_EQ(version.out, program.name + " (vlquill) " VLQUILL_TEST_VERSION "\n");
        EXPECT_EQ(version.err, "") << program.name;
    }
}

// The filter's help names the files it would use: here the design's tree under the system root.
TEST(ProgramInfo, FilterHelpNamesTheFilesInForce) {
    vltest::ProcessOptions options;
    options.env["VLQUILL_SYSTEM_ROOT"] = "/srv/root";
    vltest::ProcessResult help =
        vltest::runProcess({vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "--help"}, options);
    EXPECT_NE(help.out.find("/srv/root/Library/Printers/VELLORA/540/Plist/FilterCustomize.plist\n"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("/srv/root/Library/Application Support/VELLORA/540/Helpers/540Helper.app"),
              std::string::npos)
        << help.out;
}

// A job whose title, options or file is "--help" is printed, and "--help" with more arguments
// is a bad command line, as any other wrong argument count is.
TEST(ProgramInfo, FilterJobsNamedLikeTheRequestsArePrinted) {
    vltest::TempDir dir;
    const std::string document = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
    vltest::writeFile(dir.file("--help"), document);
    vltest::ProcessOptions options;
    options.env["PPD"] = vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
    options.env["VLQUILL_SYSTEM_ROOT"] = dir.path();
    options.env["TMPDIR"] = dir.path();
    options.stdinData = document;
    const std::string filter = vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS";
    const std::vector<std::vector<std::string>> jobs = {
        {filter, "1", "user", "--help", "1", ""},
        {filter, "1", "user", "title", "1", "--version"},
        {filter, "1", "user", "title", "1", "", dir.file("--help")},
    };
    for (const auto& job : jobs) {
        vltest::ProcessResult result = vltest::runProcess(job, options);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.out.find("%%Page: 1 1\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("usage:"), std::string::npos);
    }
    vltest::ProcessResult extra = vltest::runProcess({filter, "--help", "x"}, options);
    EXPECT_EQ(extra.exitStatus, 1);
    EXPECT_EQ(extra.out, "");
}

}  // namespace
