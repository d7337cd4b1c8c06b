// SPDX-License-Identifier: Apache-2.0
// The layout preview of the Printing Defaults page, on the real server in a real browser: the
// pictures are there, follow the defaults when they change, never hold a page up while they
// are made, and show what a job printed with those defaults prints, sheet side by sheet side.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "chromium.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The preview's resolution: a job's printer data is rendered at the same.
constexpr int kResolution = 36;
// Longer than any page of the web interface may take while a preview is made.
constexpr auto kPageLoad = std::chrono::milliseconds(1000);

std::string sample() {
    return vltest::sourceDir() + "/samples/layout-sample.ps";
}

// The preview part of the printer's pages as the server gives it, and how long it took.
struct PreviewPart {
    std::string state, key, caption, note, pictureKey;
    int pictures = 0;
    Clock::duration took{};
};

std::string match(const std::string& text, const char* pattern) {
    std::smatch found;
    return std::regex_search(text, found, std::regex(pattern)) ? found[1].str() : std::string();
}

PreviewPart previewPart(const vltest::PrinterAppServer& server) {
    const auto start = Clock::now();
    const vltest::WebReply reply = server.web("/vl540/layout-preview");
    PreviewPart part;
    part.took = Clock::now() - start;
    EXPECT_EQ(reply.status, 200);
    part.state = match(reply.body, "data-state=\"([a-z]+)\"");
    part.key = match(reply.body, "data-key=\"([0-9a-f]+)\"");
    part.caption = match(reply.body, "id=\"layout-preview-caption\">([^<]*)<");
    part.note = match(reply.body, "id=\"layout-preview-note\">([^<]*)<");
    part.pictureKey = match(reply.body, "layout-preview-1\\.png\\?key=([0-9a-f]+)");
    for (size_t at = 0; (at = reply.body.find("<img id=\"layout-preview-", at)) != std::string::npos; ++at)
        ++part.pictures;
    return part;
}

// Asks for the preview until it is made (or failed), each answer within a page load's time.
PreviewPart awaitPreview(const vltest::PrinterAppServer& server) {
    PreviewPart part;
    const auto until = Clock::now() + std::chrono::minutes(3);
    do {
        part = previewPart(server);
        EXPECT_LT(part.took, kPageLoad) << "the preview part waited for a render";
        if (part.state != "rendering") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < until);
    EXPECT_EQ(part.state, "ready") << part.note << "\n" << server.log();
    return part;
}

// A decoded picture, 8-bit RGB.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

std::optional<Picture> decodePng(const std::string& bytes) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

// The share of pixels that differ clearly (by more than a quarter of the scale in a channel);
// 1 when the pictures differ in size.
double differingShare(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1;
    size_t differ = 0;
    for (size_t pixel = 0; pixel + 2 < a.rgb.size(); pixel += 3) {
        for (size_t channel = 0; channel < 3; ++channel) {
            if (std::abs(a.rgb[pixel + channel] - b.rgb[pixel + channel]) > 64) {
                ++differ;
                break;
            }
        }
    }
    return static_cast<double>(differ) / static_cast<double>(a.rgb.size() / 3);
}

// The pictures of the preview, decoded.
std::vector<Picture> previewPictures(const vltest::PrinterAppServer& server, const PreviewPart& part) {
    std::vector<Picture> pictures;
    for (int number = 1; number <= part.pictures; ++number) {
        const vltest::WebReply reply =
            server.web("/vl540/layout-preview-" + std::to_string(number) + ".png?key=" + part.pictureKey);
        EXPECT_EQ(reply.status, 200) << number;
        std::optional<Picture> picture = decodePng(reply.body);
        EXPECT_TRUE(picture) << "picture " << number << " is no PNG";
        if (picture) pictures.push_back(std::move(*picture));
    }
    return pictures;
}

