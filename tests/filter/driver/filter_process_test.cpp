// Runs the built filter as CUPS does: real argument vectors, $PPD, $TMPDIR and a system root
// holding the fixture files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kOwnJob = "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
const std::string kEndLines = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
const std::string kOlderEndLines = "\x1b%-12345X@PJL EOJ\n@PJL ECHO EOJ\n";

// A small document without DSC comments that the streaming pass rewrites.
const std::string kDocument =
    "%!PS-Adobe-3.0\n%%Title: test\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "newpath 72 72 moveto 144 144 lineto stroke\nshowpage\n%%EOF\n";

class FilterProcessTest : public ::testing::Test {
protected:
    std::string filter() const { return vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS"; }
    std::string ppd() const { return vltest::sourceDir() + "/tests/fixtures/filter/test.ppd"; }
    std::string wakeUpRecord() const { return work_.file("wakeup-args"); }
    std::string wakeUpPath() const {
        return root_.path() + "/Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS/540Helper";
    }

    // Customization tables without entries: the filter opens and closes its own PJL job.
    void installTables() {
        fs::create_directories(root_.file("Library/Printers/VELLORA/540/Plist"));
        vltest::writeFile(root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>PDL_Compornents</key><dict/></dict></plist>\n");
    }
    void installOlderSystem() {
        fs::create_directories(root_.file("System/Library/CoreServices"));
        vltest::writeFile(root_.file("System/Library/CoreServices/SystemVersion.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>ProductVersion</key><string>10.4.11</string></dict></plist>\n");
    }
    void installWakeUpApplication() {
        fs::create_directories(fs::path(wakeUpPath()).parent_path());
        fs::copy_file(vltest::binaryDir() + "/tests/filter/driver/wakeup_recorder", wakeUpPath());
    }

    vltest::ProcessOptions environment() const {
        vltest::ProcessOptions o;
        o.env["PPD"] = ppd();
        o.env["VLQUILL_SYSTEM_ROOT"] = root_.path();
        o.env["TMPDIR"] = spool_.path();
        o.env["VLQUILL_WAKEUP_RECORD"] = wakeUpRecord();
        return o;
    }

    // Runs the filter on a file holding input, with the job options given.
    vltest::ProcessResult runOnFile(const std::string& input, const std::string& options,
                                    vltest::ProcessOptions o) const {
        const std::string file = work_.file("job.ps");
        vltest::writeFile(file, input);
        return vltest::runProcess({filter(), "42", "user", "title", "1", options, file}, o);
    }
    vltest::ProcessResult runOnFile(const std::string& input, const std::string& options = "") const {
        return runOnFile(input, options, environment());
    }

    // True when no spool file is left in the spool directory.
    bool spoolDirectoryEmpty() const { return fs::is_empty(spool_.path()); }

    vltest::TempDir root_;
    vltest::TempDir spool_;
    vltest::TempDir work_;
};

TEST_F(FilterProcessTest, WrongArgumentCountsFailWithoutOutput) {
    const std::vector<std::vector<std::string>> commandLines = {
        {filter(), "1", "user", "title", "1"},
        {filter(), "1", "user", "title", "1", "", work_.file("a"), "extra"},
        {filter()},
    };
    for (const auto& argv : commandLines) {
        vltest::ProcessResult r = vltest::runProcess(argv, environment());
        EXPECT_EQ(r.exitStatus, 1) << argv.size() << " arguments";
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(vltest::problemLines(r.err).rfind("ERROR: ", 0), 0u) << r.err;
    }
}

TEST_F(FilterProcessTest, AnUnreadableFileFailsWithoutOutput) {
    vltest::ProcessResult r =
        vltest::runProcess({filter(), "1", "user", "title", "1", "", work_.file("missing.ps")}, environment());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vltest::problemLines(r.err), "ERROR: unable to open print file.\n");
}

// A file that opens but cannot be read (a directory) is an incomplete job, never a printed one.
TEST_F(FilterProcessTest, AnInputReadErrorIsReportedAndNotPrinted) {
    installTables();
    for (const char* options : {"", "Combination=2x2"}) {
        vltest::ProcessResult r =
            vltest::runProcess({filter(), "1", "user", "title", "1", options, work_.path()}, environment());
        EXPECT_EQ(r.exitStatus, 1) << options;
        EXPECT_EQ(r.out, "") << options;
        EXPECT_EQ(vltest::problemLines(r.err), "ERROR: unable to read print file.\n") << options;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, AJobWithoutItsPpdIsReportedAndNotPrinted) {
    installTables();
    vltest::ProcessOptions unset = environment();
    unset.env["PPD"] = std::nullopt;
    vltest::ProcessOptions missing = environment();
    missing.env["PPD"] = work_.file("missing.ppd");
    for (const auto& o : {unset, missing}) {
        vltest::ProcessResult r = runOnFile(kDocument, "", o);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(vltest::problemLines(r.err), "ERROR: [Filter] - ERROR: ppeOpenFile()\n");
    }
}

TEST_F(FilterProcessTest, APlainJobIsWrappedInTheFiltersOwnPjlJob) {
    installTables();
    vltest::ProcessResult r = runOnFile(kDocument);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, AJobOnStandardInputIsReadLikeAFile) {
    installTables();
    vltest::ProcessOptions o = environment();
    o.stdinData = kDocument;
    vltest::ProcessResult r = vltest::runProcess({filter(), "42", "user", "title", "1", ""}, o);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, OlderSystemsEndThePjlJobWithAnEcho) {
    installTables();
    installOlderSystem();
    vltest::ProcessResult r = runOnFile(kDocument);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kOlderEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

// A misinstalled driver (its customization file missing, unreadable or not one) still prints
// plain jobs, and says once, naming the file, why they lack their job-ticket settings.
TEST_F(FilterProcessTest, WithoutTablesTheJobIsStreamedWithoutPjlOfItsOwn) {
    const std::string plist = root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
    struct Case {
        const char* name;
        std::function<void()> install;
        const char* why;
    };
    const Case cases[] = {
        {"missing", [] {}, "No such file or directory"},
        {"unreadable (a directory)", [&] { fs::create_directories(plist); }, "not a file"},
        {"not a customization file",
         [&] {
             fs::remove_all(plist);
             vltest::writeFile(plist, "<plist version=\"1.0\"><dict/></plist>\n");
         },
         "not a customization property list with a \"PDL_Compornents\" dictionary"},
    };
    for (const Case& c : cases) {
        c.install();
        vltest::ProcessResult r = runOnFile(kDocument);
        EXPECT_EQ(r.exitStatus, 0) << c.name;
        EXPECT_EQ(r.out, kDocument) << c.name;
        EXPECT_EQ(vltest::problemLines(r.err), "WARNING: customization file " + plist + " cannot be loaded (" + c.why +
                                                   "); jobs print without their job-ticket settings.\n")
            << c.name;
    }
}

// A job that brings its own PJL job gets no envelope and no end lines of the filter's.
TEST_F(FilterProcessTest, AJobWithItsOwnPjlJobIsNotWrappedAgain) {
    installTables();
    const std::string input =
        "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kDocument + "\x1b%-12345X@PJL EOJ\n\x1b%-12345X\n";
    vltest::ProcessResult r = runOnFile(input);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, input);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, AnEmptyJobGivesEmptyOutput) {
    installTables();
    for (const char* options : {"", "Combination=2x2"}) {
        vltest::ProcessResult r = runOnFile("", options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_EQ(r.out, "") << options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << options;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, BinarySectionsAreCopiedByteForByte) {
    installTables();
    // Zero bytes, lone carriage returns and lines the streaming pass would otherwise act on.
    const char kBinary[] =
        "\x00\x01\r\x02\r\n\xff\xfe\n@PJL JOB NAME = \"x\"\n%%Creator: cgpdftops\n"
        "%%DocumentSuppliedResources: procset bannerprint\n\r\r\x00\x00\n";
    const std::string binary(kBinary, sizeof kBinary - 1);
    const std::string section = "%%BeginBinary: " + std::to_string(binary.size()) + "\n" + binary + "%%EndBinary\n";
    // Without page comments the spooled job is copied as it is, binary section included.
    const std::string input = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + section + "showpage\n%%EOF\n";
    for (const char* options : {"", "Combination=2x2"}) {
        vltest::ProcessResult r = runOnFile(input, options);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, kOwnJob + input + kEndLines) << options;
        EXPECT_EQ(vltest::problemLines(r.err), "");
    }
}

TEST_F(FilterProcessTest, AnUnrecognisedPosterJobIsTiledAsPstopsOutput) {
    installTables();
    vltest::ProcessResult r = runOnFile(kDocument, "Combination=2x2");
    EXPECT_EQ(r.exitStatus, 0);
    size_t tiles = 0;
    for (size_t at = r.out.find("%%Page: 1 "); at != std::string::npos; at = r.out.find("%%Page: 1 ", at + 1)) ++tiles;
    EXPECT_EQ(tiles, 4u);
    EXPECT_NE(r.out.find("userdict/VLsetpagedevice{pop}put"), std::string::npos);  // the page guards of pstops output
    EXPECT_EQ(vltest::problemLines(r.err), "");
    EXPECT_TRUE(spoolDirectoryEmpty());
}

// A booklet or poster that cannot be made (no printable area) is one ERROR: line, exit status 1,
// no print data, and neither spool file left behind.
TEST_F(FilterProcessTest, AFailedBookletOrPosterIsReportedAndLeavesNoSpoolFile) {
    installTables();
    for (const char* options : {"VLDuplex=BookletL media=Custom.0x842", "Combination=2x2 media=Custom.600x0"}) {
        vltest::ProcessResult r = runOnFile(kDocument, options);
        EXPECT_EQ(r.exitStatus, 1) << options;
        EXPECT_EQ(r.out, "") << options;
        const std::string problems = vltest::problemLines(r.err);
        EXPECT_EQ(problems.rfind("ERROR: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, EverySpooledJobLeavesNoSpoolFileBehind) {
    installTables();
    for (const char* options : {"FrontCoverPage=True FrontCoverOption=BlankPrinter", "VLDuplex=BookletL",
                                "OHPInterleave=True OHPInterOption=PrintedSingle", "Combination=1x2"}) {
        vltest::ProcessResult r = runOnFile(kDocument, options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_FALSE(r.out.empty()) << options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << options;
        EXPECT_TRUE(spoolDirectoryEmpty()) << options;
    }
}

TEST_F(FilterProcessTest, ASpooledJobWithoutItsSpoolFileIsReportedAndNotPrinted) {
    installTables();
    vltest::ProcessOptions o = environment();
    o.env["TMPDIR"] = spool_.file("missing");
    vltest::ProcessResult spooled = runOnFile(kDocument, "Combination=2x2", o);
    EXPECT_EQ(spooled.exitStatus, 1);
    EXPECT_EQ(spooled.out, "");
    // One line that says what failed: the spool file's path (with the filter's process id) and why.
    const std::string prefix = "ERROR: unable to open print file. (cannot create spool file " + spool_.file("missing") +
                               "/pstoMacQuill2SpoolA.tmp.";
    const std::string problems = vltest::problemLines(spooled.err);
    EXPECT_TRUE(problems.starts_with(prefix)) << spooled.err;
    EXPECT_TRUE(problems.ends_with(": No such file or directory)\n")) << spooled.err;
    EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 1) << spooled.err;

    vltest::ProcessResult streamed = runOnFile(kDocument, "", o);
    EXPECT_EQ(streamed.exitStatus, 0);
    EXPECT_EQ(streamed.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(streamed.err), "");
}

TEST_F(FilterProcessTest, TheWakeUpApplicationRunsWithItsSixArgumentsAndIsWaitedFor) {
    installTables();
    installWakeUpApplication();
    vltest::ProcessResult r = runOnFile(kDocument, "WoLEnable=True DestMacAddr=00:1b:2c:3d:4e:5f");
    // The filter waited for the helper, so its record is complete as soon as the filter is done.
    ASSERT_TRUE(fs::exists(wakeUpRecord()));
    // The helper reads and writes nothing of the job: its standard input and output are
    // /dev/null and the job file is not passed on (other descriptors the filter itself
    // inherited may be).
    const std::string record = vltest::readFile(wakeUpRecord());
    const std::string inherited = "\ninherited ";
    ASSERT_NE(record.find(inherited), std::string::npos) << record;
    EXPECT_EQ(record.substr(0, record.find(inherited) + 1),
              "6\n" + wakeUpPath() +
                  "\nSendMagicPacket_XPC\nNULL\n00:1b:2c:3d:4e:5f\nNULL\nOFF\nstdin /dev/null\nstdout /dev/null\n");
    EXPECT_EQ(record.find(work_.file("job.ps")), std::string::npos) << record;
    EXPECT_EQ(r.exitStatus, 0);  // the helper's own status 7 is ignored
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

TEST_F(FilterProcessTest, TheWakeUpApplicationNeedsWakeOnLanAndAnAddress) {
    installTables();
    installWakeUpApplication();
    for (const char* options :
         {"WoLEnable=True", "WoLEnable=False DestMacAddr=00:1b:2c:3d:4e:5f", "DestMacAddr=00:1b:2c:3d:4e:5f"}) {
        vltest::ProcessResult r = runOnFile(kDocument, options);
        EXPECT_EQ(r.exitStatus, 0) << options;
        EXPECT_FALSE(fs::exists(wakeUpRecord())) << options;
        EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines) << options;
    }
}

TEST_F(FilterProcessTest, AMissingWakeUpApplicationDoesNotStopTheJob) {
    installTables();
    vltest::ProcessResult r = runOnFile(kDocument, "WoLEnable=true DestMacAddr=00:1b:2c:3d:4e:5f");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kOwnJob + kDocument + kEndLines);
    EXPECT_EQ(vltest::problemLines(r.err), "");
}

}  // namespace
