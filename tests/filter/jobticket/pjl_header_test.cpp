// SPDX-License-Identifier: Apache-2.0
#include "filter/jobticket/pjl_header.hpp"

#include <cups/ppd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "filter/jobticket/customization_loader.hpp"
#include "filter/jobticket/pjl_expansion.hpp"
#include "jobticket_test_util.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;
using namespace vlfilter::detail;

using jttest::MemoryStream;
using jttest::Options;
using Names = std::vector<std::string>;

// A syntax item made in code: its Value, template (none when nullopt) and argument names.
std::unique_ptr<SyntaxItem> makeItem(const std::string& value, std::optional<std::string> text, const Names& args) {
    // The item is built directly, without the XML loader, so a test can give it states such as a
    // missing template or 31 arguments.
    auto item = std::make_unique<SyntaxItem>();
    std::snprintf(item->szValue, sizeof(item->szValue), "%s", value.c_str());
    // Leaving pszString null is a different state from an empty template. Both write nothing, and
    // each has its own test.
    if (text) {
        item->pszString = std::make_unique<char[]>(kTemplateFieldSize);
        std::snprintf(item->pszString.get(), kTemplateFieldSize, "%s", text->c_str());
    }
    // The count is kept apart from the vector and must agree with it, since expandItem passes
    // iCount on as the number of arguments to use.
    item->iCount = static_cast<int32_t>(args.size());
    for (const auto& a : args) {
        NameSlot& slot = item->pszArguments.emplace_back();
        // The whole slot is cleared first, so the bytes after the name's terminator are zero and
        // not left over. snprintf then cuts a name that is too long and still terminates it.
        slot.fill('\0');
        std::snprintf(slot.data(), slot.size(), "%s", a.c_str());
    }
    return item;
}

// What one expansion returned and what it wrote. Tests check both, because an expansion that fails
// must also leave the output empty.
struct Written {
    int result;
    std::string text;
};

// Each call gets its own stream, so the text holds the output of this expansion alone and a test
// may call it repeatedly on the same tables.
Written expandItem(const OssFilterTables& tables, const SyntaxItem& item, const Options& options) {
    MemoryStream out;
    int r = iCreatePjlGeneral(tables, item, options.count(), options.options(), out.file(), item.iCount);
    return {r, out.text()};
}

// The value record that a lookup produces, as (kind, inserted bytes); nullopt when absent.
std::optional<std::pair<int, std::string>> lookUp(const OssFilterTables& tables, const char* name,
                                                  const Options& options) {
    // The record is read only after the lookup reports success. Its bytes are taken by iLength and
    // not up to a terminator, so the comparison covers exactly the length that the lookup reports.
    ArgumentValue value;
    if (!bWrappedCupsGetOption(tables, name, options.count(), options.options(), &value)) return std::nullopt;
    return std::make_pair(
        value.iKind, std::string(reinterpret_cast<const char*>(value.abValue), static_cast<size_t>(value.iLength)));
}

// Builds a name list in the fixed-size slots used by the tables and by complex items. The matching
// count field is separate, and the caller has to set it.
std::vector<NameSlot> slots(const Names& names) {
    std::vector<NameSlot> out(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        out[i].fill('\0');
        std::snprintf(out[i].data(), out[i].size(), "%s", names[i].c_str());
    }
    return out;
}

// Each case: template, argument names and the text written (nullopt: nothing, result -1).
struct TemplateCase {
    // Also becomes the test's name through the generator at the end of the suite, so it must be
    // unique and hold only letters, digits and underscores.
    const char* label;
    std::string text;
    Names args;
    // An expected empty string would mean success with no text. nullopt stands for the failure
    // result, so the two can't be confused.
    std::optional<std::string> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TemplateCase& c, std::ostream* os) {
    *os << c.label;
}

// Runs every template through the same two options, A=x and B=y. A name outside these two, such as
// Missing, acts as an absent argument.
class Templates : public ::testing::TestWithParam<TemplateCase> {};

// Placeholders are filled by position, not by their number: "%2=%1;" with A and B gives "x=y;". At
// most two digits belong to a placeholder, so "%123" becomes the value followed by "3". A
// placeholder left without an argument stays as "%s", while an argument left without a placeholder
// makes the whole expansion fail with nothing written.
TEST_P(Templates, ExpandAsTheConversionRulesSay) {
    const TemplateCase& c = GetParam();
    OssFilterTables tables;
    Options options{{"A", "x"}, {"B", "y"}};
    auto item = makeItem("", c.text, c.args);
    Written w = expandItem(tables, *item, options);
    if (c.expected) {
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(w.text, *c.expected);
    } else {
        EXPECT_EQ(w.result, -1);
        EXPECT_EQ(w.text, "");
    }
}

