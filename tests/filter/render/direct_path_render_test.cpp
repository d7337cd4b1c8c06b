// SPDX-License-Identifier: Apache-2.0
// Jobs in the forms of the macOS upstream filters, rendered: the forms print as their upstream
// laid them out; a streamed cgpdftops 4-up job with rotation prints every sheet turned by 180
// degrees, its pages in the turned order; a streamed pictwpstops 4-up job with rotation keeps
// its layout with every page turned in its cell.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "filter_fixtures.hpp"
#include "filter_job.hpp"
#include "render_support.hpp"
#include "test_support.hpp"
#include "upstream_forms.hpp"

namespace {

constexpr double kSheetWidth = 595;
constexpr double kSheetHeight = 842;

const std::string kNup4 =
    "com.apple.print.PrintSettings.PMLayoutNUp..b.=true com.apple.print.PrintSettings.PMLayoutRows..n.=2 "
    "com.apple.print.PrintSettings.PMLayoutColumns..n.=2";

// Runs the built filter with the model's PPD and customization file on a system older than
// 10.5.0, where the dialog's N-up switch is read.
vltest::FilterJobResult runOnOlderSystem(const std::string& document, const std::string& options) {
    vltest::SystemRoot root;
    root.writeVersion("10.4.11");
    const std::string plist = root.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist");
    std::filesystem::create_directories(std::filesystem::path(plist).parent_path());
    vltest::writeFile(plist, vltest::readFile(vltest::sourceDir() + "/model/540/FilterCustomize.plist"));
    vltest::TempDir spool;
    vltest::writeFile(spool.file("job.ps"), document);
    vltest::ProcessOptions run;
    run.env["PPD"] = vltest::modelPpd();
    run.env["VLQUILL_SYSTEM_ROOT"] = root.path();
    run.env["TMPDIR"] = spool.path();
    const vltest::ProcessResult r = vltest::runProcess({vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "1",
                                                        "vltest", "vltest", "1", options, spool.file("job.ps")},
                                                       run);
    return {r.exitStatus, r.out, r.err};
}

// Which labels each sheet shows, in the order of the pages.
void expectSheets(const vltest::RenderResult& rendered, int pages, int perSheet, double size,
                  vltest::TextDirection direction) {
    ASSERT_TRUE(rendered.ok) << rendered.errors;
    ASSERT_EQ(rendered.sheets.size(), static_cast<size_t>((pages + perSheet - 1) / perSheet));
    for (int page = 1; page <= pages; ++page) {
        const vltest::RenderedSheet& sheet = rendered.sheets[static_cast<size_t>((page - 1) / perSheet)];
        const vltest::TextSpan* span = sheet.find("P" + std::to_string(page));
        ASSERT_NE(span, nullptr) << "P" << page << " missing; sheet shows: " << sheet.text();
        EXPECT_NEAR(span->size, size, 0.5) << page;
        EXPECT_EQ(span->direction(), direction) << page;
    }
}

TEST(UpstreamForms, PrintAsTheirUpstreamLaidThemOut) {
    vltest::CgpdftopsForm fourUp;
    fourUp.pages = 6;
    expectSheets(vltest::renderPostScript(vltest::cgpdftopsDocument(fourUp)), 6, 4, 48, vltest::TextDirection::Right);
    vltest::CgpdftopsForm twoUp;
    twoUp.faces = 2;
    twoUp.pages = 3;
    twoUp.cellBorders = true;
    expectSheets(vltest::renderPostScript(vltest::cgpdftopsDocument(twoUp)), 3, 2, 67.8, vltest::TextDirection::Up);
    vltest::CgpdftopsForm oneUp;
    oneUp.faces = 1;
    oneUp.pages = 2;
    expectSheets(vltest::renderPostScript(vltest::cgpdftopsDocument(oneUp)), 2, 1, 100, vltest::TextDirection::Right);
    vltest::PictwpstopsForm pict;
    pict.pages = 5;
    expectSheets(vltest::renderPostScript(vltest::pictwpstopsDocument(pict)), 5, 4, 50, vltest::TextDirection::Right);
    pict.matrix = "-1 0 0 1";
    expectSheets(vltest::renderPostScript(vltest::pictwpstopsDocument(pict)), 5, 4, 50, vltest::TextDirection::Left);
}

TEST(DirectPathRendered, StreamedCgpdftopsFourUpWithRotationPrintsEverySheetTurned) {
    vltest::CgpdftopsForm form;
    form.pages = 6;
    const std::string document = vltest::cgpdftopsDocument(form);
    const vltest::FilterJobResult upright = runOnOlderSystem(document, kNup4);
    const vltest::FilterJobResult turned = runOnOlderSystem(document, kNup4 + " Rotate180=True");
    ASSERT_EQ(upright.exitStatus, 0) << upright.log;
    ASSERT_EQ(turned.exitStatus, 0) << turned.log;

    const vltest::RenderResult plain = vltest::renderPrinterData(upright.printerData, kSheetWidth, kSheetHeight);
    const vltest::RenderResult rotated = vltest::renderPrinterData(turned.printerData, kSheetWidth, kSheetHeight);
    expectSheets(plain, 6, 4, 48, vltest::TextDirection::Right);
    expectSheets(rotated, 6, 4, 48, vltest::TextDirection::Left);
    if (HasFatalFailure()) return;

    // The 2 x 2 grid of cells at scale 0.48 turned about its centre: every point of the upright
    // sheet at (x, y) is at (2 s W - x, 2 s H - y), so each page sits in the cell opposite.
    const double turnX = 2 * 0.48 * kSheetWidth;
    const double turnY = 2 * 0.48 * kSheetHeight;
    for (int page = 1; page <= 6; ++page) {
        const size_t sheet = static_cast<size_t>((page - 1) / 4);
        const std::string label = "P" + std::to_string(page);
        const vltest::TextSpan* before = plain.sheets[sheet].find(label);
        const vltest::TextSpan* after = rotated.sheets[sheet].find(label);
        EXPECT_NEAR(after->x0, turnX - before->x0, 2.0) << label;
        EXPECT_NEAR(after->y0, turnY - before->y0, 2.0) << label;
        EXPECT_NEAR(after->x1, turnX - before->x1, 2.0) << label;
    }
}

TEST(DirectPathRendered, StreamedPictwpstopsWithRotationTurnsEveryPageInItsCell) {
    vltest::PictwpstopsForm form;
    form.pages = 5;
    const std::string document = vltest::pictwpstopsDocument(form);
    const vltest::FilterJobResult upright = runOnOlderSystem(document, kNup4);
    const vltest::FilterJobResult turned = runOnOlderSystem(document, kNup4 + " Rotate180=True");
    ASSERT_EQ(upright.exitStatus, 0) << upright.log;
    ASSERT_EQ(turned.exitStatus, 0) << turned.log;

    const vltest::RenderResult plain = vltest::renderPrinterData(upright.printerData, kSheetWidth, kSheetHeight);
    const vltest::RenderResult rotated = vltest::renderPrinterData(turned.printerData, kSheetWidth, kSheetHeight);
    expectSheets(plain, 5, 4, 50, vltest::TextDirection::Right);
    expectSheets(rotated, 5, 4, 50, vltest::TextDirection::Left);
    if (HasFatalFailure()) return;

    // The upstream layout stays; every page is turned about the centre of its own cell.
    const double cellWidth = kSheetWidth / 2;
    const double cellHeight = kSheetHeight / 2;
    for (int page = 1; page <= 5; ++page) {
        const size_t sheet = static_cast<size_t>((page - 1) / 4);
        const std::string label = "P" + std::to_string(page);
        const vltest::TextSpan* before = plain.sheets[sheet].find(label);
        const vltest::TextSpan* after = rotated.sheets[sheet].find(label);
        const double centreX = (std::floor(before->x0 / cellWidth) + 0.5) * cellWidth;
        const double centreY = (std::floor(before->y0 / cellHeight) + 0.5) * cellHeight;
        EXPECT_NEAR(after->x0, 2 * centreX - before->x0, 2.0) << label;
        EXPECT_NEAR(after->y0, 2 * centreY - before->y0, 2.0) << label;
    }
}

}  // namespace
