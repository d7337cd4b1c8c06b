// SPDX-License-Identifier: Apache-2.0
#include "filter/jobticket/customization_tables.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter/jobticket/customization_loader.hpp"
#include "jobticket_test_util.hpp"
#include "test_support.hpp"

namespace {

using namespace vlfilter;
using namespace vlfilter::detail;

using jttest::loadXml;
using jttest::namesOf;
using Names = std::vector<std::string>;

// This helper and str paste their text into the XML as it is, without escaping, so a name or value
// holding & or < would break the document that a test builds.
std::string key(const std::string& k) {
    return "<key>" + k + "</key>";
}
std::string str(const std::string& s) {
    return "<string>" + s + "</string>";
}
// Joins the items in the given order, keeping duplicates and empty strings, since both mean
// something to the loader. An empty list gives an array with no items, not a missing value.
std::string strings(const Names& list) {
    std::string out = "<array>";
    for (const auto& s : list) out += str(s);
    return out + "</array>";
}
// An entry dictionary under its name with the given type and further keys.
std::string entry(const std::string& name, const std::string& type, const std::string& more = "") {
    // The type is written exactly as given, so a test can pass "pjl" or "PJL " to probe the
    // comparison. The text in more lands inside the same dictionary and so has to be whole key and
    // value pairs.
    return key(name) + "<dict>" + key("PDL_Type") + str(type) + more + "</dict>";
}
// Takes the number as text so that a test can write one that does not fit 32 bits.
std::string serial(const std::string& number) {
    return key("Serial") + "<integer>" + number + "</integer>";
}
// The body has to alternate keys and values. Calls nest to build deeper dictionaries, and several
// results can be joined with + to become siblings.
std::string dictUnder(const std::string& name, const std::string& body) {
    return key(name) + "<dict>" + body + "</dict>";
}
// The key has to keep exactly this spelling: the loader looks it up as written and refuses a list
// that lacks it.
std::string components(const std::string& categories) {
    return dictUnder("PDL_Compornents", categories);
}

// Categories with entries in built-in and non-built-in places.
const std::string kComponents = components(                                   //
    dictUnder("Stamp", entry("PageNumberSet", "PJL")) +                       //
    dictUnder("Output", entry("Offset", "PJL") + entry("VLCollate", "PJL") +  //
                            entry("NotBuiltIn", "PJL") + entry("OutputMethod", "PS")) +
    dictUnder("GENERAL", entry("JobNameType", "PJL") + entry(kLoginNameOptionKey, "PJL")) +
    dictUnder("Extra", entry("Offset", "PJL")));

// Pins the built-in table by content and by order. The loader walks it from top to bottom when a
// list brings no usable "Reserve", so moving a row or a name changes the order of the loaded
// entries.
TEST(BuiltInCategories, HoldTheEightCategoriesInOrder) {
    Names perPage;
    // Builds PP-Enable_01 to PP-Enable_30. The number is padded to two digits, so each name has 12
    // characters and fits the buffer with its ending zero.
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "PP-Enable_%02d", i);
        perPage.emplace_back(name);
    }
    // Categories with an empty list still hold a place in the table, though they have no entry
    // name to look up.
    const std::vector<std::pair<std::string, Names>> expected = {
        {"GENERAL", {kLoginNameOptionKey, "JobNameType", "com.apple.print.JobInfo.PMJobName"}},
        {"Output",
         {"VLCollate", "Offset", "OutputMethod", "SendEMail", "VLAuthentication", "VLSection", "CertServerType",
          "CertServerNum"}},
        {"Finishing", {"ImageShift", "Chapter", "DivideOutput", "EdgeMatching"}},
        {"Tray", {}},
        {"Cover", {}},
        {"PerPage", perPage},
        {"Image", {}},
        {"Stamp", {"CopyProtectSet",         "DateTimeSet",          "DtstpColorOption",    "DtstpDateOption",
                   "DtstpPageOption",        "DtstpPositionOption",  "DtstpTimeOption",     "JimonCharacter",
                   "JimonBackPatternOption", "JimonJobIDSet",        "JimonDateTimeSet",    "JimonModeHideOption",
                   "JimonNumberingSet",      "JimonPattern",         "JimonTextSet",        "PageColorOption",
                   "PageNumberSet",          "PagePositionOption",   "HeaderFooterSet",     "HFRecallOption",
                   "HFPrintInHeaderSet",     "HFPrintInFooterSet",   "HFNumberingOption",   "HFPageOption",
                   "HFColorOption",          "HeaderFooterStartNum", "HFNumberingOption_01"}},
    };
    // Stops the test on a different size, because the loop below indexes the table by the number
    // of expected rows.
    ASSERT_EQ(stDictEntries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stDictEntries[i].cfName, expected[i].first);
        // Copies the names into strings so that the comparison is by text and a failure prints
        // both lists.
        const Names names(stDictEntries[i].pszEntries.begin(), stDictEntries[i].pszEntries.end());
        EXPECT_EQ(names, expected[i].second) << expected[i].first;
    }
    // The expected rows above use the constant itself and would follow a change of its value. Only
    // this literal notices if the option key is altered.
    EXPECT_EQ(std::string(kLoginNameOptionKey), "com.vellora.printers.loginName");
}