// The first sheet sides of what a job printed, rendered as the printer would (the PJL taken
// off, the resident procedure set stubbed) at the preview's resolution.
std::vector<Picture> renderedJob(const std::string& printerData, int sides) {
    vltest::TempDir dir;
    vltest::writeFile(dir.file("job.ps"), std::string(vltest::kVLOptionsStub) + vltest::stripPjl(printerData));
    const vltest::ProcessResult gs = vltest::runProcess(
        {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r" + std::to_string(kResolution),
         "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dLastPage=" + std::to_string(sides),
         "-sOutputFile=" + dir.file("side-%d.png"), dir.file("job.ps")});
    EXPECT_EQ(gs.exitStatus, 0) << gs.err;
    std::vector<Picture> pictures;
    for (int side = 1; side <= sides; ++side) {
        std::optional<Picture> picture = decodePng(vltest::readFile(dir.file("side-" + std::to_string(side) + ".png")));
        if (picture) pictures.push_back(std::move(*picture));
    }
    return pictures;
}

// The real user ids of the processes named comm that descend from root.
std::vector<uid_t> descendantUids(pid_t root, const std::string& comm) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = vltest::readFile(entry.path().string() + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        parents[pid] = parent;
        names[pid] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<uid_t> uids;
    for (const auto& [pid, name] : names) {
        if (name != comm) continue;
        pid_t up = pid;
        for (int depth = 0; depth < 16 && up > 1 && up != root; ++depth) up = parents[up];
        if (up != root) continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Uid:", 0) == 0) uids.push_back(static_cast<uid_t>(std::stoul(line.substr(4))));
    }
    return uids;
}

// What Chromium shows of a page once its scripts ran (virtual time lets the preview's fetch end).
std::string shownDom(const std::string& url) {
    vltest::TempDir profile;
    vltest::ProcessOptions slow;
    slow.timeout = std::chrono::seconds(90);
    const vltest::ProcessResult dom =
        vltest::runProcess(vltest::chromium(profile, {"--virtual-time-budget=10000", "--dump-dom", url}), slow);
    EXPECT_EQ(dom.exitStatus, 0) << dom.err;
    return dom.out;
}