// Percent signs depend on whether the item has arguments. With none, "%%" shrinks to one percent,
// so "%%%" gives "%%": one from the pair, one from the single sign. With arguments the pair stays,
// as in "100%% x". A backslash before "%1" keeps the argument out of it, yet the digit form still
// turns into "%s". In "%%1" the pair hides the placeholder, so the argument has no place and
// nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Expansion, Templates,
    ::testing::Values(TemplateCase{"FixedTextPlaceholderAndLineEnd",
                                   R"(@PJL SET JOBNAME = "%1"\n)",
                                   {"A"},
                                   "@PJL SET JOBNAME = \"x\"\n"},
                      TemplateCase{"PlaceholdersFilledInArgumentOrder", "%2=%1;", {"A", "B"}, "x=y;"},
                      TemplateCase{"AdjacentPlaceholders", "%1%2", {"A", "B"}, "xy"},
                      TemplateCase{"TwoPlaceholdersOneArgument", "%1-%2", {"A"}, "x-%s"},
                      TemplateCase{"OnePlaceholderTwoArguments", "%1", {"A", "B"}, std::nullopt},
                      TemplateCase{"TwoDigitsConsumedNotThree", "%12|%123", {"A", "B"}, "x|y3"},
                      TemplateCase{"EscapedPlaceholderIsSkipped", R"(\%1 %1)", {"A"}, R"(\%s x)"},
                      TemplateCase{"PercentAfterPercentStartsNoPlaceholder", "%%1", {"A"}, std::nullopt},
                      TemplateCase{"DoublePercentStaysWithArguments", "100%% %1", {"A"}, "100%% x"},
                      TemplateCase{"LiteralPercentSIsAPlaceholderToo", "%s then %1", {"A"}, "x then %s"},
                      TemplateCase{"LoneBackslashesAreCopied", R"(a\b\)", {}, R"(a\b\)"},
                      TemplateCase{"NoArgumentsDoublePercentGivesPercent", R"(100%%\n)", {}, "100%\n"},
                      TemplateCase{"NoArgumentsConversionsAreText", "%s %n %d %1 %", {}, "%s %n %d %s %"},
                      TemplateCase{"NoArgumentsTriplePercent", "%%%", {}, "%%"},
                      TemplateCase{"EmptyTemplateWritesNothing", "", {}, std::nullopt},
                      TemplateCase{"AbsentArgumentWritesNothing", "%1 %2", {"A", "Missing"}, std::nullopt}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// The argument A has a value here, so the failure can come only from the null template.
TEST(Expansion, ItemWithoutTemplateWritesNothing) {
    OssFilterTables tables;
    Options options{{"A", "x"}};
    EXPECT_EQ(expandItem(tables, *makeItem("", std::nullopt, {"A"}), options).result, -1);
}

// The template has 30 placeholders and the item 31 names, the last of them absent from the job. An
// absent argument that is looked up makes the expansion fail, so result 0 with 30 values shows
// that the 31st name is never consulted.
TEST(Expansion, OnlyTheFirstThirtyArgumentsAreUsed) {
    OssFilterTables tables;
    Options options{{"A", "x"}};
    std::string text;
    for (int i = 0; i < 30; ++i) text += "%1";
    Names args(31, "A");
    args[30] = "Missing";
    Written w = expandItem(tables, *makeItem("", text, args), options);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, std::string(30, 'x'));
}

TEST(Expansion, LoginNameFallsBackToTheJobOwnerInSyntaxItemsOnly) {
    OssFilterTables tables;
    auto item = makeItem("", "U=%1", {kLoginNameOptionKey});
    // Only the job owner is set here, so "alice" can reach the text only through the fallback.
    // When the login-name option is present as well, its own value wins.
    Options ownerOnly{{"com.apple.print.JobInfo.PMJobOwner", "alice"}};
    EXPECT_EQ(expandItem(tables, *item, ownerOnly).text, "U=alice");
    Options both{{"com.apple.print.JobInfo.PMJobOwner", "alice"}, {kLoginNameOptionKey, "bob"}};
    EXPECT_EQ(expandItem(tables, *item, both).text, "U=bob");
    Options neither{{"Other", "x"}};
    EXPECT_EQ(expandItem(tables, *item, neither).result, -1);
    // Only the login-name key itself falls back, not a name that is merely a prefix of it.
    EXPECT_EQ(expandItem(tables, *makeItem("", "U=%1", {"com.vellora.printers"}), ownerOnly).result, -1);
    // An empty name is a prefix of every key, so a comparison limited to the length of the name
    // would wrongly give it the fallback too.
    EXPECT_EQ(expandItem(tables, *makeItem("", "U=%1", {""}), ownerOnly).result, -1);

    ComplexItem complex;
    complex.pszString = std::make_unique<char[]>(kTemplateFieldSize);
    // The doubled percent is for snprintf; the stored template is "U=%1", the same one the syntax
    // item above uses.
    std::snprintf(complex.pszString.get(), kTemplateFieldSize, "U=%%1");
    complex.pszArguments = slots({kLoginNameOptionKey});
    complex.iArgumentCount = 1;
    MemoryStream out;
    // Same template, argument and options as the syntax item that wrote "U=alice", but complex
    // items look up the login name without the fallback, so the argument is absent and nothing is
    // written.
    EXPECT_EQ(iCreateComplexPjlGeneral(tables, complex, ownerOnly.count(), ownerOnly.options(), out.file(), 1), -1);
    EXPECT_EQ(out.text(), "");
}

