/*
 * Pins down how CIniFile turns settings text into records and answers lookups. Each case writes
 * its text to a real file and passes the path on, so reading, decoding and splitting are tested
 * together. One test inspects the records that Load yields in file order; the table-driven lookups
 * see the same parsing only through GetValue, where an empty string stands for a missing key as
 * well as an unreadable file. The last two tests cover files that Load refuses.
 */
#include <gtest/gtest.h>

#include "TestModel.h"
#include "fitting/settings/CIniFile.h"

using fittest::writeFile;

// A line feed survives trimming, so joined comment lines keep their breaks.
TEST(IniFile, TrimRemovesBlanksTabsAndReturnsEverywhere) {
    EXPECT_EQ(Trim(" a b\t c\r\n "), "abc\n");
    EXPECT_EQ(Trim(""), "");
}

TEST(IniFile, SectionsKeysCommentsAndRecords) {
    const std::string path = writeFile("records.ini",
                                       "# top comment\n"
                                       "; second\n"
                                       "[PyramidSearch]\n"
                                       "MaxIteration = 3\n"
                                       "\n"
                                       "Lm Proportion=0.6=x\n"
                                       "#Quality=2\n"
                                       "#[Hidden]\n"
                                       "Key=\n"
                                       "=empty key\n"
                                       "# lost at the end\n");
    std::vector<CIniFile::Record> records;
    // An assertion that stops the test, because the indexed reads below need all eight records.
    ASSERT_TRUE(CIniFile::Load(path, records));
    // The comment at the end reaches no record, and the blank line after it is dropped with it.
    ASSERT_EQ(records.size(), 8u);
    // Comment lines are held back and attached to the next record, here the section header, with
    // their blanks trimmed.
    EXPECT_EQ(records[0].Comments, "#topcomment\n;second\n");
    EXPECT_EQ(records[0].Section, "PyramidSearch");
    EXPECT_EQ(records[0].Key, "");
    EXPECT_EQ(records[0].Commented, ' ');
    EXPECT_EQ(records[1].Section, "PyramidSearch");
    EXPECT_EQ(records[1].Key, "MaxIteration");
    EXPECT_EQ(records[1].Value, "3");
    EXPECT_EQ(records[1].Comments, "");
    // The empty line is a blank record.
    EXPECT_EQ(records[2].Section, "");
    EXPECT_EQ(records[2].Key, "");
    EXPECT_EQ(records[3].Key, "LmProportion");
    // Only the first equals sign splits the line, so the second stays in the value.
    EXPECT_EQ(records[3].Value, "0.6=x");
    // A commented line containing an equals sign becomes a record marked with its comment
    // character, unlike the plain comments at the top.
    EXPECT_EQ(records[4].Commented, '#');
    EXPECT_EQ(records[4].Key, "Quality");
    EXPECT_EQ(records[5].Commented, '#');
    EXPECT_EQ(records[5].Section, "Hidden");
    // A commented-out header still changes the current section, so the active key after it belongs
    // to Hidden.
    EXPECT_EQ(records[6].Section, "Hidden");
    EXPECT_EQ(records[6].Key, "Key");
    EXPECT_EQ(records[6].Value, "");
    EXPECT_EQ(records[7].Key, "");
    EXPECT_EQ(records[7].Value, "emptykey");
}

// The name serves as test name and as part of the file name, so it must be unique and use only
// letters, digits and underscores.
struct LookupCase {
    const char* name;
    const char* text;
    const char* key;
    const char* section;
    const char* expected;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the struct's
// raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class IniLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, GetValue) {
    const LookupCase& c = GetParam();
    const std::string path = writeFile(std::string("lookup_") + c.name + ".ini", c.text);
    EXPECT_EQ(CIniFile::GetValue(c.key, c.section, path), c.expected) << c.name;
}

