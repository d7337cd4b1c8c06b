// SPDX-License-Identifier: Apache-2.0
// The IPP job settings as the filter's and pstops's options: what each standard and vendor
// attribute becomes, and what is refused with a reason.
#include "printerapp/job_ticket.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using vlprinterapp::buildFilterCommand;
using vlprinterapp::JobTicket;

// Lets the tests look options up by name, whatever their order in the list. A map holds one value
// per key, so an option given twice would not show here.
std::map<std::string, std::string> asMap(const std::vector<vlprinterapp::Option>& options) {
    return {options.begin(), options.end()};
}

// One row of the mapping table: set changes a default ticket, and both maps name only the options
// that matter to the row. Options beyond them are not compared, so an empty map checks nothing
// about that program.
struct MappingCase {
    const char* name;
    std::function<void(JobTicket&)> set;
    std::map<std::string, std::string> filter;  // options the filter must get (among others)
    std::map<std::string, std::string> pstops;  // layout options pstops must get
};

// Every row here must be accepted. Where one setting implies others, the row lists them all:
// two-sided-short-edge has to give both Duplex=DuplexTumble and the standard sides option.
TEST(JobTicket, StandardAndVendorAttributesBecomeTheModelsOptions) {
    const MappingCase cases[] = {
        {"copies uncollated",
         [](JobTicket& t) { t.copies = 3, t.collate = false; },
         {{"com.apple.print.PrintSettings.PMCopies..n.", "3"}, {"VLCollate", "False"}},
         {}},
        {"two-sided short edge",
         [](JobTicket& t) { t.sides = "two-sided-short-edge"; },
         {{"Duplex", "DuplexTumble"}, {"sides", "two-sided-short-edge"}},
         {}},
        {"size, tray and type",
         [](JobTicket& t) { t.mediaSize = "A5", t.mediaSource = "tray-5", t.mediaType = "stationery-heavyweight"; },
         {{"PageSize", "A5"}, {"InputSlot", "Tray5"}, {"MediaType", "StationeryHeavyweight"}},
         {}},
        {"bypass tray", [](JobTicket& t) { t.mediaSource = "manual"; }, {{"InputSlot", "Manual"}}, {}},
        {"reverse landscape", [](JobTicket& t) { t.orientation = 6; }, {{"orientation-requested", "6"}}, {}},
        {"4-up top to bottom with frames",
         [](JobTicket& t) { t.numberUp = 4, t.numberUpDirection = "tobottom-toright", t.pageBorder = "double"; },
         {},
         {{"number-up", "4"}, {"number-up-layout", "tblr"}, {"page-border", "double"}}},
        {"page range", [](JobTicket& t) { t.firstPage = 2, t.lastPage = 5; }, {}, {{"page-ranges", "2-5"}}},
        {"covers from their trays",
         [](JobTicket& t) {
             // The front cover names a tray and so must yield FrontCoverTray. The back cover has
             // an empty source, and the row expects only its page and option entries.
             t.frontCover = {"print-both", "tray-2"};
             t.backCover = {"print-none", ""};
         },
         {{"FrontCoverPage", "True"},
          {"FrontCoverOption", "PrintedDouble"},
          {"FrontCoverTray", "Tray2"},
          {"BackCoverPage", "True"},
          {"BackCoverOption", "BlankPrinter"}},
         {}},
        {"finishings booklet-maker binds on the left",
         [](JobTicket& t) { t.bookletMaker = true; },
         {{"VLDuplex", "BookletL"}},
         {}},
        {"booklet bound at the top", [](JobTicket& t) { t.booklet = "top-binding"; }, {{"VLDuplex", "BookletU"}}, {}},
        {"poster with frames",
         [](JobTicket& t) { t.poster = "3x3", t.posterFrame = true; },
         {{"Combination", "3x3"}, {"VLBorderLine", "True"}},
         {}},
        {"printed interleave from tray 1",
         [](JobTicket& t) { t.interleave = "printed", t.interleaveSource = "tray-1"; },
         {{"OHPInterleave", "True"}, {"OHPInterOption", "PrintedSingle"}, {"OHPOpTray", "Tray1"}},
         {}},
        {"rotation and offset",
         [](JobTicket& t) { t.rotate180 = true, t.offset = true; },
         {{"Rotate180", "True"}, {"Offset", "True"}},
         {}},
        {"a PIN makes secure print", [](JobTicket& t) { t.pin = "12345678"; }, {{"OutputMethod", "SecurePrint"}}, {}},
        {"proof", [](JobTicket& t) { t.outputMethod = "proof"; }, {{"OutputMethod", "Proof"}}, {}},
        {"store", [](JobTicket& t) { t.outputMethod = "store"; }, {{"OutputMethod", "Hold"}}, {}},
        {"e-mail",
         [](JobTicket& t) { t.email = "ann@example.com"; },
         {{"SendEMail", "True"}, {"VLEMailAddress", "Custom.ann@example.com"}},
         {}},
        {"name and user",
         [](JobTicket& t) { t.jobName = "Report", t.userName = "ann"; },
         {{"com.apple.print.JobInfo.PMJobName", "Report"},
          {"JobNameType", "LoginName"},
          {"com.vellora.printers.loginName", "ann"}},
         {}},
    };
    for (const MappingCase& c : cases) {
        // Starting from the defaults each time keeps one row's settings out of the next, so an
        // expected option can only come from this row's change or from a default.
        JobTicket ticket;
        c.set(ticket);
        const vlprinterapp::FilterCommand command = buildFilterCommand(ticket);
        // A refused ticket comes back without options, so the reason is checked first; the failure
        // then shows that reason instead of a list of absent keys. ASSERT ends the whole test, so
        // later rows do not run.
        ASSERT_EQ(command.error, "") << c.name;
        const auto filter = asMap(command.filterOptions);
        const auto pstops = asMap(command.pstopsOptions);
        for (const auto& [key, value] : c.filter) {
            // at() throws on an absent key, so its presence is asserted first, which also puts the
            // row and the option's name in the message.
            ASSERT_TRUE(filter.count(key)) << c.name << ": no " << key;
            EXPECT_EQ(filter.at(key), value) << c.name << ": " << key;
        }
        // Layout options are looked up in the list for pstops alone: number-up placed among the
        // filter's options by mistake would fail here.
        for (const auto& [key, value] : c.pstops) {
            ASSERT_TRUE(pstops.count(key)) << c.name << ": pstops gets no " << key;
            EXPECT_EQ(pstops.at(key), value) << c.name << ": " << key;
        }
    }
}