TEST(ValueLookup, JoinsNumberedPartsWhenThePlainOptionIsAbsent) {
    OssFilterTables tables;
    // Parts are numbered with two digits from #01 and joined until the first gap. Addr#03 is
    // missing, so Addr#04 is not reached and "lost" does not appear.
    Options parts{{"Addr#01", "alice@"}, {"Addr#02", "example.com"}, {"Addr#04", "lost"}};
    EXPECT_EQ(lookUp(tables, "Addr", parts), std::make_pair(0, std::string("alice@example.com")));
    Options plain{{"Addr", "plain"}, {"Addr#01", "part"}};
    EXPECT_EQ(lookUp(tables, "Addr", plain), std::make_pair(0, std::string("plain")));
    // An empty first part counts as no value at all, even though a second part follows. The name
    // "Addr#1" below is not recognised either, as its number has one digit.
    Options emptyFirst{{"Addr#01", ""}, {"Addr#02", "x"}};
    EXPECT_EQ(lookUp(tables, "Addr", emptyFirst), std::nullopt);
    Options none{{"Addr#1", "x"}};
    EXPECT_EQ(lookUp(tables, "Addr", none), std::nullopt);
}

TEST(ValueLookup, CutsOverLongValuesAtTheRecordLimit) {
    OssFilterTables tables;
    Options options;
    // Part i is filled with the letter i places after 'a', so part 1 holds b's and part 2 c's. The
    // joined result then shows which part each byte came from.
    for (int i = 1; i <= 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "Long#%02d", i);
        options.add(name, std::string(1000, static_cast<char>('a' + i)));
    }
    options.add("Plain", std::string(5000, 'p'));
    auto joined = lookUp(tables, "Long", options);
    ASSERT_TRUE(joined);
    // The first part fits whole and the second is cut after 27 bytes, which makes 1027 in total.
    // The other four parts are dropped without an error.
    EXPECT_EQ(joined->second, std::string(1000, 'b') + std::string(27, 'c'));
    EXPECT_EQ(lookUp(tables, "Plain", options)->second, std::string(kArgumentValueSize - 1, 'p'));
}

TEST(ValueLookup, NormalizesTheJobNameToNfc) {
    OssFilterTables tables;
    // The bytes CC 81 are a combining acute accent. With the "e" before them they compose to C3
    // A9, one byte shorter. The second option has the same sequence under another name and must
    // come back unchanged.
    Options options{{"com.apple.print.JobInfo.PMJobName", "Cafe\xCC\x81 menu"}, {"Other", "e\xCC\x81"}};
    EXPECT_EQ(lookUp(tables, "com.apple.print.JobInfo.PMJobName", options)->second, "Caf\xC3\xA9 menu");
    EXPECT_EQ(lookUp(tables, "Other", options)->second, "e\xCC\x81");
    // A normalized form longer than 1023 bytes is not used.
    std::string decomposed;
    // 600 sequences take 1800 bytes as given and 1200 composed. That is still over 1023, so the
    // given form is used, cut only at the record limit.
    for (int i = 0; i < 600; ++i) decomposed += "e\xCC\x81";
    Options longName{{"com.apple.print.JobInfo.PMJobName", decomposed}};
    EXPECT_EQ(lookUp(tables, "com.apple.print.JobInfo.PMJobName", longName)->second,
              decomposed.substr(0, kArgumentValueSize - 1));
    // The normalized form is used up to 1023 bytes, the most that fits 1024 with its zero.
    for (const size_t prefix : {size_t{1021}, size_t{1022}}) {
        const std::string name = std::string(prefix, 'a') + "e\xCC\x81";
        Options atLimit{{"com.apple.print.JobInfo.PMJobName", name}};
        // A prefix of 1021 composes to 1023 bytes and is used. A prefix of 1022 would compose to
        // 1024, so the 1025 bytes of the given name are kept as they are.
        const std::string expected = prefix + 2 <= 1023 ? std::string(prefix, 'a') + "\xC3\xA9" : name;
        EXPECT_EQ(lookUp(tables, "com.apple.print.JobInfo.PMJobName", atLimit)->second, expected) << prefix;
    }
}