TEST(PrinterAppPreview, PrintingDefaultsPageShowsTheLayoutAndFollowsTheDefaults) {
    if (::access(vltest::kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    const std::string base = "http://localhost:" + std::to_string(server.port());

    const PreviewPart plain = awaitPreview(server);
    EXPECT_EQ(plain.caption, "1 page a sheet");
    ASSERT_EQ(plain.pictures, 1);
    const std::vector<Picture> plainPictures = previewPictures(server, plain);
    ASSERT_EQ(plainPictures.size(), 1u);
    // An A4 sheet at the preview's resolution.
    EXPECT_NEAR(plainPictures[0].width, 298, 2);
    EXPECT_NEAR(plainPictures[0].height, 421, 2);
    for (const char* path : {"/vl540/printing", "/vl540/"}) {
        const std::string dom = shownDom(base + path);
        EXPECT_NE(dom.find("id=\"layout-preview-1\""), std::string::npos) << path << "\n" << dom;
        EXPECT_NE(dom.find("1 page a sheet"), std::string::npos) << path;
    }

    // A new default: the pages come at once while the new pictures are made, showing the
    // previous ones with a note.
    ASSERT_TRUE(server.setPrinterDefaults({{"vellora-booklet-default", "left-binding"}}));
    const auto start = Clock::now();
    const vltest::WebReply page = server.web("/vl540/printing");
    EXPECT_LT(Clock::now() - start, kPageLoad);
    EXPECT_EQ(page.status, 200);
    const PreviewPart during = previewPart(server);
    EXPECT_LT(during.took, kPageLoad);
    EXPECT_NE(during.key, plain.key);
    if (during.state == "rendering") {
        EXPECT_EQ(during.pictureKey, plain.key) << "the previous pictures stay until the new ones are made";
        EXPECT_NE(during.note.find("being made"), std::string::npos) << during.note;
    }
    const PreviewPart booklet = awaitPreview(server);
    EXPECT_EQ(booklet.key, during.key);
    EXPECT_EQ(booklet.caption, "booklet bound on the left, fold along the short edge");
    ASSERT_EQ(booklet.pictures, 2) << "the front and back of the first sheet";
    const std::vector<Picture> bookletPictures = previewPictures(server, booklet);
    ASSERT_EQ(bookletPictures.size(), 2u);
    EXPECT_GT(differingShare(bookletPictures[0], plainPictures[0]), 0.05) << "the picture follows the default";
    const std::string dom = shownDom(base + "/vl540/printing");
    EXPECT_NE(dom.find("booklet bound on the left"), std::string::npos);
    EXPECT_NE(dom.find("id=\"layout-preview-2\""), std::string::npos);
    (void)vltest::browserScreenshot(base + "/vl540/printing", "printing-defaults-preview");

    // A held output method prints the preview at once, with the same pictures.
    ASSERT_TRUE(server.setPrinterDefaults({{"vellora-output-method-default", "proof"}}));
    const PreviewPart proof = awaitPreview(server);
    EXPECT_EQ(proof.key, booklet.key);
    EXPECT_NE(proof.note.find("prints at once"), std::string::npos) << proof.note;

    // The pictures are kept in the state folder, for the server alone.
    struct stat st = {};
    ASSERT_EQ(::stat((server.stateDir() + "/previews").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(server.stateDir() + "/previews")) {
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
        EXPECT_EQ(entry.path().extension(), ".png") << "no render left its files behind: " << entry.path();
    }
    EXPECT_TRUE(server.running());

    // They outlive a restart: the first page after it shows them, with nothing to render.
    ASSERT_EQ(server.stop(SIGTERM), 0);
    ASSERT_TRUE(server.restart()) << server.failure();
    const PreviewPart again = previewPart(server);
    EXPECT_EQ(again.state, "ready");
    EXPECT_EQ(again.key, booklet.key);
    EXPECT_EQ(again.pictures, 2);
}

TEST(PrinterAppPreview, PreviewShowsTheSheetsAJobWithTheDefaultsPrints) {
    vltest::PrinterAppServer server;
    ASSERT_EQ(server.failure(), "");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        Fields defaults;  // set with Set-Printer-Attributes
        Fields form;      // then saved on the Printing Defaults page, as a person does
        int sides;
        const char* caption;
    } cases[] = {
        {"booklet", {{"vellora-booklet-default", "right-binding"}}, {}, 2, "booklet bound on the right"},
        {"poster", {{"vellora-booklet-default", "none"}, {"vellora-poster-default", "2x2"}}, {}, 4, "poster on 4"},
        {"two-sided with a cover and borders",
         {{"vellora-poster-default", "none"},
          {"vellora-cover-front-default", "print-front"},
          {"vellora-page-border-default", "double"}},
         {{"sides", "two-sided-long-edge"}},
         2,
         "1 page a sheet; two-sided"},
        {"4-up",
         {{"vellora-cover-front-default", "no-cover"}, {"vellora-page-border-default", "none"}},
         {{"sides", "one-sided"}, {"number-up", "4"}},
         1,
         "4 pages a sheet, left to right, then down"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(server.setPrinterDefaults(c.defaults)) << c.name;
        if (!c.form.empty()) {
            const vltest::WebReply saved = server.web("/vl540/printing", c.form);
            EXPECT_NE(saved.body.find("Changes saved."), std::string::npos)
                << saved.status << saved.body.substr(0, 3000);
        }
        const PreviewPart part = awaitPreview(server);
        ASSERT_EQ(part.pictures, c.sides) << c.name << ": " << part.caption;
        EXPECT_EQ(part.caption.rfind(c.caption, 0), 0u) << c.name << ": " << part.caption;
        const std::vector<Picture> shown = previewPictures(server, part);
        // A job that sets nothing prints with the printer's defaults.
        const std::string jobName = std::string("preview-") + std::to_string(&c - cases);
        const int job = server.printJob(sample(), "application/postscript", jobName);
        ASSERT_GT(job, 0) << c.name;
        ASSERT_EQ(server.waitForJob(job).state, IPP_JSTATE_COMPLETED) << c.name;
        const std::vector<Picture> printed = renderedJob(server.printed(jobName), c.sides);
        ASSERT_EQ(printed.size(), shown.size()) << c.name;
        for (size_t side = 0; side < shown.size(); ++side) {
            EXPECT_LT(differingShare(shown[side], printed[side]), 0.005) << c.name << ", side " << side + 1;
            // The tolerance tells sides apart: each side differs from the others.
            if (side > 0) {
                EXPECT_GT(differingShare(shown[side], printed[side - 1]), 0.01) << c.name << side;
            }
        }
    }
}

// A render that takes seconds (a sample that first waits) holds up no page: the pages and the
// preview part answer at once, saying the preview is being made, until it is.
TEST(PrinterAppPreview, PagesAnswerAtOnceWhileAPreviewIsMade) {
    if (::access(vltest::kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    // In the build tree, which a server under its unit's sandbox sees too.
    const std::string slow = vltest::binaryDir() + "/printerapp-slow-sample.ps";
    vltest::writeFile(slow,
                      "%!PS\n/start realtime def { realtime start sub 5000 gt { exit } if } loop\n"
                      "/Helvetica findfont 100 scalefont setfont 100 400 moveto (slow) show showpage\n");
    vltest::PrinterAppServer server("", 60, {}, {{"VLQUILL_PRINTERAPP_SAMPLE", slow}});
    ASSERT_EQ(server.failure(), "");
    const auto start = Clock::now();
    const PreviewPart first = previewPart(server);
    EXPECT_LT(first.took, kPageLoad);
    ASSERT_EQ(first.state, "rendering");
    EXPECT_EQ(first.pictures, 0);
    EXPECT_NE(first.note.find("being made"), std::string::npos) << first.note;
    // The render runs as a job's programs do: never as root.
    std::vector<uid_t> renderers;
    vltest::waitFor([&] { return !(renderers = descendantUids(server.pid(), "gs")).empty(); }, std::chrono::seconds(4));
    EXPECT_FALSE(renderers.empty()) << "no Ghostscript of the render was seen";
    if (::geteuid() == 0) {
        for (const uid_t uid : renderers) EXPECT_NE(uid, 0u) << "the render runs as root";
    }
    const std::string dom = shownDom("http://localhost:" + std::to_string(server.port()) + "/vl540/printing");
    for (const char* path : {"/vl540/printing", "/vl540/", "/vl540/layout-preview"}) {
        const auto asked = Clock::now();
        EXPECT_EQ(server.web(path).status, 200) << path;
        EXPECT_LT(Clock::now() - asked, kPageLoad) << path;
    }
    if (Clock::now() - start < std::chrono::seconds(5)) {
        EXPECT_NE(dom.find("being made"), std::string::npos) << dom;
        EXPECT_NE(dom.find("Printing Defaults"), std::string::npos);
    }
    const PreviewPart made = awaitPreview(server);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(made.pictures, 1);
    EXPECT_EQ(made.note, "");
}

// A sample that is missing or does not print makes no pictures: the page says why, and the
// server goes on.
TEST(PrinterAppPreview, ASampleThatDoesNotPrintIsSaidSo) {
    const std::string broken = vltest::binaryDir() + "/printerapp-broken-sample.ps";
    vltest::writeFile(broken, "%!PS\nnosuchoperator\nshowpage\n");
    const struct {
        std::string sample;
        const char* says;
    } cases[] = {
        {vltest::binaryDir() + "/no-such-sample.ps", "cannot be read"},
        {broken, "printing the sample failed (gs"},
    };
    for (const auto& c : cases) {
        vltest::PrinterAppServer server("", 60, {}, {{"VLQUILL_PRINTERAPP_SAMPLE", c.sample}});
        ASSERT_EQ(server.failure(), "");
        PreviewPart part;
        vltest::waitFor([&] { return (part = previewPart(server)).state != "rendering"; }, std::chrono::seconds(60));
        EXPECT_EQ(part.state, "failed") << c.sample;
        EXPECT_EQ(part.pictures, 0);
        EXPECT_NE(part.note.find(c.says), std::string::npos) << part.note;
        EXPECT_EQ(server.web("/vl540/printing").status, 200);
        EXPECT_TRUE(server.printsAndLeavesTheSpoolEmpty());
    }
}

}  // namespace