// The PIN is in no option, since options end up in command lines every local account reads: the
// filter gets it on its own.
TEST(JobTicket, PinStaysOutOfTheOptions) {
    // Five digits, within the 4 to 8 that are accepted, so the command is built and there are
    // options to search.
    JobTicket ticket;
    ticket.pin = "86421";
    const vlprinterapp::FilterCommand command = buildFilterCommand(ticket);
    ASSERT_EQ(command.error, "");
    EXPECT_EQ(command.securePin, "86421");
    // Both lists are joined as they would be written out, so a single search covers option names
    // and values, for the filter and for pstops, wherever the PIN might turn up.
    const std::string options =
        vlprinterapp::optionString(command.filterOptions) + " " + vlprinterapp::optionString(command.pstopsOptions);
    EXPECT_EQ(options.find("86421"), std::string::npos) << options;
    // Without a PIN the field stays empty, so a caller can tell from it whether there is one to
    // hand over.
    EXPECT_EQ(buildFilterCommand(JobTicket{}).securePin, "");
}

// A default ticket must leave page layout alone, hence no pstops options at all, while the filter
// is still told the output method and collation outright.
TEST(JobTicket, PlainJobAsksForNothingTheDefaultsDoNotSay) {
    const vlprinterapp::FilterCommand command = buildFilterCommand(JobTicket{});
    ASSERT_EQ(command.error, "");
    EXPECT_TRUE(command.pstopsOptions.empty());
    const auto filter = asMap(command.filterOptions);
    EXPECT_EQ(filter.at("OutputMethod"), "Normal");
    EXPECT_EQ(filter.at("VLCollate"), "True");
    // These have to be absent, not merely set to False or left empty, so the keys are counted
    // instead of their values being read.
    for (const char* key :
         {"VLDuplex", "Combination", "FrontCoverPage", "BackCoverPage", "OHPInterleave", "VLSecurePIN"})
        EXPECT_EQ(filter.count(key), 0u) << key;
}