// The components list Stamp first and Offset before VLCollate, yet the result follows the built-in
// table: GENERAL, Output, Stamp, with VLCollate ahead of Offset. NotBuiltIn and the Extra category
// are absent from that table and are passed over, and OutputMethod goes to the PS table because of
// its type.
TEST(Loader, WithoutReserveUsesBuiltInListInCategoryAndSlotOrder) {
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, kComponents), 0);
    EXPECT_EQ(namesOf(tables.pstPjlEntries),
              (Names{kLoginNameOptionKey, "JobNameType", "VLCollate", "Offset", "PageNumberSet"}));
    EXPECT_EQ(tables.iPjlEntryCount, 5);
    EXPECT_EQ(namesOf(tables.pstPsEntries), (Names{"OutputMethod"}));
    EXPECT_EQ(tables.iPsEntryCount, 1);
}

// Each case: the "Reserve" dictionary (or its replacement) and the PJL entries loaded.
struct ReserveCase {
    // Becomes the last part of the test name, so it has to be unique among the cases and hold only
    // letters, digits and underscores.
    const char* label;
    // Whole key and value pairs, placed in front of the components in the same dictionary.
    std::string reserve;
    // Names in loaded order. A name appears twice if two categories both contribute it.
    Names expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReserveCase& c, std::ostream* os) {
    *os << c.label;
}

class ReserveVariants : public ::testing::TestWithParam<ReserveCase> {};

// Every case expects the load to succeed, even where nothing is selected: an empty selection is a
// valid result and not an error.
TEST_P(ReserveVariants, ChooseTheCategoriesWalked) {
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, GetParam().reserve + kComponents), 0);
    EXPECT_EQ(namesOf(tables.pstPjlEntries), GetParam().expected);
    EXPECT_EQ(tables.iPjlEntryCount, static_cast<int32_t>(GetParam().expected.size()));
}

// Output names Offset before VLCollate, the reverse of the built-in table, so the loaded order
// tells which of the two lists was used. Extra repeats Offset to show that duplicates are kept,
// and Empty has a list without names.
const std::string kTicketNames = dictUnder("JobTicketName", key("GENERAL") + strings({"JobNameType"}) + key("Output") +
                                                                strings({"Offset", "VLCollate"}) + key("Extra") +
                                                                strings({"Offset"}) + key("Empty") + "<array/>");