TEST(ValueLookup, JoinsThePageNumberList) {
    OssFilterTables tables;
    // PageNumber is listed as an encoded type, yet the cases below expect kind 0: a joined page
    // list is inserted as plain text and not decoded as hex.
    tables.pszEncodeTypes = slots({"PageNumber"});
    tables.iEncodeTypeCount = 1;
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        std::optional<std::string> expected;
    };
    // The count comes from PageNumberCount and the entries from PageNumber_1 onward, joined with
    // commas. A missing entry within the count, a count of zero or less, or no count gives no
    // value. An entry that is present but empty still counts, and gives an empty value.
    const std::vector<Case> cases = {
        {{{"PageNumberCount", "3"}, {"PageNumber_1", "1"}, {"PageNumber_2", "4-6"}, {"PageNumber_3", "9"}}, "1,4-6,9"},
        {{{"PageNumberCount", "3"}, {"PageNumber_1", "1"}, {"PageNumber_3", "9"}}, std::nullopt},
        {{{"PageNumberCount", "65537"}, {"PageNumber_1", "1"}}, "1"},  // 16-bit: 65537 is 1
        {{{"PageNumberCount", "0"}, {"PageNumber_1", "1"}}, std::nullopt},
        {{{"PageNumberCount", "-2"}, {"PageNumber_1", "1"}}, std::nullopt},
        {{{"PageNumber_1", "1"}}, std::nullopt},
        {{{"PageNumberCount", "1"}, {"PageNumber_1", ""}}, ""},
    };
    for (const Case& c : cases) {
        Options options;
        for (const auto& [n, v] : c.options) options.add(n, v);
        auto got = lookUp(tables, "PageNumber", options);
        if (c.expected) {
            // Must be a fatal check, because the next line dereferences the result.
            ASSERT_TRUE(got) << *c.expected;
            EXPECT_EQ(*got, std::make_pair(0, *c.expected));
        } else {
            EXPECT_EQ(got, std::nullopt);
        }
    }
    Options other{{"PageNumberCount", "1"}, {"Other_1", "1"}};
    EXPECT_EQ(lookUp(tables, "Other", other), std::nullopt) << "only PageNumber has a list";
}

// Each case: the option value, the lists the name is in, and the record produced.
struct KindCase {
    // Doubles as the test name, so it needs to be unique and free of spaces and punctuation.
    const char* label;
    std::string value;
    // Whether Ticket is put in the encode, DES and AES name lists of the tables. The last two
    // matter only when the first is set.
    bool encode, des, aes;
    // 0 is the text as given, 1 the decoded text, 2 the decoded raw bytes and 3 the decoded bytes
    // written as hex digits again.
    int kind;
    std::string bytes;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.label;
}

class EncodeKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(EncodeKinds, ChooseHowTheValueIsInserted) {
    const KindCase& c = GetParam();
    OssFilterTables tables;
    // Ticket is placed second, after another name, so a lookup that checked only the first slot
    // would fail. A list that is off is empty and gets a count of zero.
    auto list = [](bool on) { return on ? slots({"Other", "Ticket"}) : std::vector<NameSlot>{}; };
    tables.pszEncodeTypes = list(c.encode);
    tables.iEncodeTypeCount = static_cast<int32_t>(tables.pszEncodeTypes.size());
    tables.pszDesTypes = list(c.des);
    tables.iDesTypeCount = static_cast<int32_t>(tables.pszDesTypes.size());
    tables.pszAesTypes = list(c.aes);
    tables.iAesTypeCount = static_cast<int32_t>(tables.pszAesTypes.size());
    Options options{{"Ticket", c.value}};
    EXPECT_EQ(lookUp(tables, "Ticket", options), std::make_pair(c.kind, c.bytes));
}

