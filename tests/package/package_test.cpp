// SPDX-License-Identifier: Apache-2.0
// The Debian package as an administrator gets it: built with cpack from this build tree, its
// files and control fields, the filter run from a throw-away root it was unpacked into (dpkg -x),
// lintian, the PPD as a private cupsd lists it (lpinfo -m) and adds a queue from it (lpadmin -m);
// and cmake --install followed by the uninstall target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cups_scheduler.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kUel = "\x1b%-12345X";

// The regular files the package holds: the whole list, so nothing is missing and nothing
// stray (tests, benchmarks, fuzz targets) comes along.
const std::set<std::string> kPackageFiles = {
    "/usr/bin/MacQuillXPCClient",
    "/usr/bin/MacQuillXPCService",
    "/usr/bin/VLQuillPrinterApp",
    "/usr/lib/cups/filter/psToVLQuillPS",
    "/usr/lib/systemd/system/VLQuillPrinterApp.service",
    "/usr/lib/systemd/user/MacQuillXPCService.service",
    "/usr/lib/systemd/user/MacQuillXPCService.socket",
    "/usr/lib/vlquill/540Helper",
    "/usr/share/cups/model/VELLORA/VELLORA-540.ppd",
    "/usr/share/doc/vlquill/changelog.gz",
    "/usr/share/doc/vlquill/copyright",
    "/usr/share/man/man1/MacQuillXPCClient.1.gz",
    "/usr/share/man/man1/MacQuillXPCService.1.gz",
    "/usr/share/man/man1/VLQuillPrinterApp.1.gz",
    "/usr/share/man/man8/psToVLQuillPS.8.gz",
    "/usr/share/vlquill/540/FilterCustomize.plist",
    "/usr/share/vlquill/layout-sample.ps",
};

// The regular files under a folder, as absolute paths inside it.
std::set<std::string> regularFilesUnder(const fs::path& top) {
    std::set<std::string> files;
    if (!fs::exists(top)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (!entry.is_directory()) files.insert("/" + fs::relative(entry.path(), top).string());
    return files;
}

void makeReadable(const fs::path& dir) {
    ::chmod(dir.c_str(), 0755);
}

// A job of the bundled sample, as the README's sample run prints it.
std::vector<std::string> sampleJob(const std::string& filter) {
    return {filter,
            "1",
            "user",
            "sample.ps",
            "1",
            "com.apple.print.JobInfo.PMJobName=Sample JobNameType=LoginName VLCollate=True Offset=True "
            "OutputMethod=Proof Duplex=DuplexNoTumble PageSize=A4",
            vltest::sourceDir() + "/samples/sample.ps"};
}

// The package, built once for all tests of this program and unpacked with dpkg -x.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = std::make_unique<vltest::TempDir>();
        makeReadable(work_->path());
        // cpack first brings the build tree up to date, which takes minutes on a loaded machine.
        vltest::ProcessOptions slow;
        slow.timeout = std::chrono::minutes(8);
        vltest::ProcessResult cpack = vltest::runProcess(
            {VLQUILL_CPACK, "-G", "DEB", "--config", vltest::binaryDir() + "/CPackConfig.cmake", "-B", work_->path()},
            slow);
        buildLog_ = cpack.out + cpack.err;
        for (const auto& entry : fs::directory_iterator(work_->path()))
            if (entry.path().extension() == ".deb") deb_ = entry.path().string();
        if (deb_.empty()) return;
        root_ = work_->file("root");
        vltest::ProcessResult unpack = vltest::runProcess({"/usr/bin/dpkg-deb", "-x", deb_, root_});
        buildLog_ += unpack.err;
        makeReadable(root_);
    }
    static void TearDownTestSuite() { work_.reset(); }
    void SetUp() override { ASSERT_FALSE(deb_.empty()) << buildLog_; }

    static std::string field(const std::string& name) {
        vltest::ProcessResult r = vltest::runProcess({"/usr/bin/dpkg-deb", "-f", deb_, name});
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    }

    static std::unique_ptr<vltest::TempDir> work_;
    static std::string deb_;
    static std::string root_;
    static std::string buildLog_;
};

std::unique_ptr<vltest::TempDir> DebianPackage::work_;
std::string DebianPackage::deb_;
std::string DebianPackage::root_;
std::string DebianPackage::buildLog_;