// Two kinds of stop differ here. A category whose name list is absent or empty ends the whole
// walk: with GENERAL, Empty, Output only JobNameType loads. An empty name inside a list ends just
// that category: VLCollate, "", Offset gives VLCollate, then GENERAL still follows. A category
// missing from the components is skipped. An empty PDEName array selects nothing, whereas a
// PDEName that is absent or not an array, or a "Reserve" that is not a dictionary, falls back to
// the built-in table.
INSTANTIATE_TEST_SUITE_P(
    Loader, ReserveVariants,
    ::testing::Values(
        ReserveCase{"OrderOfPDEName",
                    dictUnder("Reserve", key("PDEName") + strings({"Output", "GENERAL", "Extra"}) + kTicketNames),
                    {"Offset", "VLCollate", "JobNameType", "Offset"}},
        ReserveCase{"EmptyPDEName", dictUnder("Reserve", key("PDEName") + "<array/>" + kTicketNames), {}},
        ReserveCase{"FirstCategoryWithoutNames",
                    dictUnder("Reserve", key("PDEName") + strings({"GENERAL", "Output"}) +
                                             dictUnder("JobTicketName", key("Output") + strings({"Offset"}))),
                    {}},
        ReserveCase{"EmptyNameListEndsTheList",
                    dictUnder("Reserve", key("PDEName") + strings({"GENERAL", "Empty", "Output"}) + kTicketNames),
                    {"JobNameType"}},
        ReserveCase{"CategoryMissingFromComponentsContributesNothing",
                    dictUnder("Reserve", key("PDEName") + strings({"Nowhere", "GENERAL"}) +
                                             dictUnder("JobTicketName", key("Nowhere") + strings({"Offset"}) +
                                                                            key("GENERAL") + strings({"JobNameType"}))),
                    {"JobNameType"}},
        ReserveCase{
            "EmptySlotEndsTheCategory",
            dictUnder("Reserve", key("PDEName") + strings({"Output", "GENERAL"}) +
                                     dictUnder("JobTicketName", key("Output") + strings({"VLCollate", "", "Offset"}) +
                                                                    key("GENERAL") + strings({"JobNameType"}))),
            {"VLCollate", "JobNameType"}},
        ReserveCase{"ReserveWithoutPDENameUsesBuiltIn",
                    dictUnder("Reserve", kTicketNames),
                    {kLoginNameOptionKey, "JobNameType", "VLCollate", "Offset", "PageNumberSet"}},
        ReserveCase{"PDENameOfWrongTypeUsesBuiltIn",
                    dictUnder("Reserve", key("PDEName") + str("GENERAL") + kTicketNames),
                    {kLoginNameOptionKey, "JobNameType", "VLCollate", "Offset", "PageNumberSet"}},
        ReserveCase{"ReserveOfWrongTypeUsesBuiltIn",
                    key("Reserve") + strings({"GENERAL"}),
                    {kLoginNameOptionKey, "JobNameType", "VLCollate", "Offset", "PageNumberSet"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// The type has to match to the letter: other case, a trailing space or no type at all puts the
// entry in neither table, without failing the load. Only VLSection has the exact text.
TEST(Loader, PdlTypeIsCaseSensitive) {
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, components(dictUnder(
                                  "Output", entry("VLCollate", "pjl") + entry("Offset", "Pjl") +
                                                entry("OutputMethod", "ps") + entry("SendEMail", "PJL ") +
                                                entry("VLSection", "PJL") + key("VLAuthentication") + "<dict/>"))),
              0);
    EXPECT_EQ(namesOf(tables.pstPjlEntries), (Names{"VLSection"}));
    EXPECT_TRUE(tables.pstPsEntries.empty());
    EXPECT_EQ(tables.iPsEntryCount, 0);
}

// A real number loses its fraction, so 5.9 gives 5, and a string such as "3" counts as no number
// and gives 0. A number too wide for 32 bits keeps its low half: 4294967298 is 2^32 + 2 and is
// stored as 2.
TEST(Loader, ReadsSerialAsInt32WithZeroWhenAbsentOrNotANumber) {
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, components(dictUnder(
                                  "Output", entry("VLCollate", "PJL") + entry("Offset", "PJL", serial("-7")) +
                                                entry("OutputMethod", "PJL", key("Serial") + "<real>5.9</real>") +
                                                entry("SendEMail", "PJL", key("Serial") + str("3")) +
                                                entry("VLAuthentication", "PJL", serial("4294967298"))))),
              0);
    std::vector<int32_t> serials;
    for (const auto& e : tables.pstPjlEntries) serials.push_back(e.iSerial);
    EXPECT_EQ(serials, (std::vector<int32_t>{0, -7, 5, 0, 2}));
}

