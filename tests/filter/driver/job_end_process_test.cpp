// SPDX-License-Identifier: Apache-2.0
// The built filter ends its PJL job right after the job's last byte, on a line of its own, and
// the print data are the same whether the job comes as a file or through a pipe: with a last
// line longer than the line buffer and no line end, after a CR LF, after a lone CR.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filter_job.hpp"
#include "test_support.hpp"

namespace {

TEST(JobEnd, TheEndLinesFollowTheLastByteFromAFileAndFromAPipe) {
    std::string body = "%!PS-Adobe-3.0\n%%Page: 1 1\n";
    for (int line = 0; line < 40000; ++line) body += "0 0 moveto\n";
    body += "showpage\n";
    const std::string lastLine(40000, 'q');
    const std::string end = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
    struct Case {
        std::string tail;     // what ends the job
        std::string printed;  // what ends the print data before the end lines
    };
    const Case cases[] = {
        {lastLine, lastLine + "\n"}, {lastLine + "\n%%EOF\r\n", "\n%%EOF\r\n"},
        {"%%EOF\r\n", "%%EOF\r\n"},  {lastLine + "\r", lastLine + "\r"},
        {"%%EOF\n\x04", "%%EOF\n"},
    };
    vltest::TempDir root;
    const std::string plistDir = root.file("Library/Printers/VELLORA/540/Plist");
    std::filesystem::create_directories(plistDir);
    std::filesystem::copy_file(vltest::sourceDir() + "/model/540/FilterCustomize.plist",
                               plistDir + "/FilterCustomize.plist");
    for (const Case& c : cases) {
        const std::string job = body + c.tail;
        vltest::writeFile(root.file("job.ps"), job);
        vltest::ProcessOptions run;
        run.env["PPD"] = vltest::modelPpd();
        run.env["VLQUILL_SYSTEM_ROOT"] = root.path();
        run.env["TMPDIR"] = root.path();
        const std::string filter = vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS";
        const vltest::ProcessResult fromFile =
            vltest::runProcess({filter, "1", "u", "t", "1", "", root.file("job.ps")}, run);
        run.stdinData = job;
        const vltest::ProcessResult fromPipe = vltest::runProcess({filter, "1", "u", "t", "1", ""}, run);
        const std::string what = c.tail.substr(c.tail.size() > 12 ? c.tail.size() - 12 : 0);
        ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
        ASSERT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
        EXPECT_TRUE(fromFile.out.ends_with(c.printed + end))
            << what << ": " << fromFile.out.substr(fromFile.out.size() - 60);
        EXPECT_TRUE(fromFile.out == fromPipe.out) << what << ": file and pipe differ";
    }
}

}  // namespace