TEST_F(DebianPackage, HoldsTheDriverWithItsDependenciesAndMaintainer) {
    EXPECT_EQ(regularFilesUnder(root_), kPackageFiles);
    EXPECT_EQ(fs::path(deb_).filename().string().rfind("vlquill_" VLQUILL_TEST_VERSION "_", 0), 0u) << deb_;
    EXPECT_EQ(field("Package"), "vlquill");
    EXPECT_EQ(field("Version"), VLQUILL_TEST_VERSION);
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    EXPECT_FALSE(field("Description").empty());
    // The shared libraries the programs link (found by dpkg-shlibdeps), and the CUPS filters
    // that turn jobs into the PostScript the filter reads.
    const std::string depends = field("Depends");
    for (const char* package : {"libc6", "libcups2", "libsnmp", "libplist", "libutf8proc", "liburiparser",
                                "cups-core-drivers", "cups-filters-core-drivers"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " missing in: " << depends;
    // Programs executable by all, data files not executable.
    for (const char* program :
         {"/usr/lib/cups/filter/psToVLQuillPS", "/usr/bin/MacQuillXPCService", "/usr/lib/vlquill/540Helper"})
        EXPECT_EQ(fs::status(root_ + program).permissions() & fs::perms::others_exec, fs::perms::others_exec);
    EXPECT_EQ(fs::status(root_ + "/usr/share/vlquill/540/FilterCustomize.plist").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

TEST_F(DebianPackage, FilterRunsFromTheUnpackedPackage) {
    const std::string filter = root_ + "/usr/lib/cups/filter/psToVLQuillPS";
    // Installed, the filter looks for the customization file where the package puts it.
    vltest::ProcessOptions bare;
    bare.env["VLQUILL_SYSTEM_ROOT"] = std::nullopt;
    vltest::ProcessResult help = vltest::runProcess({filter, "--help"}, bare);
    ASSERT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_NE(help.out.find("customization file  /usr/share/vlquill/540/FilterCustomize.plist\n"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("wake-up helper      /usr/lib/vlquill/540Helper\n"), std::string::npos) << help.out;

    // The sample through the packaged filter, PPD and customization file (put in the design's
    // tree of a system root, which the filter reads in every layout) prints as the built filter
    // prints it.
    vltest::TempDir system;
    fs::create_directories(system.file("Library/Printers/VELLORA/540/Plist"));
    fs::copy_file(root_ + "/usr/share/vlquill/540/FilterCustomize.plist",
                  system.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"));
    vltest::ProcessOptions options;
    options.env["PPD"] = root_ + "/usr/share/cups/model/VELLORA/VELLORA-540.ppd";
    options.env["VLQUILL_SYSTEM_ROOT"] = system.path();
    options.env["TMPDIR"] = system.path();
    vltest::ProcessResult packaged = vltest::runProcess(sampleJob(filter), options);
    ASSERT_EQ(packaged.exitStatus, 0) << packaged.err;
    // The user (JobNameType=LoginName) comes from the filter's arguments, as CUPS passes it.
    const std::string header = kUel + "@PJL JOB\n@PJL SET USERNAME = \"user\"\n@PJL SET JOBNAME = \"Sample\"\n";
    EXPECT_EQ(packaged.out.substr(0, header.size()), header) << packaged.out.substr(0, 300);
    EXPECT_NE(packaged.out.find("@PJL SET HOLD = PROOF\n"), std::string::npos);
    EXPECT_NE(packaged.out.find("%%Page: 3 3\n"), std::string::npos);
    const std::string end = kUel + "@PJL EOJ\n" + kUel + "\n";
    ASSERT_GE(packaged.out.size(), end.size());
    EXPECT_EQ(packaged.out.substr(packaged.out.size() - end.size()), end);

    vltest::ProcessResult built =
        vltest::runProcess(sampleJob(vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS"), options);
    EXPECT_EQ(packaged.out, built.out);
}

TEST_F(DebianPackage, IsLintianClean) {
    if (::access("/usr/bin/lintian", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("lintian is not installed");
    vltest::ProcessOptions options;
    options.timeout = std::chrono::minutes(5);
    vltest::ProcessResult lintian =
        vltest::runProcess({"/usr/bin/lintian", "--fail-on", "error,warning", deb_}, options);
    EXPECT_EQ(lintian.exitStatus, 0) << lintian.out << lintian.err;
    EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
    EXPECT_EQ(lintian.out.find("W: "), std::string::npos) << lintian.out;
}

// The exposure level systemd-analyze security gives a unit file, read offline (as a unit of the
// user manager with user); -1 when it gives none. Settings it does not understand fail the test.
double exposureOf(const std::string& unit, bool user, const std::string& runtimeDir) {
    std::vector<std::string> args = {"/usr/bin/systemd-analyze", "security", "--offline=true", "--no-pager"};
    if (user) args.emplace_back("--user");
    args.push_back(unit);
    vltest::ProcessOptions options;
    options.env["XDG_RUNTIME_DIR"] = runtimeDir;  // a user manager's runtime folder, even offline
    options.env["SYSTEMD_LOG_LEVEL"] = "warning";
    const vltest::ProcessResult r = vltest::runProcess(args, options);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("ignoring"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown"), std::string::npos) << r.err;
    const std::string marker = "Overall exposure level for ";
    const size_t at = r.out.find(marker);
    if (at == std::string::npos) return -1;
    const size_t colon = r.out.find(": ", at);
    if (colon == std::string::npos) return -1;
    return std::stod(r.out.substr(colon + 2));
}

// Both services the package ships run sandboxed: systemd-analyze security rates them below 4.0
// ("OK"), as the package installs them.
TEST_F(DebianPackage, ServicesRateBelowFourInSystemdAnalyzeSecurity) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("systemd-analyze is not installed");
    const std::string runtimeDir = work_->file("runtime");
    ASSERT_TRUE(fs::create_directory(runtimeDir));
    ::chmod(runtimeDir.c_str(), 0700);
    const double system = exposureOf(root_ + "/usr/lib/systemd/system/VLQuillPrinterApp.service", false, runtimeDir);
    EXPECT_GE(system, 0.0);
    EXPECT_LT(system, 4.0);
    const double user = exposureOf(root_ + "/usr/lib/systemd/user/MacQuillXPCService.service", true, runtimeDir);
    EXPECT_GE(user, 0.0);
    EXPECT_LT(user, 4.0);
}

// In a mount namespace of its own, with a copy of /etc in place of /etc: runs the postinst twice
// (dpkg's "configure" of an install, then of an upgrade), then getent for the account, whose
// answer goes to out. The exit status: 0, or the step that failed.
int configureOnACopyOfEtc(const std::string& etc, const std::string& postinst, const std::string& out) {
    const char* argv[] = {postinst.c_str(), "configure", nullptr};
    const char* getent[] = {"/usr/bin/getent", "passwd", "_vlquill", nullptr};
    const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C", nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(90);
        // useradd also writes the login records in /var/log.
        if (::mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("tmpfs", "/var/log", "tmpfs", 0, nullptr) != 0)
            ::_exit(91);
        for (int run = 0; run < 2; ++run) {
            const pid_t step = ::fork();
            if (step == 0) {
                ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(env));
                ::_exit(127);
            }
            int status = 0;
            if (step < 0 || ::waitpid(step, &status, 0) != step || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ::_exit(92 + run);
        }
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(94);
        ::execve(getent[0], const_cast<char**>(getent), const_cast<char**>(env));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The postinst makes the system account the Printer Application converts documents as, with a
// group of its own and no home or login, and runs again without harm; shown on a copy of /etc.
TEST_F(DebianPackage, PostinstMakesTheConversionAccount) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("a private mount namespace needs root");
    if (::access("/usr/sbin/adduser", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("adduser is not installed");
    EXPECT_NE(field("Depends").find("adduser"), std::string::npos);
    const std::string control = work_->file("control");
    ASSERT_EQ(vltest::runProcess({"/usr/bin/dpkg-deb", "-e", deb_, control}).exitStatus, 0);
    const std::string etc = work_->file("etc");
    std::error_code ec;
    fs::copy("/etc", etc, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    ASSERT_TRUE(fs::exists(etc + "/passwd")) << ec.message();
    const bool existed = ::getpwnam("_vlquill") != nullptr;

    const std::string out = work_->file("getent");
    ASSERT_EQ(configureOnACopyOfEtc(etc, control + "/postinst", out), 0);
    std::string entry = vltest::readFile(out);
    // _vlquill:x:UID:GID:...:/nonexistent:/usr/sbin/nologin
    std::vector<std::string> fields;
    std::stringstream line(entry.substr(0, entry.find('\n')));
    for (std::string field; std::getline(line, field, ':');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 7u) << entry;
    const int uid = std::stoi(fields[2]);
    EXPECT_GT(uid, 0);
    EXPECT_LT(uid, 1000) << "not a system account";
    EXPECT_NE(fields[3], "0");
    EXPECT_EQ(fields[5], "/nonexistent");
    EXPECT_EQ(fields[6], "/usr/sbin/nologin");
    EXPECT_NE(vltest::readFile(etc + "/group").find("\n_vlquill:x:" + fields[3] + ":"), std::string::npos);
    EXPECT_FALSE(fs::exists("/nonexistent"));
    // The machine's own accounts are untouched.
    EXPECT_EQ(::getpwnam("_vlquill") != nullptr, existed);
}

// cupsd's data folder as installed, with the model folder holding only what the package put
// in its own, so cups-driverd sees the packaged PPD where the installed package puts it.
void buildDataDir(const fs::path& dataDir, const fs::path& packagedData) {
    fs::create_directories(dataDir / "model");
    for (const auto& entry : fs::directory_iterator("/usr/share/cups"))
        if (entry.path().filename() != "model") fs::create_symlink(entry.path(), dataDir / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(packagedData / "model"))
        fs::create_symlink(entry.path(), dataDir / "model" / entry.path().filename());
}

TEST_F(DebianPackage, LpinfoListsThePpdAndLpadminMakesAQueueFromIt) {
    if (::geteuid() != 0) VLQUILL_SKIP_OR_FAIL("the private cupsd needs root to run cups-driverd as lp");
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/lib/cups/daemon/cups-driverd", "/usr/sbin/lpinfo",
                             "/usr/sbin/lpadmin", "/usr/bin/lpstat"})
        if (::access(tool, X_OK) != 0) VLQUILL_SKIP_OR_FAIL(std::string(tool) + " is not installed");

    vltest::TempDir dir;
    makeReadable(dir.path());
    const fs::path top(dir.path());
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) {
        fs::create_directories(top / sub);
        makeReadable(top / sub);
    }
    buildDataDir(top / "data", fs::path(root_) / "usr/share/cups");
    const std::string socket = dir.file("cups.sock");
    vltest::writeFile(dir.file("etc/cupsd.conf"),
                      "Listen " + socket +
                          "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\nLogLevel debug\n"
                          "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    vltest::writeFile(dir.file("etc/cups-files.conf"),
                      "ServerRoot " + dir.file("etc") + "\nDataDir " + dir.file("data") + "\nRequestRoot " +
                          dir.file("spool") + "\nTempDir " + dir.file("tmp") + "\nCacheDir " + dir.file("cache") +
                          "\nStateDir " + dir.file("state") + "\nErrorLog " + dir.file("log/error_log") +
                          "\nAccessLog " + dir.file("log/access_log") + "\nPageLog " + dir.file("log/page_log") +
                          "\nUser lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n");
    auto errorLog = [&] { return "cupsd error_log:\n" + vltest::readFile(dir.file("log/error_log")); };

    vltest::CupsScheduler cupsd(dir.file("etc/cupsd.conf"), dir.file("etc/cups-files.conf"));
    bool up = vltest::waitFor(
        [&] {
            // lpstat -r exits with 0 either way; only its text tells.
            return !cupsd.running() ||
                   vltest::runProcess({"/usr/bin/lpstat", "-h", socket, "-r"}).out == "scheduler is running\n";
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_TRUE(up && cupsd.running()) << errorLog();

    vltest::ProcessResult models = vltest::runProcess({"/usr/sbin/lpinfo", "-h", socket, "-m"});
    ASSERT_EQ(models.exitStatus, 0) << models.err << errorLog();
    EXPECT_NE(models.out.find("VELLORA/VELLORA-540.ppd VELLORA 540 PS\n"), std::string::npos) << models.out;

    vltest::ProcessResult admin = vltest::runProcess({"/usr/sbin/lpadmin", "-h", socket, "-p", "VL540", "-E", "-v",
                                                      "file:///dev/null", "-m", "VELLORA/VELLORA-540.ppd"});
    ASSERT_EQ(admin.exitStatus, 0) << admin.err << errorLog();
    EXPECT_EQ(vltest::readFile(dir.file("etc/ppd/VL540.ppd")),
              vltest::readFile(root_ + "/usr/share/cups/model/VELLORA/VELLORA-540.ppd"));
    vltest::ProcessResult state = vltest::runProcess({"/usr/bin/lpstat", "-h", socket, "-p", "VL540"});
    EXPECT_NE(state.out.find("printer VL540 is idle"), std::string::npos) << state.out << state.err;
}

// cmake --install puts every file of the package in place (here under DESTDIR), and the
// uninstall target takes them away again, with the package's own folders.
TEST(CmakeInstall, UninstallRemovesWhatInstallPut) {
    vltest::TempDir stage;
    vltest::ProcessOptions options;
    options.env["DESTDIR"] = stage.path();
    options.timeout = std::chrono::minutes(5);
    vltest::ProcessResult install = vltest::runProcess({VLQUILL_CMAKE, "--install", vltest::binaryDir()}, options);
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    EXPECT_EQ(regularFilesUnder(stage.path()), kPackageFiles);

    vltest::ProcessResult uninstall =
        vltest::runProcess({VLQUILL_CMAKE, "--build", vltest::binaryDir(), "--target", "uninstall"}, options);
    ASSERT_EQ(uninstall.exitStatus, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(regularFilesUnder(stage.path()), std::set<std::string>{});
    for (const char* folder : {"usr/share/vlquill", "usr/share/cups/model/VELLORA", "usr/share/doc/vlquill"})
        EXPECT_FALSE(fs::exists(stage.file(folder))) << folder;
}

}  // namespace