// Covers how a "Syntax" array becomes a doubly linked chain, including elements of the wrong type,
// which still take up a place.
TEST(Loader, BuildsLinkedSyntaxItemsWithTemplatesAndComplexItems) {
    // The four elements are an item with arguments and a template, an item with complex parts but
    // no arguments, an item with an empty argument list, and a plain string instead of a
    // dictionary.
    const std::string syntax =
        key("Syntax") + "<array>" +                                                                        //
        "<dict>" + key("Value") + str("true") + key("Argument") + strings({"A", "B"}) + key("String") +    //
        str("T %1 %2") + "</dict>" +                                                                       //
        "<dict>" + key("Value") + str("false") + key("String") + str("never kept") + key("Complex") +      //
        "<array><dict>" + key("Item") + str("Second") + key("Value") + str("x") + key("Argument") +        //
        strings({"C"}) + key("String") + str("C %1") + "</dict><dict>" + key("Item") + str("Second") +     //
        key("Value") + str("y") + key("String") + str("no argument, not kept") + "</dict>" + str("odd") +  //
        "</array></dict>" +                                                                                //
        "<dict>" + key("Value") + str("empty") + key("Argument") + "<array/>" + "</dict>" +                //
        str("not a dictionary") + "</array>";
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, components(dictUnder("Output", entry("VLCollate", "PJL", syntax)))), 0);
    ASSERT_EQ(tables.pstPjlEntries.size(), 1u);
    const JobTicketEntry& e = tables.pstPjlEntries[0];
    // The count includes the element that is not a dictionary, so it equals the length of the
    // chain walked below.
    ASSERT_EQ(e.iSyntaxCount, 4);

    const SyntaxItem* first = e.pstSyntax;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pstPrev, nullptr);
    EXPECT_STREQ(first->szValue, "true");
    // For an item with arguments, iCount is the number of argument names.
    EXPECT_EQ(first->iCount, 2);
    ASSERT_EQ(first->pszArguments.size(), 2u);
    EXPECT_STREQ(first->pszArguments[1].data(), "B");
    // The loader keeps the %1 and %2 markers as written; it does not convert the template.
    EXPECT_STREQ(first->pszString.get(), "T %1 %2");

    const SyntaxItem* second = first->pstNext;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pstPrev, first);
    EXPECT_EQ(second->pszString, nullptr) << "a String without Argument is not kept";
    // Without arguments but with complex parts, iCount is the number of those parts. It is 3
    // because the stray "odd" string is counted too.
    EXPECT_EQ(second->iCount, 3);
    ASSERT_EQ(second->pstComplex.size(), 3u);
    EXPECT_STREQ(second->pstComplex[0].szItem, "Second");
    EXPECT_STREQ(second->pstComplex[0].szValue, "x");
    EXPECT_EQ(second->pstComplex[0].iArgumentCount, 1);
    EXPECT_STREQ(second->pstComplex[0].pszString.get(), "C %1");
    // The rule for items holds for complex parts as well: a template is kept only next to an
    // "Argument" key, and otherwise the pointer stays null.
    EXPECT_EQ(second->pstComplex[1].pszString, nullptr);
    // A part that is not a dictionary becomes a blank record, so later parts keep their positions.
    EXPECT_EQ(second->pstComplex[2].szItem[0], '\0');

    const SyntaxItem* third = second->pstNext;
    ASSERT_NE(third, nullptr);
    // An "Argument" array without names gives a count of 0, and the template is null here because
    // the item has no "String".
    EXPECT_EQ(third->iCount, 0);
    EXPECT_EQ(third->pszString, nullptr);
    const SyntaxItem* fourth = third->pstNext;
    ASSERT_NE(fourth, nullptr);
    // The string element turned into a blank item, which closes the chain with a null pstNext.
    EXPECT_EQ(fourth->szValue[0], '\0');
    EXPECT_EQ(fourth->pstNext, nullptr);
}

// iCount tells how many names the list held, while the vector stops at 30, so a loop over the
// names has to be bounded by the vector's size. Here A0 to A29 are stored and A30 to A39 are only
// counted.
TEST(Loader, KeepsOnlyTheFirstThirtyArgumentNamesButTheirCount) {
    Names args;
    for (int i = 0; i < 40; ++i) args.push_back("A" + std::to_string(i));
    const std::string syntax = key("Syntax") + "<array><dict>" + key("Argument") + strings(args) + "</dict></array>";
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, components(dictUnder("Output", entry("VLCollate", "PJL", syntax)))), 0);
    const SyntaxItem* item = tables.pstPjlEntries.at(0).pstSyntax;
    EXPECT_EQ(item->iCount, 40);
    ASSERT_EQ(item->pszArguments.size(), 30u);
    EXPECT_STREQ(item->pszArguments[29].data(), "A29");
}