// A zero byte shows the difference between the decoding kinds: "4A004B" ends at "J" for kind 1 but
// becomes "J K" for kind 2, where the zero turns into a space. A name in both the DES and the AES
// list takes kind 2. A value of odd length has no decoded content: "4A4" gives an empty text, one
// space or "000", depending on the kind.
INSTANTIATE_TEST_SUITE_P(ValueLookup, EncodeKinds,
                         ::testing::Values(KindCase{"NotListed", "4A4B", false, false, false, 0, "4A4B"},
                                           KindCase{"DesWithoutEncodeIsPlain", "4A4B", false, true, true, 0, "4A4B"},
                                           KindCase{"Decoded", "4A4B", true, false, false, 1, "JK"},
                                           KindCase{"DecodedUpToZeroByte", "4A004B", true, false, false, 1, "J"},
                                           KindCase{"RawBytes", "4A4B", true, true, false, 2, "JK"},
                                           KindCase{"RawZeroBytesBecomeSpaces", "4A004B", true, true, false, 2, "J K"},
                                           KindCase{"DesWinsOverAes", "4A4B", true, true, true, 2, "JK"},
                                           KindCase{"HexAgain", "4A4B", true, false, true, 3, "4A4B"},
                                           KindCase{"HexAgainOfLowerCaseDigits", "4a4b", true, false, true, 3, "6A6B"},
                                           KindCase{"OddLengthDecodesToNothing", "4A4", true, false, false, 1, ""},
                                           KindCase{"OddLengthRawIsOneSpace", "4A4", true, true, false, 2, " "},
                                           KindCase{"OddLengthHexIsZeros", "4A4", true, false, true, 3, "000"},
                                           KindCase{"EmptyValue", "", true, false, false, 1, ""}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// No value, as given or decoded, can close its quoted string, end its line or start a PJL command
// (or leave the PJL job): double quotes become apostrophes, control characters spaces.
TEST(Expansion, ValuesStayInsideTheirLine) {
    OssFilterTables tables;
    // The three names are set up to take kinds 1, 2 and 3, while Plain is in no list and takes
    // kind 0. The replacement of characters is thus checked on every way a value can be inserted.
    tables.pszEncodeTypes = slots({"Hex", "Raw", "HexAgain"});
    tables.iEncodeTypeCount = 3;
    tables.pszDesTypes = slots({"Raw"});
    tables.iDesTypeCount = 1;
    tables.pszAesTypes = slots({"HexAgain"});
    tables.iAesTypeCount = 1;
    struct Case {
        const char* name;
        std::string value;
        std::string written;
    };
    // The replacement has to work on the decoded bytes. "22410A1B40" looks harmless as hex but
    // decodes to a quote, "A", a line feed, an escape and "@", and is written as "'A  @". HexAgain
    // needs no change, since its output is hex digits only.
    const Case cases[] = {
        {"Plain", "a\"b", "a'b"},
        {"Plain", "x\"\n@PJL SET HOLD=STORE\n\x1b%-12345X\r\x7f", "x' @PJL SET HOLD=STORE  %-12345X  "},
        {"Hex", "22410A1B40", "'A  @"},
        {"Raw", "4A00221B0D4B", "J '  K"},
        {"HexAgain", "220A", "220A"},
    };
    for (const Case& c : cases) {
        Options options{{c.name, c.value}};
        // The closing quote and the line end come from the template, so they must appear exactly
        // once, after the value.
        Written w = expandItem(tables, *makeItem("", R"(@PJL SET KEY = "%1"\n)", {c.name}), options);
        EXPECT_EQ(w.text, "@PJL SET KEY = \"" + c.written + "\"\n") << c.name << " " << c.value;
    }
}

TEST(Expansion, CutsTheLineAtItsLimit) {
    OssFilterTables tables;
    Options options{{"A", std::string(100, 'v')}};
    // 2040 bytes of fixed text leave room for 7 bytes of the value, 2047 in all. The rest of the
    // value and the line end after it are lost, and the result is still 0.
    Written w = expandItem(tables, *makeItem("", std::string(2040, 'T') + "%1\\n", {"A"}), options);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.text, std::string(2040, 'T') + std::string(7, 'v'));
}

// Entries for iCreatePjlDetail and the header, loaded from XML.
std::string key(const std::string& k) {
    return "<key>" + k + "</key>";
}
// The text goes into the XML without escaping, so callers must not pass "&" or "<".
std::string str(const std::string& s) {
    return "<string>" + s + "</string>";
}
// One Syntax item. The Argument array is written even when there are no arguments, so such an item
// has an empty list and not a missing key.
std::string item(const std::string& value, const std::string& text, const Names& args = {}) {
    std::string out = "<dict>" + key("Value") + str(value) + key("Argument") + "<array>";
    for (const auto& a : args) out += str(a);
    return out + "</array>" + key("String") + str(text) + "</dict>";
}
// One entry of type PJL. The serial decides its place in the header, and the items are joined
// strings from item() or hand-written dictionaries.
std::string pjl(const std::string& name, int serial, const std::string& items) {
    return key(name) + "<dict>" + key("PDL_Type") + str("PJL") + key("Serial") + "<integer>" + std::to_string(serial) +
           "</integer>" + key("Syntax") + "<array>" + items + "</array></dict>";
}
// Loads PJL entries listed, in this order, in one "Reserve" category.
void loadEntries(OssFilterTables& tables, const Names& order, const std::string& entries) {
    // The names array sets the load order, while the definitions sit in a dictionary. Tests that
    // pick an entry by index rely on this array.
    std::string names;
    for (const auto& n : order) names += str(n);
    // A fatal failure here ends only this helper; the calling test goes on with whatever the
    // tables then hold.
    ASSERT_EQ(jttest::loadXml(tables, key("Reserve") + "<dict>" + key("PDEName") + "<array>" + str("C") + "</array>" +
                                          key("JobTicketName") + "<dict>" + key("C") + "<array>" + names +
                                          "</array></dict></dict>" + key("PDL_Compornents") + "<dict>" + key("C") +
                                          "<dict>" + entries + "</dict></dict>"),
              0);
}

// Expands the entry that was loaded first. The value that selects the item is passed on its own,
// so a test need not set an option for it; the options serve only arguments and complex items.
Written detail(const OssFilterTables& tables, const char* value, const Options& options) {
    const JobTicketEntry& e = tables.pstPjlEntries.at(0);
    MemoryStream out;
    int r =
        iCreatePjlDetail(tables, e.iSyntaxCount, value, e.pstSyntax, options.count(), options.options(), out.file());
    return {r, out.text()};
}

TEST(EntryExpansion, SwitchValuesMatchLowerCaseItemsOfTheSameLength) {
    struct Case {
        std::string items;
        const char* value;
        std::string expected;
    };
    // Each case has at least two items, because an entry with a single item is expanded without
    // comparing the value.
    const std::string lower = item("false", "F") + item("true", "T");
    const std::string upper = item("False", "F") + item("True", "T");
    // "True" and "False" are matched as "true" and "false", so they find the lower-case items and
    // miss items spelled "True" or "False". Other values are compared as they stand: "TRUE" finds
    // only an item "TRUE". A longer or shorter value, such as "Trueish" or "tru", matches nothing.
    const std::vector<Case> cases = {
        {lower, "True", "T"}, {lower, "true", "T"},   {lower, "False", "F"},
        {lower, "TRUE", ""},  {lower, "Trueish", ""}, {lower, "tru", ""},
        {upper, "True", ""},  {upper, "False", ""},   {item("TRUE", "U") + item("x", "X"), "TRUE", "U"},
    };
    for (const Case& c : cases) {
        OssFilterTables tables;
        loadEntries(tables, {"E"}, pjl("E", 0, c.items));
        Written w = detail(tables, c.value, Options{});
        EXPECT_EQ(w.text, c.expected) << c.value;
        EXPECT_EQ(w.result, c.expected.empty() ? -1 : 0) << c.value;
    }
}

TEST(EntryExpansion, OneItemIsExpandedWhateverTheValueAndNoItemsWriteNothing) {
    OssFilterTables tables;
    loadEntries(tables, {"One", "None"},
                pjl("One", 0, item("only", "V=%1", {"One"})) + key("None") + "<dict>" + key("PDL_Type") + str("PJL") +
                    "</dict>");
    Options options{{"One", "anything"}};
    // The item's Value is "only" and the job's value "anything", so the text shows that no
    // comparison is made when there is one item.
    EXPECT_EQ(detail(tables, "anything", options).text, "V=anything");
    const JobTicketEntry& none = tables.pstPjlEntries.at(1);
    MemoryStream out;
    // The entry has no Syntax key, so there is nothing to expand. A null option array goes with
    // its count of zero.
    EXPECT_EQ(iCreatePjlDetail(tables, none.iSyntaxCount, "x", none.pstSyntax, 0, nullptr, out.file()), -1);
}

TEST(EntryExpansion, EveryMatchingItemIsWrittenAndAnyWrittenTextCounts) {
    OssFilterTables tables;
    loadEntries(tables, {"E"},
                pjl("E", 0, item("a", "1;") + item("b", "2;") + item("a", "3;") + item("a", "%1", {"Missing"})));
    Written w = detail(tables, "a", Options{});
    EXPECT_EQ(w.text, "1;3;");
    // Success means that at least one matching item wrote text. The last "a" item fails for its
    // absent argument but does not undo "1;3;" or the result.
    EXPECT_EQ(w.result, 0) << "the last matching item wrote nothing, the earlier ones did";
}

TEST(EntryExpansion, ComplexItemsChooseByASecondOption) {
    // Builds one alternative of a Complex array. Item names the option to consult and Value is
    // what that option must hold. Each alternative takes PIN as its argument.
    auto complex = [](const std::string& itemName, const std::string& value, const std::string& text) {
        return "<dict>" + key("Item") + str(itemName) + key("Value") + str(value) + key("Argument") +
               "<array><string>PIN</string></array>" + key("String") + str(text) + "</dict>";
    };
    const std::string hold = "<dict>" + key("Value") + str("Hold") + key("Complex") + "<array>" +
                             complex("Unset", "x", "never") + complex("HoldType", "true", "private %1") +
                             complex("HoldType", "true", "second match") + complex("HoldType", "public", "public %1") +
                             "</array></dict>";
    OssFilterTables tables;
    // The second item makes the value "Hold" count, as a single item would be expanded for any
    // value.
    loadEntries(tables, {"E"}, pjl("E", 0, hold + item("Normal", "normal")));
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        int result;
        std::string expected;
    };
    // The selection has two steps: the value "Hold" picks the item, then HoldType picks the
    // alternative inside it. "True" finds "true" here as well. With no matching alternative,
    // nothing is written.
    const std::vector<Case> cases = {
        {{{"HoldType", "True"}, {"PIN", "1234"}}, 0, "private 1234"},
        {{{"HoldType", "public"}, {"PIN", "1"}}, 0, "public 1"},
        {{{"HoldType", "True"}}, -1, ""},  // the matching complex item lacks its argument
        {{{"HoldType", "other"}, {"PIN", "1"}}, -1, ""},
    };
    for (const Case& c : cases) {
        Options options;
        for (const auto& [n, v] : c.options) options.add(n, v);
        Written w = detail(tables, "Hold", options);
        EXPECT_EQ(w.result, c.result) << c.expected;
        EXPECT_EQ(w.text, c.expected);
    }
}