// The bracket cases follow from one rule: a line with a closing bracket is taken as a header, its
// first character dropped and the rest cut at that bracket. So k=[v] opens section =[v, and m=1
// below it is found there. For key=a[b]c the remainder ey=a[b is the section and is also split at
// the equals sign, giving key ey and value a[b.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookup,
    testing::Values(
        LookupCase{"plain", "[PyramidSearch]\nMaxIteration=3\n", "MaxIteration", "PyramidSearch", "3"},
        LookupCase{"crlf", "[A]\r\nk=v\r\nm=w\r\n", "m", "A", "w"},
        LookupCase{"blanks_inside_value", "[A]\nk = 3 4\n", "k", "A", "34"},
        LookupCase{"blank_inside_key", "[A]\nmy key=1\n", "mykey", "A", "1"},
        LookupCase{"lookup_with_blank_never_matches", "[A]\nmy key=1\n", "my key", "A", ""},
        LookupCase{"case_sensitive", "[A]\nKey=1\n", "key", "A", ""},
        LookupCase{"section_case_sensitive", "[A]\nKey=1\n", "Key", "a", ""},
        LookupCase{"first_wins", "[A]\nk=1\nk=2\n", "k", "A", "1"},
        LookupCase{"no_section", "k=5\n[A]\nk=6\n", "k", "", "5"},
        LookupCase{"commented_key_found", "[A]\n;k=7\n", "k", "A", "7"},
        LookupCase{"commented_section_current", "#[B]\nk=8\n", "k", "B", "8"},
        LookupCase{"later_equals_in_value", "[A]\nk=a=b\n", "k", "A", "a=b"},
        LookupCase{"bracketed_name_with_equals", "[X=Y]\n", "X", "X=Y", "Y"},
        LookupCase{"bracket_in_value_cuts_the_line", "[A]\nk=[v]\nm=1\n", "m", "=[v", "1"},
        LookupCase{"bracket_in_value_key_step", "[A]\nkey=a[b]c\n", "ey", "ey=a[b", "a[b"},
        LookupCase{"open_bracket_without_close", "[A\nk=1\n", "k", "A", "1"},
        LookupCase{"unicode_line_separator", "[A]\xe2\x80\xa8k=9\xc2\x85m=2\n", "m", "A", "2"},
        LookupCase{"pending_comment_drops_blank_record", "[A]\n#c\nx\nk=1\n", "k", "A", "1"},
        LookupCase{"not_utf8", "[A]\nk=\xff\n", "k", "A", ""},
        LookupCase{"overlong_utf8", "[A]\nk=\xc0\xaf\n", "k", "A", ""},
        LookupCase{"overlong_three_byte_utf8", "[A]\nk=\xe0\x9f\xbf\n", "k", "A", ""},
        LookupCase{"surrogate_utf8", "[A]\nk=\xed\xa0\x80\n", "k", "A", ""},
        LookupCase{"beyond_last_code_point", "[A]\nk=\xf4\x90\x80\x80\n", "k", "A", ""},
        LookupCase{"cut_off_at_the_end", "[A]\nk=\xe2\x82", "k", "A", ""},
        LookupCase{"last_code_point", "[A]\nk=\xf4\x8f\xbf\xbf\n", "k", "A", "\xf4\x8f\xbf\xbf"},
        LookupCase{"empty_file", "", "k", "", ""}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(IniFile, MissingFileFailsAndEmptiesTheList) {
    // Starts with three records, so an empty list afterwards shows that Load cleared it.
    std::vector<CIniFile::Record> records(3);
    EXPECT_FALSE(CIniFile::Load("/nonexistent/Setting.ini", records));
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(CIniFile::GetRecord("k", "A", "/nonexistent/Setting.ini").empty());
    EXPECT_EQ(CIniFile::GetValue("k", "A", "/nonexistent/Setting.ini"), "");
}

// A file of the largest size is read; one byte more is refused whole, and a lookup gives nothing.
TEST(IniFile, FilesPastTheSizeBoundAreRefused) {
    for (const std::size_t size : {CIniFile::kMostBytes, CIniFile::kMostBytes + 1}) {
        SCOPED_TRACE(size);
        std::string text = "[A]\nk=1\n";
        // The padding is one long comment without an equals sign, so it adds no key and k=1 stays
        // the answer. The subtraction is unsigned and needs a size of at least the 8 bytes already
        // in the text.
        text.append(size - text.size(), '#');
        const std::string path = writeFile("large.ini", text);
        std::vector<CIniFile::Record> records(2);
        const bool within = size <= CIniFile::kMostBytes;
        EXPECT_EQ(CIniFile::Load(path, records), within);
        EXPECT_EQ(records.empty(), !within);
        EXPECT_EQ(CIniFile::GetValue("k", "A", path), within ? "1" : "");
    }
}