// Texts exactly at and one past each field's limit.
TEST(Loader, TextThatDoesNotFitItsFieldIsStoredEmpty) {
    // Value, argument, PS_DSC and encode type fields take 1023 characters plus the ending zero,
    // and templates take 2047 plus the zero. Each pair is the longest text that fits and one
    // character more.
    const std::string fits1023(1023, 'v'), over1024(1024, 'v');
    const std::string fits2047(2047, 't'), over2048(2048, 't');
    // Each item gets an argument because its template would otherwise be dropped, and the length
    // limit would go untested.
    auto item = [](const std::string& value, const std::string& arg, const std::string& text) {
        return "<dict>" + key("Value") + str(value) + key("Argument") + strings({arg}) + key("String") + str(text) +
               "</dict>";
    };
    // All three texts of the first item fit and all three of the second are one too long.
    const std::string syntax = key("Syntax") + "<array>" + item(fits1023, fits1023, fits2047) +
                               item(over1024, over1024, over2048) + "</array>";
    // PS_DSC belongs to the entry and not to the item, so testing both lengths takes two entries.
    // VLCollate comes before Offset in the built-in order, which makes it index 0 below.
    const std::string body =
        components(dictUnder("Output", entry("VLCollate", "PS", syntax + key("PS_DSC") + str(fits1023)) +
                                           entry("Offset", "PS", key("PS_DSC") + str(over1024)))) +
        key("JobTicketEncodeType") + strings({fits1023, over1024, "Name"});
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, body), 0);
    ASSERT_EQ(tables.pstPsEntries.size(), 2u);
    const JobTicketEntry& kept = tables.pstPsEntries[0];
    EXPECT_EQ(std::string(kept.szPsDsc), fits1023);
    const SyntaxItem* a = kept.pstSyntax;
    EXPECT_EQ(std::string(a->szValue), fits1023);
    EXPECT_EQ(std::string(a->pszArguments[0].data()), fits1023);
    EXPECT_EQ(std::string(a->pszString.get()), fits2047);
    const SyntaxItem* b = a->pstNext;
    EXPECT_STREQ(b->szValue, "");
    EXPECT_STREQ(b->pszArguments[0].data(), "");
    // A template that is too long is an empty string, not null. Null means that no template was
    // kept at all, so the two cases stay distinguishable.
    ASSERT_NE(b->pszString, nullptr);
    EXPECT_STREQ(b->pszString.get(), "");
    EXPECT_STREQ(tables.pstPsEntries[1].szPsDsc, "");
    // The name that is too long keeps its slot as an empty string, so the count stays 3 and "Name"
    // stays at index 2.
    ASSERT_EQ(tables.iEncodeTypeCount, 3);
    EXPECT_EQ(std::string(tables.pszEncodeTypes[0].data()), fits1023);
    EXPECT_STREQ(tables.pszEncodeTypes[1].data(), "");
    EXPECT_STREQ(tables.pszEncodeTypes[2].data(), "Name");
}

// A name of 1024 characters is stored empty in its slot, and an empty slot ends the category.
// VLCollate is therefore never reached, although the components define both it and the long name.
// The name of 1023 characters still loads.
TEST(Loader, ReserveEntryNameTooLongForItsSlotEndsTheCategory) {
    const std::string longName(1024, 'n'), fitting(1023, 'f');
    const std::string body =
        dictUnder("Reserve",
                  key("PDEName") + strings({"Output"}) +
                      dictUnder("JobTicketName", key("Output") + strings({"Offset", fitting, longName, "VLCollate"}))) +
        components(dictUnder("Output", entry("Offset", "PJL") + entry(fitting, "PJL") + entry(longName, "PJL") +
                                           entry("VLCollate", "PJL")));
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, body), 0);
    EXPECT_EQ(namesOf(tables.pstPjlEntries), (Names{"Offset", fitting}));
}