TEST(Header, WritesSerialsZeroToNineNinetyNineInLoadOrderWithinOne) {
    OssFilterTables tables;
    // Load order and serial order differ on purpose. A5 and C5 share serial 5 and keep their load
    // order, after B4 with serial 4. Serials 1000 and -1 fall just outside the range on either
    // side, so D and E are left out.
    loadEntries(tables, {"A5", "B4", "C5", "D1000", "Eminus1", "F0", "G999", "Hparts"},
                pjl("A5", 5, item("", "A\\n")) + pjl("B4", 4, item("", "B\\n")) + pjl("C5", 5, item("", "C\\n")) +
                    pjl("D1000", 1000, item("", "D\\n")) + pjl("Eminus1", -1, item("", "E\\n")) +
                    pjl("F0", 0, item("", "F\\n")) + pjl("G999", 999, item("", "G\\n")) +
                    pjl("Hparts", 1, item("", "H\\n")));
    // Hparts has a serial in range but is given only as a numbered part. The header wants the
    // plain option, so no "H" line appears, although an argument lookup would accept the part.
    Options options{{"A5", "1"},      {"B4", "1"}, {"C5", "1"},   {"D1000", "1"},
                    {"Eminus1", "1"}, {"F0", "1"}, {"G999", "1"}, {"Hparts#01", "1"}};
    MemoryStream out;
    WritePJLHeader_TypeGeneral(nullptr, options.count(), options.options(), out.file(), tables);
    EXPECT_EQ(out.text(), "F\nB\nA\nC\nG\n");
}

