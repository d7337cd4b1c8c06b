// SPDX-License-Identifier: Apache-2.0
// The options a job is printed with, from the model's PPD marked as the filter marks it: the
// PPD's choices for what the job leaves out (the standard IPP names CUPS maps onto the PPD
// included), one copy count, collation, the body's tray, the booklet's duplex and job-password.
#include "filter/options/option_sources.hpp"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "filter_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;

constexpr const char* kCopies = "com.apple.print.PrintSettings.PMCopies..n.";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The job's options after resolution against the model's PPD, marked with its defaults and the
// job's options, for the given copies argument.
vltest::CupsOptions resolved(const std::string& text, const char* copies, bool withPpd = true) {
    vltest::CupsOptions options(text.c_str());
    ppd_file_t* ppd = nullptr;
    if (withPpd) {
        ppd = ppdOpenFile((vltest::sourceDir() + "/model/540/VELLORA-540.ppd").c_str());
        EXPECT_NE(ppd, nullptr);
        ppdMarkDefaults(ppd);
        cupsMarkOptions(ppd, options.count(), options.options());
    }
    for (const OptionValue& value : resolvedOptionValues(options.count(), options.options(), ppd, copies))
        options.add(value.name, value.value);
    if (ppd != nullptr) ppdClose(ppd);
    return options;
}

#pragma GCC diagnostic pop

TEST(OptionSources, ResolvesTheJobsOptionsAgainstTheModelPpd) {
    struct Case {
        std::string options;
        const char* copies;
        std::map<std::string, std::string> expected;  // "" for an option that stays unset
    };
    const Case cases[] = {
        // Nothing given: the PPD's defaults, one collated copy from the automatic tray.
        {"",
         "1",
         {{"FrontCoverPage", "False"},
          {"FrontCoverOption", "BlankPrinter"},
          {"OutputMethod", "Normal"},
          {"VLCollate", "True"},
          {kCopies, "1"},
          {"InputSlot", "Auto"},
          {"VLInputSlot", "Auto"},
          {"Duplex", "None"},
          {"Binding", "Short"},
          // A typed value's "None" is no value.
          {"VLSecurePIN", ""},
          {"VLEMailAddress", ""},
          {"DestMacAddr", ""},
          {"WoLEnable", "False"},
          {"com.apple.print.PrintSettings.PMLayoutRows..n.", ""}}},
        // The switch alone gives the cover of the PPD's default kind.
        {"FrontCoverPage=True", "1", {{"FrontCoverPage", "True"}, {"FrontCoverOption", "BlankPrinter"}}},
        // A value the job gives is kept as given, even one the PPD does not know.
        {"FrontCoverOption=PrintedSingleSided", "1", {{"FrontCoverOption", "PrintedSingleSided"}}},
        // lp -n wins over the dialog's key; the dialog's key counts when lp asks for one copy.
        {"Collate=False", "3", {{kCopies, "3"}, {"VLCollate", "False"}}},
        {"com.apple.print.PrintSettings.PMCopies..n.=5", "2", {{kCopies, "2"}, {"VLCollate", "True"}}},
        {"com.apple.print.PrintSettings.PMCopies..n.=5", "1", {{kCopies, "5"}}},
        {"", "0", {{kCopies, "1"}}},
        {"multiple-document-handling=separate-documents-uncollated-copies", "2", {{"VLCollate", "False"}}},
        {"multiple-document-handling=separate-documents-collated-copies", "2", {{"VLCollate", "True"}}},
        {"VLCollate=False Collate=True", "2", {{"VLCollate", "False"}}},
        // The standard tray names reach the body's tray; the dialog's key alone selects both.
        {"InputSlot=Tray3", "1", {{"InputSlot", "Tray3"}, {"VLInputSlot", "Tray3"}}},
        {"media=A4,tray-4", "1", {{"InputSlot", "Tray4"}, {"VLInputSlot", "Tray4"}}},
        {"VLInputSlot=Tray2", "1", {{"InputSlot", "Tray2"}, {"VLInputSlot", "Tray2"}}},
        {"media=A4,stationery-heavyweight", "1", {{"MediaType", "StationeryHeavyweight"}}},
        // IPP finishings: booklet-maker is a left-bound booklet, jog-offset the offset.
        {"finishings=13", "1", {{"VLDuplex", "BookletL"}, {"Duplex", "DuplexTumble"}}},
        {"finishings=14", "1", {{"Offset", "True"}, {"VLDuplex", "Single"}}},
        // A booklet turns its sheets on the short edge unless its binding says otherwise.
        {"VLDuplex=BookletR Duplex=None", "1", {{"Duplex", "DuplexTumble"}}},
        {"VLDuplex=BookletU Binding=Long", "1", {{"Duplex", "DuplexNoTumble"}}},
        {"VLDuplex=Single Duplex=DuplexNoTumble", "1", {{"Duplex", "DuplexNoTumble"}}},
        // job-password is the secure-print PIN; a hashed one is no PIN.
        {"OutputMethod=Normal job-password=4711", "1", {{"OutputMethod", "SecurePrint"}, {"VLSecurePIN", "4711"}}},
        {"job-password=4711 job-password-encryption=sha2-256",
         "1",
         {{"OutputMethod", "SecurePrint"}, {"VLSecurePIN", ""}}},
    };
    for (const Case& c : cases) {
        const vltest::CupsOptions options = resolved(c.options, c.copies);
        for (const auto& [name, value] : c.expected) {
            const char* got = cupsGetOption(name.c_str(), options.count(), options.options());
            EXPECT_EQ(got != nullptr ? std::string(got) : std::string(), value)
                << c.options << " copies " << c.copies << ": " << name;
        }
    }
}

// Without a PPD (or options it does not declare) nothing is defaulted: absent stays off.
TEST(OptionSources, WithoutAPpdOnlyTheCopiesAndTheJobsOwnValuesAreResolved) {
    const vltest::CupsOptions options = resolved("VLDuplex=BookletL", "4", false);
    EXPECT_STREQ(cupsGetOption(kCopies, options.count(), options.options()), "4");
    EXPECT_STREQ(cupsGetOption("Duplex", options.count(), options.options()), "DuplexTumble");
    for (const char* absent : {"FrontCoverOption", "VLCollate", "InputSlot", "OutputMethod"})
        EXPECT_EQ(cupsGetOption(absent, options.count(), options.options()), nullptr) << absent;
}

TEST(OptionSources, CopiesArgument) {
    const std::pair<const char*, int> cases[] = {{"3", 3},  {"9999", 9999}, {"10000", 1}, {"0", 1},    {"-2", 1},
                                                 {"3x", 1}, {"", 1},        {" 3", 1},    {nullptr, 1}};
    for (const auto& [text, count] : cases) EXPECT_EQ(iCopiesArgument(text), count) << (text ? text : "(null)");
}

}  // namespace
