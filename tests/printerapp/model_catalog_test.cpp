// SPDX-License-Identifier: Apache-2.0
// The model's catalog read from its PPD: the IPP keywords of trays and media types as CUPS
// derives them from a PPD's choices, and the job ticket's way back to the PPD's choices.
#include "printerapp/model_catalog.hpp"

#include <gtest/gtest.h>

#include "printerapp/job_ticket.hpp"
#include "printerapp/ppd_keywords.hpp"
#include "test_support.hpp"

namespace {

using vlprinterapp::ippSourceForPpdChoice;
using vlprinterapp::ippTypeForPpdChoice;

TEST(PpdKeywords, ChoicesGetTheKeywordsCupsGivesThem) {
    const std::pair<const char*, const char*> types[] = {
        {"Plain", "stationery"},
        {"PlainPaper", "stationery"},
        {"Recycled", "stationery-recycled"},
        {"StationeryLightweight", "stationery-lightweight"},
        {"StationeryHeavyweight", "stationery-heavyweight"},
        {"Labels", "labels"},
        {"Envelope", "envelope"},
        {"Transparency", "transparency"},
        {"CardStock", "cardstock"},
        {"Glossy", "photographic-glossy"},
        {"HighGloss", "photographic-high-gloss"},
        {"Any", "auto"},
        {"Thick_Paper2", "thick-paper-2"},
        {"tabs", "tabs"},
        {"--Odd--Name_", "odd-name"},
    };
    for (const auto& [choice, keyword] : types) EXPECT_EQ(ippTypeForPpdChoice(choice), keyword) << choice;
    const std::pair<const char*, const char*> sources[] = {
        {"Auto", "auto"},           {"AutoSelect", "auto"},
        {"Default", "auto"},        {"Tray1", "tray-1"},
        {"Tray5", "tray-5"},        {"Manual", "manual"},
        {"MPTray", "by-pass-tray"}, {"Cassette", "main"},
        {"LowerTray", "bottom"},    {"LargeCapacity", "large-capacity"},
        {"Envelope", "envelope"},
    };
    for (const auto& [choice, keyword] : sources) EXPECT_EQ(ippSourceForPpdChoice(choice), keyword) << choice;
}

// Every tray and media type of the model's PPD is in the catalog once, and the ticket gives the
// filter that PPD choice back for its keyword.
TEST(ModelCatalog, EveryTrayAndMediaTypeOfThePpdGoesBackToItsChoice) {
    vlprinterapp::ModelCatalog catalog;
    std::string error;
    ASSERT_TRUE(vlprinterapp::loadModelCatalog(vltest::sourceDir() + "/model/540/VELLORA-540.ppd", catalog, error))
        << error;
    ASSERT_EQ(catalog.mediaTypes.size(), 7u);
    ASSERT_EQ(catalog.trays.size(), 7u);
    for (const vlprinterapp::CatalogChoice& type : catalog.mediaTypes) {
        EXPECT_EQ(vlprinterapp::mediaTypeForPwg(type.ippName), type.ppdName) << type.ippName;
        EXPECT_FALSE(type.text.empty()) << type.ppdName;
    }
    for (const vlprinterapp::CatalogChoice& tray : catalog.trays)
        EXPECT_EQ(vlprinterapp::trayForSource(tray.ippName), tray.ppdName) << tray.ippName;
    EXPECT_EQ(catalog.mediaTypeForIpp("stationery-lightweight")->text, "Thin Paper");
    EXPECT_EQ(catalog.trayForIpp("manual")->text, "Bypass Tray");
    EXPECT_EQ(catalog.sizeForPpd("Letter")->text, "US Letter");
    EXPECT_EQ(catalog.xResolution, 600);
    EXPECT_EQ(catalog.yResolution, 600);
}

}  // namespace