TEST(Loader, TypeNameTablesAndEmbedFlag) {
    struct Case {
        std::string body;
        int32_t encode, des, aes;
        bool embed;
    };
    // Values of the wrong type act like absent ones: a plain string gives an encode count of 0,
    // and the string "false" does not switch embedding off. Only a real boolean changes that flag,
    // which is true by default.
    const std::vector<Case> cases = {
        {key("JobTicketEncodeType") + strings({"A", "B"}) + key("JobTicketDesType") + "<array/>" +
             key("JobTicketAesType") + strings({"B"}) + key("PJLEmbedEnable") + "<false/>",
         2, 0, 1, false},
        {key("JobTicketEncodeType") + str("A") + key("PJLEmbedEnable") + str("false"), 0, 0, 0, true},
        {"", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // Fresh tables for each case keep the flag and counts of one load from showing up in the
        // next.
        OssFilterTables tables;
        // An empty components dictionary is enough for the load to succeed, so these cases need no
        // entries.
        ASSERT_EQ(loadXml(tables, components("") + c.body), 0);
        EXPECT_EQ(tables.iEncodeTypeCount, c.encode) << c.body;
        EXPECT_EQ(tables.pszEncodeTypes.size(), static_cast<size_t>(c.encode));
        EXPECT_EQ(tables.iDesTypeCount, c.des);
        EXPECT_TRUE(tables.pszDesTypes.empty() == (c.des == 0));
        EXPECT_EQ(tables.iAesTypeCount, c.aes);
        EXPECT_EQ(tables.bPjlEmbedEnable, c.embed);
    }
}

// The components are required and have to be a dictionary; an array under the right key is refused
// like a missing one.
TEST(Loader, RefusesFilesWithoutComponentsAndLeavesTablesUntouched) {
    const std::vector<std::string> bodies = {
        "",
        key("PDL_Compornents") + strings({"GENERAL"}),
        key("Reserve") + "<dict/>" + key("JobTicketEncodeType") + strings({"A"}) + key("PJLEmbedEnable") + "<false/>",
    };
    for (const auto& body : bodies) {
        OssFilterTables tables;
        EXPECT_EQ(loadXml(tables, body), -1) << body;
        // The third body carries an encode type and a false embed flag. Had a refused load left
        // anything behind, the count would be 1 and the flag false.
        EXPECT_EQ(tables.iEncodeTypeCount, 0);
        EXPECT_TRUE(tables.bPjlEmbedEnable);
    }
    // Here the root itself is wrong, first an array instead of a dictionary and then no value at
    // all, so the loader is called directly.
    OssFilterTables tables;
    EXPECT_EQ(ossFilterCreatePsPjlTablesFromPlist(tables, cf::makeArray({})), -1) << "array root";
    EXPECT_EQ(ossFilterCreatePsPjlTablesFromPlist(tables, nullptr), -1);
}

// The first call runs before any file is written and so meets a missing file; the second finds a
// file under the same key that does not parse. The last key holds a two-byte UTF-8 letter. The
// same tables go through all four failures and have to stay empty.
TEST(LoaderFromFile, MissingUnreadableOrNonAsciiKeyFails) {
    jttest::SystemRoot root;
    OssFilterTables tables;
    EXPECT_EQ(ossFilterCreatePsPjlTables(tables, "540"), -1);
    root.writeCustomization("540", "not a property list");
    EXPECT_EQ(ossFilterCreatePsPjlTables(tables, "540"), -1);
    EXPECT_EQ(ossFilterCreatePsPjlTables(tables, nullptr), -1);
    EXPECT_EQ(ossFilterCreatePsPjlTables(tables, "5\xC3\xA4"), -1);
    EXPECT_EQ(tables.iPjlEntryCount, 0);
}

// Writes the same content as the XML tests in binary form and expects the same entries in the same
// order, so the file format makes no difference to the result.
TEST(LoaderFromFile, BinaryPropertyListLoadsLikeItsXmlForm) {
    const std::string xml = jttest::plistXml(kComponents + key("JobTicketAesType") + strings({"X"}));
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    ASSERT_NE(node, nullptr);
    char* bin = nullptr;
    uint32_t binLength = 0;
    plist_to_bin(node, &bin, &binLength);
    plist_free(node);
    ASSERT_NE(bin, nullptr);
    // The length is passed because a binary list holds zero bytes, and the copy is made before the
    // library's buffer is freed.
    const std::string bytes(bin, binLength);
    std::free(bin);
    // Confirms that the bytes start with the binary signature; otherwise the test could pass on a
    // file in another format.
    ASSERT_EQ(bytes.rfind("bplist00", 0), 0u);

    jttest::SystemRoot root;
    root.writeCustomization("540", bytes);
    OssFilterTables tables;
    ASSERT_EQ(ossFilterCreatePsPjlTables(tables, "540"), 0);
    EXPECT_EQ(namesOf(tables.pstPjlEntries),
              (Names{kLoginNameOptionKey, "JobNameType", "VLCollate", "Offset", "PageNumberSet"}));
    EXPECT_EQ(tables.iAesTypeCount, 1);
}

// A binary list of levels nested arrays, each holding refs references to the next level.
std::string nestedBinaryList(uint32_t levels, int refs) {
    std::string body = "bplist00";
    std::vector<uint32_t> offsets;
    // Binary property lists store their numbers with the high byte first.
    auto be32 = [&body](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((v >> shift) & 0xFF);
    };
    for (uint32_t i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<uint32_t>(body.size()));
        if (i + 1 == levels) {
            body += "\x51x";
            continue;
        }
        body += static_cast<char>(0xA0 | refs);
        for (int r = 0; r < refs; ++r) be32(i + 1);
    }
    // The position has to be taken before the offsets are appended, because the trailer points to
    // the start of the table.
    const auto table = static_cast<uint32_t>(body.size());
    for (uint32_t offset : offsets) be32(offset);
    // The trailer is 32 bytes long. After six zero bytes come the widths of an offset and of a
    // reference, both 4 to match what be32 writes.
    body += std::string(6, '\0') + "\x04\x04";
    // The trailer's three numbers are 8 bytes wide, so each is written as a zero upper half and a
    // lower half: the object count, the top object 0 and the table position.
    for (uint32_t v : {0u, levels, 0u, 0u, 0u, table}) be32(v);
    return body;
}

