// SPDX-License-Identifier: Apache-2.0
// scripts/preview.sh on the bundled sample: the printer data of the filter (given the document
// directly, or through the CUPS filters a queue runs first), rendered by Ghostscript as one
// picture per sheet side. The pictures are read back and looked at: size, orientation, and what
// is drawn where on which sheet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kDpi = 24;

// Runs the preview script with the built filter; extra arguments come before the document.
vltest::ProcessResult preview(const std::string& output, std::vector<std::string> extra,
                              const std::string& document = vltest::sourceDir() + "/samples/sample.ps") {
    std::vector<std::string> argv = {"/bin/bash",    vltest::sourceDir() + "/scripts/preview.sh",
                                     "--filter",     vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS",
                                     "--output",     output,
                                     "--resolution", std::to_string(kDpi)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(document);
    return vltest::runProcess(argv);
}

// A binary PPM picture (P6, 8 bits per channel).
struct Picture {
    int width = 0, height = 0;
    std::string pixels;
    // The number of pixels inside the sample's mid-grey block (0.5 setgray), whichever way it
    // lies: grey with all eight neighbours grey, which thin anti-aliased lines and text are not.
    size_t solidGreyPixels() const {
        auto grey = [&](int x, int y) {
            int value = static_cast<unsigned char>(
                pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3]);
            return value > 115 && value < 140;
        };
        size_t count = 0;
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 1; x + 1 < width; ++x) {
                bool solid = true;
                for (int dy = -1; dy <= 1 && solid; ++dy)
                    for (int dx = -1; dx <= 1 && solid; ++dx) solid = grey(x + dx, y + dy);
                count += solid ? 1 : 0;
            }
        return count;
    }
    // The grey level at a point given in PostScript points from the lower left corner.
    int greyAt(double x, double y) const {
        int column = static_cast<int>(x * kDpi / 72.0);
        int row = height - 1 - static_cast<int>(y * kDpi / 72.0);
        size_t at = (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) * 3;
        return (static_cast<unsigned char>(pixels[at]) + static_cast<unsigned char>(pixels[at + 1]) +
                static_cast<unsigned char>(pixels[at + 2])) /
               3;
    }
};

// Reads a P6 picture with 8-bit channels; comment lines in the header are skipped.
Picture readPpm(const std::string& path) {
    const std::string data = vltest::readFile(path);
    size_t at = 0;
    // The next header number, or -1.
    auto number = [&]() -> long {
        while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
            if (data[at] == '#') at = data.find('\n', at);
            if (at == std::string::npos) return -1;
            ++at;
        }
        size_t digits = at;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
        return at > digits ? std::stol(data.substr(digits, at - digits)) : -1;
    };
    if (data.compare(0, 2, "P6") != 0) return {};
    at = 2;
    Picture p;
    p.width = static_cast<int>(number());
    p.height = static_cast<int>(number());
    const long maxValue = number();
    if (p.width <= 0 || p.height <= 0 || maxValue != 255) return {};
    p.pixels = data.substr(at + 1);
    if (p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3) return {};
    return p;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/gs", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("Ghostscript is not installed");
    }
    void requireCupsfilter() {
        if (::access("/usr/sbin/cupsfilter", X_OK) != 0) VLQUILL_SKIP_OR_FAIL("cupsfilter is not installed");
    }
    Picture sheet(int number) const { return readPpm(out_.file("sheet-" + std::to_string(number) + ".ppm")); }
    vltest::TempDir out_;
};

