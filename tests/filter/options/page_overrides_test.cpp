// SPDX-License-Identifier: Apache-2.0
// The page overrides word: what each valid form becomes, and that every other form is refused
// whole, with the refusal of overrides the streaming pass cannot place.
#include "filter/options/page_overrides.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vlfilter::DuplexKind;
using vlfilter::PageOverride;
using vlfilter::parsePageOverrides;
using vlfilter::TraySelection;

// Builds the tray expected for a named slot. The number is the position the parser assigns, not
// the number in the tray's name.
TraySelection position(int n) {
    TraySelection tray;
    tray.source = TraySelection::Source::Position;
    tray.position = n;
    return tray;
}

// The word lists its rules out of order, starting with page 5, and the result must be sorted by
// first page: that rule ends up last.
TEST(PageOverrides, ValidWordsBecomeRulesInPageOrder) {
    const std::vector<PageOverride> rules =
        parsePageOverrides(
            "5-2147483647:Duplex=DuplexTumble;1-1:InputSlot=Tray1,MediaType=Recycled;2-3:InputSlot=Manual")
            .rules;
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].first, 1);
    EXPECT_EQ(rules[0].last, 1);
    // Tray1 stands for position 3, while Tray2 is position 0.
    EXPECT_EQ(rules[0].settings.tray, position(3));
    EXPECT_EQ(rules[0].settings.mediaType, "Recycled");
    // A setting the rule does not name stays unset instead of taking a default, so it can be told
    // from an explicit Duplex=None.
    EXPECT_FALSE(rules[0].settings.duplex);
    EXPECT_EQ(rules[1].settings.tray->source, TraySelection::Source::Manual);
    EXPECT_EQ(rules[2].first, 5);
    // The largest 32-bit signed value is still a valid last page; one more is refused in the next
    // test.
    EXPECT_EQ(rules[2].last, 2147483647);
    EXPECT_EQ(rules[2].settings.duplex, DuplexKind::ShortEdge);
    EXPECT_FALSE(rules[2].settings.tray);

    const struct {
        const char* word;
        TraySelection tray;
    } trays[] = {{"1-1:InputSlot=Tray2", position(0)},
                 {"1-1:InputSlot=Tray5", position(38)},
                 {"1-1:InputSlot=Auto", TraySelection{}}};
    // at throws if the word was refused and the list is empty, where plain indexing would be
    // undefined.
    for (const auto& t : trays) EXPECT_EQ(parsePageOverrides(t.word).rules.at(0).settings.tray, t.tray) << t.word;
    // Ranges include their last page, so page 3 belongs to 2-3. The result points into the list,
    // which has to outlive it.
    EXPECT_EQ(vlfilter::overrideForPage(rules, 3), &rules[1]);
    // Page 4 lies in the gap between 2-3 and 5, and no rule applies to it.
    EXPECT_EQ(vlfilter::overrideForPage(rules, 4), nullptr);
}

TEST(PageOverrides, AnyOtherFormIsRefusedWhole) {
    // Several entries are one step away from a valid word: a leading zero, a lower-case tray name,
    // a trailing space, or ranges that share page 3.
    const char* const bad[] = {
        "",
        "1-1",
        "1-1:",
        "1:InputSlot=Tray1",
        "0-1:InputSlot=Tray1",
        "01-2:InputSlot=Tray1",
        "3-2:InputSlot=Tray1",
        "1-2147483648:InputSlot=Tray1",
        "1-99999999999:InputSlot=Tray1",
        "-1-2:InputSlot=Tray1",
        "1-1:InputSlot=tray1",
        "1-1:InputSlot=Tray6",
        "1-1:InputSlot=Tray1,InputSlot=Tray2",
        "1-1:Duplex=True",
        "1-1:PageSize=A4",
        "1-1:MediaType=",
        "1-1:MediaType=Plain Paper",
        "1-1:MediaType=(plain)",
        "1-1:InputSlot=Tray1;",
        "1-1:InputSlot=Tray1;;2-2:InputSlot=Tray2",
        "1-3:InputSlot=Tray1;3-4:InputSlot=Tray2",
        "1-1:InputSlot=Tray1 ",
        "1-1:MediaType=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
    };
    for (const char* word : bad) {
        const vlfilter::ParsedPageOverrides parsed = parsePageOverrides(word);
        EXPECT_NE(parsed.error, "") << '"' << word << '"';
        // Also holds where the first rule is valid by itself, as in 1-3 followed by 3-4: nothing
        // of it is kept.
        EXPECT_TRUE(parsed.rules.empty()) << word;
    }
    // Builds 65 one-page rules, each valid and none overlapping, so that only their number can be
    // the reason for the refusal.
    std::string many;
    for (int page = 1; page <= 65; ++page)
        many += (page > 1 ? ";" : "") + std::to_string(page) + "-" + std::to_string(page) + ":Duplex=None";
    EXPECT_NE(parsePageOverrides(many).error, "");
    EXPECT_NE(parsePageOverrides(std::string(8193, '1')).error, "");
}

// Overrides are refused for spooled and N-up jobs; without overrides the default options give an
// empty text, meaning no refusal.
TEST(PageOverrides, RefusedWithSettingsThatMovePages) {
    vlfilter::JobOptions options;
    EXPECT_EQ(vlfilter::sPageOverridesRefusal(options), "");
    options.pageOverrides = parsePageOverrides("1-1:InputSlot=Tray1").rules;
    EXPECT_EQ(vlfilter::sPageOverridesRefusal(options), "");
    // Each round changes one setting on a fresh copy, which shows that any one of the three is
    // enough.
    for (int which = 0; which < 3; ++which) {
        vlfilter::JobOptions moved = options;
        if (which == 0) moved.spool = true;
        if (which == 1) moved.nupFaces = 2;
        if (which == 2) moved.layoutNup = true;
        EXPECT_NE(vlfilter::sPageOverridesRefusal(moved), "") << which;
    }
    // A parse error is passed on word for word, even though the list of rules is empty.
    options.pageOverrides.clear();
    options.pageOverridesError = "VLPageOverrides: a page range has no '-'";
    EXPECT_EQ(vlfilter::sPageOverridesRefusal(options), options.pageOverridesError);
}

}  // namespace