// Each file has to be turned down with an ordinary error return. A crash or an exhausted stack
// would end the whole test program, so reaching the end is part of the check.
TEST(LoaderFromFile, HostileListsFailWithoutCrashing) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    for (int i = 0; i < 5000; ++i) deep += "</array>";
    std::string deeper;
    // Uses dictionaries where the list above uses arrays, and far more levels, so that both
    // container kinds are covered.
    for (int i = 0; i < 300000; ++i) deeper += "<dict><key>k</key>";
    for (int i = 0; i < 300000; ++i) deeper += "</dict>";
    const std::vector<std::pair<const char*, std::string>> files = {
        {"zero character in a binary key",
         vltest::readFile(vltest::sourceDir() + "/tests/fixtures/jobticket/zero-in-key.bplist")},
        {"zero character in a binary string",
         vltest::readFile(vltest::sourceDir() + "/tests/fixtures/jobticket/zero-in-string.bplist")},
        {"zero character in a binary key with a wide length",
         vltest::readFile(vltest::sourceDir() + "/tests/fixtures/jobticket/zero-in-key-wide-length.bplist")},
        {"zero character in a binary key with wide offsets",
         vltest::readFile(vltest::sourceDir() + "/tests/fixtures/jobticket/zero-in-key-wide-offsets.bplist")},
        {"one container referenced over and over",
         vltest::readFile(vltest::sourceDir() + "/tests/fixtures/jobticket/shared-containers.bplist")},
        {"deep nesting", jttest::plistXml(key("PDL_Compornents") + deep)},
        {"nesting deep enough to exhaust the stack", jttest::plistXml(key("PDL_Compornents") + deeper)},
        {"binary nesting deep enough to exhaust the stack", nestedBinaryList(300000, 1)},
        {"truncated binary list", std::string("bplist00\xd1\x01\x02", 11)},
    };
    for (const auto& [label, bytes] : files) {
        // Empty bytes would be refused as well, and the case would then pass without having tested
        // its fixture.
        ASSERT_FALSE(bytes.empty()) << label;
        jttest::SystemRoot root;
        root.writeCustomization("540", bytes);
        OssFilterTables tables;
        EXPECT_EQ(ossFilterCreatePsPjlTables(tables, "540"), -1) << label;
    }
    // Nesting and sharing within what a converted list may hold still parse.
    std::string nested;
    // These 250 levels have to be accepted while the 5000 above have to be refused, so any depth
    // limit has to lie between the two.
    for (int i = 0; i < 250; ++i) nested += "<array>";
    for (int i = 0; i < 250; ++i) nested += "</array>";
    const std::string xml = jttest::plistXml(key("K") + nested);
    // The second list has only 12 objects, but each array refers twice to the next, so the number
    // of paths doubles per level and the single string is reached 2^11 = 2048 times.
    for (const std::string& bytes : {nestedBinaryList(250, 1), nestedBinaryList(12, 2), xml}) {
        // Checks the parser alone, because none of these lists has components and the loader would
        // refuse them.
        EXPECT_NE(
            cf::propertyListCreateFromData(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
            nullptr);
    }
    // A huge template is stored empty, not cut.
    const std::string syntax = key("Syntax") + "<array><dict>" + key("Argument") + "<array/>" + key("String") +
                               str(std::string(1 << 20, 'x')) + "</dict></array>";
    // The empty "Argument" array is enough to have the template kept, since the rule asks for the
    // key and not for names. Its 1048576 characters exceed the field, so it is stored as an empty
    // string.
    OssFilterTables tables;
    ASSERT_EQ(loadXml(tables, components(dictUnder("Output", entry("Offset", "PJL", syntax)))), 0);
    EXPECT_STREQ(tables.pstPjlEntries.at(0).pstSyntax->pszString.get(), "");
}