// Runs the tables of the real model 540 file through the loader that finds its file by folder key,
// instead of loading XML made in the test.
class ModelFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The file must be in place under the temporary root before the tables are created, since
        // the loader gets only the key "540".
        root_.writeCustomization("540", vltest::readFile(vltest::sourceDir() + "/model/540/FilterCustomize.plist"));
        ASSERT_EQ(ossFilterCreatePsPjlTables(tables_, "540"), 0);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so it can also meet tables whose
    // load did not succeed.
    void TearDown() override { ossFilterFreePsPjlTables(tables_); }

    std::string header(const Options& options) {
        MemoryStream out;
        WritePJLHeader_TypeGeneral(nullptr, options.count(), options.options(), out.file(), tables_);
        return out.text();
    }

    // Sets the root variable when the fixture is constructed, before SetUp runs, and keeps its
    // directory until the test is over.
    jttest::SystemRoot root_;
    OssFilterTables tables_;
};

TEST_F(ModelFile, WritesTheJobTicketHeader) {
    // Several values change on the way. No login-name option is set, so USERNAME takes the job
    // owner. The PIN "31323334" is hex for "1234", and the two address parts are joined into one.
    // With VLCollate True the copy count goes to QTY.
    Options options{{"JobNameType", "LoginName"},
                    {"com.apple.print.JobInfo.PMJobOwner", "alice"},
                    {"com.apple.print.JobInfo.PMJobName", "Quarterly Report"},
                    {"VLCollate", "True"},
                    {"com.apple.print.PrintSettings.PMCopies..n.", "3"},
                    {"Offset", "False"},
                    {"OutputMethod", "SecurePrint"},
                    {"VLSecurePIN", "31323334"},
                    {"SendEMail", "True"},
                    {"VLEMailAddress#01", "alice@"},
                    {"VLEMailAddress#02", "example.com"}};
    EXPECT_EQ(header(options),
              "@PJL SET USERNAME = \"alice\"\n"
              "@PJL SET JOBNAME = \"Quarterly Report\"\n"
              "@PJL SET QTY = 3\n"
              "@PJL SET OFFSET = OFF\n"
              "@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = \"1234\"\n"
              "@PJL SET NOTIFYEMAIL = \"alice@example.com\"\n");

    // With VLCollate False the count goes to COPIES instead of QTY. JobNameType None and SendEMail
    // False write no line, so "bob" does not appear although the login name is set.
    Options other{{"JobNameType", "None"},   {"com.vellora.printers.loginName", "bob"},
                  {"VLCollate", "False"},    {"com.apple.print.PrintSettings.PMCopies..n.", "2"},
                  {"OutputMethod", "Proof"}, {"SendEMail", "False"}};
    EXPECT_EQ(header(other), "@PJL SET COPIES = 2\n@PJL SET HOLD = PROOF\n");
}