// Each row breaks one rule and gives a piece of the message expected for it. Limits are tried from
// just outside: copies at 0 and 10000, a PIN of 3 and of 9 digits. Some rows combine valid values
// that conflict, such as a PIN with proof output, or a page range from 5 to 2.
TEST(JobTicket, ValuesThePrinterCannotTakeAreRefusedWithAReason) {
    const std::pair<std::function<void(JobTicket&)>, const char*> cases[] = {
        {[](JobTicket& t) { t.numberUp = 3; }, "number-up 3"},
        {[](JobTicket& t) { t.numberUpDirection = "sideways"; }, "presentation-direction-number-up"},
        {[](JobTicket& t) { t.copies = 0; }, "copies 0"},
        {[](JobTicket& t) { t.copies = 10000; }, "copies 10000"},
        {[](JobTicket& t) { t.pin = "123"; }, "4 to 8 digits"},
        {[](JobTicket& t) { t.pin = "12a4"; }, "4 to 8 digits"},
        {[](JobTicket& t) { t.pin = "123456789"; }, "4 to 8 digits"},
        {[](JobTicket& t) { t.outputMethod = "secure"; }, "needs a PIN"},
        {[](JobTicket& t) { t.pin = "1234", t.outputMethod = "proof"; }, "only for secure print"},
        {[](JobTicket& t) { t.mediaSource = "tray-9"; }, "\"tray-9\" is not a tray"},
        {[](JobTicket& t) { t.frontCover.type = "print-back"; }, "cover-type \"print-back\""},
        {[](JobTicket& t) { t.backCover.type = "print-front", t.backCover.source = "roll-1"; },
         "\"roll-1\" is not a tray"},
        {[](JobTicket& t) { t.mediaType = "photographic"; }, "media-type"},
        {[](JobTicket& t) { t.poster = "2x3"; }, "poster"},
        {[](JobTicket& t) { t.orientation = 9; }, "orientation-requested 9"},
        {[](JobTicket& t) { t.firstPage = 5, t.lastPage = 2; }, "holds no page"},
        {[](JobTicket& t) { t.email = "no-at-sign"; }, "e-mail"},
        {[](JobTicket& t) { t.email = "a@b\nc"; }, "e-mail"},
    };
    for (const auto& [set, reason] : cases) {
        JobTicket ticket;
        set(ticket);
        const vlprinterapp::FilterCommand command = buildFilterCommand(ticket);
        // Only a part of the message is matched, so its wording may change as long as it still
        // names the value or rule at fault.
        EXPECT_NE(command.error.find(reason), std::string::npos) << reason << " not in: " << command.error;
        // A refusal must not leave a half-built command: a caller that overlooked the error would
        // otherwise print with part of the settings.
        EXPECT_TRUE(command.filterOptions.empty() && command.pstopsOptions.empty()) << reason;
    }
}