// Ties the test to the model's own file, so an edit there that adds, removes or reorders entries
// has to be matched here. InputSlot and Duplex are not in the built-in table, so they load only
// because the file names its own selection.
TEST(LoaderFromFile, ModelFileDefinesItsEntries) {
    jttest::SystemRoot root;
    root.writeCustomization("540", vltest::readFile(vltest::sourceDir() + "/model/540/FilterCustomize.plist"));
    OssFilterTables tables;
    ASSERT_EQ(ossFilterCreatePsPjlTables(tables, "540"), 0);
    EXPECT_EQ(namesOf(tables.pstPjlEntries), (Names{"JobNameType", "com.apple.print.JobInfo.PMJobName", "VLCollate",
                                                    "Offset", "OutputMethod", "SendEMail"}));
    ASSERT_EQ(tables.pstPsEntries.size(), 2u);
    EXPECT_STREQ(tables.pstPsEntries[0].szName, "InputSlot");
    EXPECT_STREQ(tables.pstPsEntries[0].szPsDsc, "InputSlot");
    EXPECT_EQ(tables.pstPsEntries[0].iSyntaxCount, 7);
    EXPECT_STREQ(tables.pstPsEntries[1].szName, "Duplex");
    EXPECT_STREQ(tables.pstPsEntries[1].szPsDsc, "Duplex");
    EXPECT_EQ(tables.pstPsEntries[1].iSyntaxCount, 3);
    ASSERT_EQ(tables.iEncodeTypeCount, 1);
    EXPECT_STREQ(tables.pszEncodeTypes[0].data(), "VLSecurePIN");
    EXPECT_TRUE(tables.bPjlEmbedEnable);
}

// Starts from tables in which the PJL entries, a type list and the embed flag all differ from
// their defaults, so that a field left out of the release would show.
TEST(Release, ReturnsTablesToTheirInitialStateAndKeepsTheBuiltInList) {
    OssFilterTables tables;
    ASSERT_EQ(
        loadXml(tables, kComponents + key("JobTicketDesType") + strings({"A"}) + key("PJLEmbedEnable") + "<false/>"),
        0);
    EXPECT_EQ(ossFilterFreePsPjlTables(tables), 0);
    EXPECT_EQ(tables.iPjlEntryCount, 0);
    EXPECT_TRUE(tables.pstPjlEntries.empty());
    EXPECT_EQ(tables.iPsEntryCount, 0);
    EXPECT_EQ(tables.iDesTypeCount, 0);
    EXPECT_TRUE(tables.pszDesTypes.empty());
    // The initial state is true and not a cleared false, so release has to set the flag and cannot
    // merely zero the tables.
    EXPECT_TRUE(tables.bPjlEmbedEnable);
    // The built-in table is shared by all loads. If release emptied it, the second load below
    // would find no entries.
    EXPECT_EQ(stDictEntries[0].pszEntries[0], kLoginNameOptionKey);
    ASSERT_EQ(loadXml(tables, kComponents), 0) << "tables load again after release";
    EXPECT_EQ(tables.iPjlEntryCount, 5);
}

TEST(Loader, RefusesTablesBeyondItsMemoryBudget) {
    // A binary list may reference one large syntax array from many entries; the loader refuses
    // it instead of building gigabytes of records.
    Names many;
    // Repeated names are not merged, so this small list asks for 20000 separate records of one
    // entry. That reaches the budget by way of "Reserve", without a binary file.
    for (int i = 0; i < 20000; ++i) many.push_back("Offset");
    const std::string body = dictUnder("Reserve", key("PDEName") + strings({"Output"}) +
                                                      dictUnder("JobTicketName", key("Output") + strings(many))) +
                             components(dictUnder("Output", entry("Offset", "PJL")));
    OssFilterTables tables;
    EXPECT_EQ(loadXml(tables, body), -1);
    // A refusal on reaching the budget leaves no entries behind, so a caller does not meet a
    // partly filled table.
    EXPECT_TRUE(tables.pstPjlEntries.empty());
}

}  // namespace