TEST_F(PreviewTest, SampleGivesOnePngPerPageInTheDocumentsSize) {
    vltest::ProcessResult r = preview(out_.path(), {"--direct"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("3 sheet side(s)"), std::string::npos) << r.out;
    for (int sheet = 1; sheet <= 3; ++sheet) {
        const std::string png = vltest::readFile(out_.file("sheet-" + std::to_string(sheet) + ".png"));
        ASSERT_GE(png.size(), 24u) << sheet;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        auto be32 = [&](size_t at) {
            return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                   (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        };
        // A4 portrait (595 x 842 points) at the resolution asked for.
        EXPECT_NEAR(be32(16), 595.0 * kDpi / 72, 1.0);
        EXPECT_NEAR(be32(20), 842.0 * kDpi / 72, 1.0);
    }
    EXPECT_FALSE(fs::exists(out_.file("sheet-4.png")));
}

// The pages are drawn, in the document's order: every page has its frame; only page 2 has the
// grey block; the rest of each page is white.
TEST_F(PreviewTest, PicturesShowThePagesOfTheDocument) {
    vltest::ProcessResult r = preview(out_.path(), {"--direct", "--device", "ppmraw", "-o", "Duplex=DuplexNoTumble"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    for (int number = 1; number <= 3; ++number) {
        Picture p = sheet(number);
        ASSERT_GT(p.width, 0) << number;
        EXPECT_LT(p.greyAt(36, 421), 200) << "frame (thin: anti-aliased), sheet " << number;
        EXPECT_EQ(p.greyAt(300, 200), 255) << "empty lower half, sheet " << number;
        const int block = p.greyAt(297, 500);
        if (number == 2) {
            EXPECT_NEAR(block, 128, 12) << "grey block";
        } else {
            EXPECT_EQ(block, 255) << "no block on sheet " << number;
        }
    }
}

// Through the filters a queue runs first, as the job would print: CUPS's 2-up puts pages 1 and
// 2 on the first sheet (the grey block with them) and page 3 alone on the second; the job-ticket
// options reach the filter's PJL header, which is not rendered.
TEST_F(PreviewTest, ThroughTheQueuesFiltersTwoUpGivesTwoSheets) {
    requireCupsfilter();
    const std::string data = out_.file("job.prn");
    vltest::ProcessResult r =
        preview(out_.path(), {"--device", "ppmraw", "--printer-data", data, "-o", "number-up=2", "-o",
                              "com.apple.print.JobInfo.PMJobName=Quarterly report", "-o", "OutputMethod=Proof"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 sheet side(s)"), std::string::npos) << r.out;
    EXPECT_EQ(vltest::readFile(data).rfind("\x1b%-12345X@PJL JOB\n@PJL SET JOBNAME = \"Quarterly report\"\n", 0), 0u);
    Picture first = sheet(1), second = sheet(2);
    ASSERT_GT(first.width, 0);
    ASSERT_GT(second.width, 0);
    // The block is 451 x 200 points, half-size on a 2-up sheet.
    const double blockPixels = 451.0 * 200 / 4 * kDpi * kDpi / (72 * 72);
    EXPECT_GT(first.solidGreyPixels(), blockPixels * 0.7);
    EXPECT_EQ(second.solidGreyPixels(), 0u);
    EXPECT_FALSE(fs::exists(out_.file("sheet-3.ppm")));
}

// A job the filter spools for a second pass previews through the queue's filters too: the
// sample's three pages as a booklet come out on two sheet sides, two pages to each.
TEST_F(PreviewTest, ThroughTheQueuesFiltersASpooledBookletPreviews) {
    requireCupsfilter();
    vltest::ProcessResult r = preview(out_.path(), {"--device", "ppmraw", "-o", "VLDuplex=BookletL"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 sheet side(s)"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(out_.file("sheet-2.ppm")));
    EXPECT_FALSE(fs::exists(out_.file("sheet-3.ppm")));
}

// A PDF document takes the way a PDF job takes (pdftopdf, pdftops) to the filter.
TEST_F(PreviewTest, PdfDocumentsPreviewThroughTheQueuesFilters) {
    requireCupsfilter();
    const std::string pdf = out_.file("sample.pdf");
    vltest::ProcessResult gs =
        vltest::runProcess({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + pdf, vltest::sourceDir() + "/samples/sample.ps"});
    ASSERT_EQ(gs.exitStatus, 0) << gs.err;
    vltest::ProcessResult r = preview(out_.path(), {"--device", "ppmraw"}, pdf);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("3 sheet side(s)"), std::string::npos) << r.out;
    EXPECT_EQ(sheet(1).solidGreyPixels(), 0u);
    EXPECT_GT(sheet(2).solidGreyPixels(), 451.0 * 200 * kDpi * kDpi / (72 * 72) * 0.7);
}

// Option values with spaces and quotes reach the filter as one value each, in both ways.
TEST_F(PreviewTest, JobOptionsWithSpacesAndQuotesPreview) {
    for (bool direct : {true, false}) {
        if (!direct && ::access("/usr/sbin/cupsfilter", X_OK) != 0) continue;
        std::vector<std::string> args = {"-o", "com.apple.print.JobInfo.PMJobName=Quarterly \"Q3\" report", "-o",
                                         "JobNameType=LoginName", "-oVLCollate=True"};
        if (direct) args.push_back("--direct");
        vltest::ProcessResult r = preview(out_.path(), args);
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_TRUE(fs::exists(out_.file("sheet-3.png"))) << direct;
    }
}

TEST_F(PreviewTest, MissingDocumentFailsWithAMessage) {
    vltest::ProcessResult r = preview(out_.path(), {}, out_.file("missing.ps"));
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_NE(r.err.find("missing.ps not found"), std::string::npos) << r.err;
}

}  // namespace