TEST_F(ModelFile, ReplacesTheDuplexFeature) {
    // Checked first and fatally, because the next line indexes the second entry without a bounds
    // check.
    ASSERT_EQ(tables_.pstPsEntries.size(), 2u);
    const JobTicketEntry& duplex = tables_.pstPsEntries[1];
    ASSERT_STREQ(duplex.szName, "Duplex");
    // "Simplex" has no item in the table, so it must write nothing and return -1.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"None", "<</Duplex false>>setpagedevice\n"},
        {"DuplexNoTumble", "<</Duplex true /Tumble false>>setpagedevice\n"},
        {"DuplexTumble", "<</Duplex true /Tumble true>>setpagedevice\n"},
        {"Simplex", ""},
    };
    for (const auto& [value, expected] : cases) {
        Options options{{"Duplex", value}};
        MemoryStream out;
        // PostScript entries go through the same function as PJL entries; only the text of their
        // templates differs.
        int r = iCreatePjlDetail(tables_, duplex.iSyntaxCount, value, duplex.pstSyntax, options.count(),
                                 options.options(), out.file());
        EXPECT_EQ(out.text(), expected) << value;
        EXPECT_EQ(r, *expected != '\0' ? 0 : -1);
    }
}

// The tray the job's setup selects is the model PPD's code for the job's InputSlot, so the dialog's
// VLInputSlot, which the filter puts into InputSlot, selects the same input as the PPD would.
TEST_F(ModelFile, ReplacesTheInputSlotFeatureWithThePpdsCode) {
    const JobTicketEntry& slot = tables_.pstPsEntries.at(0);
    ASSERT_STREQ(slot.szName, "InputSlot");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The option and its choices below point into this PPD, so it is closed only after the loop
    // has made its last comparison.
    ppd_file_t* ppd = ppdOpenFile((vltest::sourceDir() + "/model/540/VELLORA-540.ppd").c_str());
    ASSERT_NE(ppd, nullptr);
    ppd_option_t* option = ppdFindOption(ppd, "InputSlot");
    ASSERT_NE(option, nullptr);
    // Equal counts, together with the loop that finds text for each PPD choice, tie the two lists
    // to each other in both directions.
    EXPECT_EQ(option->num_choices, slot.iSyntaxCount);
    for (int i = 0; i < option->num_choices; ++i) {
        const ppd_choice_t& choice = option->choices[i];
        Options options{{"InputSlot", choice.choice}};
        MemoryStream out;
        EXPECT_EQ(iCreatePjlDetail(tables_, slot.iSyntaxCount, choice.choice, slot.pstSyntax, options.count(),
                                   options.options(), out.file()),
                  0);
        // The template ends its line, whereas the choice's code has no final line end, so one is
        // added before comparing.
        EXPECT_EQ(out.text(), std::string(choice.code) + "\n") << choice.choice;
    }
    ppdClose(ppd);
#pragma GCC diagnostic pop
}

}  // namespace