TEST(JobTicket, OptionStringKeepsEveryValueWholeForCupsParseOptions) {
    // The job name has spaces, quotes and a backslash, the characters that would end or alter a
    // value if written bare. The empty value is there because cupsParseOptions reads a name
    // without "=" as a boolean.
    const std::vector<vlprinterapp::Option> options = {
        {"com.apple.print.JobInfo.PMJobName", "Q3 \"final\" report \\ draft"}, {"VLCollate", "True"}, {"x", ""}};
    // cupsParseOptions allocates the array through this pointer; it starts at null with a count of
    // 0 because there are no earlier options to add to.
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(vlprinterapp::optionString(options).c_str(), 0, &parsed);
    // A count other than 3 means a value was split at a space or an option was lost.
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(cupsGetOption("com.apple.print.JobInfo.PMJobName", count, parsed), "Q3 \"final\" report \\ draft");
    EXPECT_STREQ(cupsGetOption("VLCollate", count, parsed), "True");
    EXPECT_STREQ(cupsGetOption("x", count, parsed), "");
    // The strings cupsGetOption returned belong to this array, so it is freed only after the last
    // comparison.
    cupsFreeOptions(count, parsed);
}

// Page overrides become the filter's word with the model's trays and types, their pages counted
// from the first page page-ranges prints; with a layout that joins or moves pages the job is
// refused.
TEST(JobTicket, PageOverridesBecomeTheFiltersWordAfterPageRanges) {
    // Each override holds first page, last page, tray, type and sides. An empty string leaves that
    // setting out of the word, so 3-6 carries Duplex alone. The largest int as last page stands
    // for an open end.
    JobTicket ticket;
    ticket.pageOverrides = {{1, 1, "tray-1", "stationery-recycled", ""},
                            {3, 6, "", "", "one-sided"},
                            {8, 2147483647, "manual", "", "two-sided-short-edge"}};
    // Not const, because operator[] is used below: an absent option then reads as an empty string
    // and fails the comparison instead of throwing.
    std::map<std::string, std::string> filter = asMap(buildFilterCommand(ticket).filterOptions);
    EXPECT_EQ(
        filter["VLPageOverrides"],
        "1-1:InputSlot=Tray1,MediaType=Recycled;3-6:Duplex=None;8-2147483647:InputSlot=Manual,Duplex=DuplexTumble");
    // Printing 2 to 9 makes page 2 the first, so numbers drop by 1. The override for page 1 falls
    // away, 3-6 becomes 2-5, and the open one is cut to 8-9, giving 7-8.
    ticket.firstPage = 2, ticket.lastPage = 9;
    filter = asMap(buildFilterCommand(ticket).filterOptions);
    EXPECT_EQ(filter["VLPageOverrides"], "2-5:Duplex=None;7-8:InputSlot=Manual,Duplex=DuplexTumble");
    // A last page of 0 means no upper limit. From page 10 numbers drop by 9: 3-6 lies wholly
    // before the range and goes, while the open override starts at 1 and ends at 2147483647 - 9 =
    // 2147483638.
    ticket.firstPage = 10, ticket.lastPage = 0;
    filter = asMap(buildFilterCommand(ticket).filterOptions);
    EXPECT_EQ(filter["VLPageOverrides"], "1-2147483638:InputSlot=Manual,Duplex=DuplexTumble");

    // The page range is cleared so that it cannot be the cause of the refusals below; the
    // overrides stay in the ticket.
    ticket.firstPage = ticket.lastPage = 0;
    for (const auto& change : std::vector<std::function<void(JobTicket&)>>{
             [](JobTicket& t) { t.numberUp = 2; }, [](JobTicket& t) { t.bookletMaker = true; },
             [](JobTicket& t) { t.poster = "2x2"; }, [](JobTicket& t) { t.interleave = "blank"; },
             [](JobTicket& t) { t.frontCover.type = "print-none"; },
             [](JobTicket& t) { t.pageOverrides[0].mediaSource = "tray-9"; }}) {
        // Each change is made to a copy, so every layout is refused by itself and not because of
        // the one tried before it. The last change keeps the layout plain and gives an override an
        // unknown tray.
        JobTicket refused = ticket;
        change(refused);
        const vlprinterapp::FilterCommand command = buildFilterCommand(refused);
        EXPECT_NE(command.error, "");
        EXPECT_TRUE(command.filterOptions.empty());
    }
}

}  // namespace
