/*
 * Checks the parser for .strings tables, the process-wide default table behind localizedString,
 * and format(), which fills printf-like patterns. A table answers a lookup for an absent key with
 * the key itself, and the default table does so even after a failed load, so a missing text shows
 * up as its key. Tests that fill the default table end by setting an empty one, since it would
 * otherwise stay for later tests.
 */
#include "platform/base/Localization.h"

#include <gtest/gtest.h>

#include "platform/base/Files.h"
#include "platform/base/TestEnv.h"

namespace {

TEST(StringsTable, ReadsThePhonePlatformFormat) {
    const char* text =
        "/* Main screen */\n"
        "\"ID_VELLOMI_OK\" = \"OK\";\n"
        "// a line comment \"ID_IGNORED\" = \"x\";\n"
        "\"ID_QUOTE\"=\"say \\\"hi\\\"\\n\\ttab\\\\\" ; /* trailing */\n"
        "\"ID_UNICODE\" = \"caf\\U00e9 \\u2764\";\n"
        "\"ID_MULTI\n"
        "LINE\" = \"a\nb\";\n"
        "ID_BARE = bare_value;\n"
        "\"ID_SELF\";\n"
        "\"ID_UTF8\" = \"Grüße\";\n"
        "\"ID_PAIR\" = \"\\UD83D\\UDE00 \\uDE00 \\101\";\n"
        "\"ID_VELLOMI_OK\" = \"OK again\";\n";
    std::string error;
    auto t = plat::StringsTable::parse(text, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->lookup("ID_VELLOMI_OK"), "OK again");  // a later entry wins
    EXPECT_EQ(t->lookup("ID_QUOTE"), "say \"hi\"\n\ttab\\");
    EXPECT_EQ(t->lookup("ID_UNICODE"), "caf\xc3\xa9 \xe2\x9d\xa4");
    EXPECT_EQ(t->lookup("ID_MULTI\nLINE"), "a\nb");
    EXPECT_EQ(t->lookup("ID_BARE"), "bare_value");
    EXPECT_EQ(t->lookup("ID_SELF"), "ID_SELF");
    EXPECT_EQ(t->lookup("ID_UTF8"), "Grüße");
    // A surrogate pair is one character; a lone surrogate is none and stands as U+FFFD.
    EXPECT_EQ(t->lookup("ID_PAIR"), "\xF0\x9F\x98\x80 \xEF\xBF\xBD A");
    // Unlike lookup, find returns null for an absent key, so a caller can tell a missing entry
    // from a text that equals its key, such as ID_SELF.
    EXPECT_EQ(t->find("ID_IGNORED"), nullptr);
    EXPECT_EQ(t->lookup("ID_MISSING"), "ID_MISSING");  // a missing key shows the key
}

TEST(StringsTable, ReadsUtf16WithByteOrderMark) {
    std::u16string src = u"\"K\" = \"v\u00e9\";";
    // The mark comes first, then each 16-bit unit in two bytes: U+00E9 is E9 00 in little endian
    // and 00 E9 in big endian. Plain letters bring zero bytes, so the text must be taken by its
    // length and not up to a terminator.
    std::string le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (char16_t c : src) {
        le += char(c & 0xFF);
        le += char(c >> 8);
        be += char(c >> 8);
        be += char(c & 0xFF);
    }
    EXPECT_EQ(plat::StringsTable::parse(le)->lookup("K"), "v\xc3\xa9");
    EXPECT_EQ(plat::StringsTable::parse(be)->lookup("K"), "v\xc3\xa9");
    // The UTF-8 mark is skipped too and does not become part of the first key.
    EXPECT_EQ(plat::StringsTable::parse("\xEF\xBB\xBF\"K\" = \"u\";")->lookup("K"), "u");
}

TEST(StringsTable, SyntaxErrorsAreRefusedWithALine) {
    const char* bad[] = {
        "\"a\" = \"b\"",          // no ';'
        "\"a\" \"b\";",           // no '='
        "\"a\" = \"unterminated;\n",
        "/* never closed",
        "\"a\" = ;",
        "= \"b\";",
        "\"a\" = \"b\\",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(plat::StringsTable::parse(text, &error)) << text;
        // Searching backwards from position 0 can match only at the very start, so the message has
        // to begin with "line ".
        EXPECT_EQ(error.rfind("line ", 0), 0u) << text;
    }
    // Empty text is no error: it gives a table without entries.
    EXPECT_EQ(plat::StringsTable::parse("")->size(), 0u);
}

TEST(StringsTable, DefaultTableIsReplaceable) {
    plat::StringsTable t;
    t.set("ID_ABOUT_TITLE", "About");
    plat::setDefaultStringsTable(t);
    EXPECT_EQ(plat::localizedString("ID_ABOUT_TITLE"), "About");
    EXPECT_EQ(plat::localizedString("ID_NOT_THERE"), "ID_NOT_THERE");
    plat::setDefaultStringsTable({});
    EXPECT_EQ(plat::localizedString("ID_ABOUT_TITLE"), "ID_ABOUT_TITLE");
}

TEST(StringsTable, DefaultTableComesFromTheBundleFolder) {
    testenv::ScopedHome home;
    ASSERT_TRUE(plat::writeFileAtomically(home.root() / "Localizable.strings",
                                          std::string_view("\"ID_HELP_NAME\" = \"Help\";")));
    std::string error;
    EXPECT_TRUE(plat::loadDefaultStringsTable(home.root(), &error)) << error;
    EXPECT_EQ(plat::localizedString("ID_HELP_NAME"), "Help");
    // Replaces the good file with one that ends after the equals sign. The failed load must also
    // drop the entries loaded before it, as the last lookup shows.
    ASSERT_TRUE(plat::writeFileAtomically(home.root() / "Localizable.strings", std::string_view("\"broken\" = ")));
    EXPECT_FALSE(plat::loadDefaultStringsTable(home.root(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(plat::localizedString("ID_HELP_NAME"), "ID_HELP_NAME");  // every text shows its key
    plat::setDefaultStringsTable({});
}

TEST(FormatString, ChecksEachConversionAgainstItsArgument) {
    // The result is computed while the table is built. The fmt field only labels a failure, and in
    // some rows it is not the exact pattern passed to format().
    struct Case {
        const char* fmt;
        std::string got;
        const char* expected;
    };
    // Arguments are taken from left to right unless a number with $ picks one, counting from 1, so
    // "%2$@ %1$@" swaps the two. A conversion with no argument left stays as written: "%s%s%s%n"
    // with the single argument "a" gives "a%s%s%n".
    const Case cases[] = {
        {"%@\n\r\r\r", plat::format("%@\n\r\r\r", "Send"), "Send\n\r\r\r"},
        {"%0.0f", plat::format("%0.0f", 436.0f), "436"},
        {"/%@", plat::format("/%@", "AutoShow.plist"), "/AutoShow.plist"},
        {"%ld", plat::format(" Mean = %ld\n", 120L), " Mean = 120\n"},
        {"%d%%", plat::format("%d%%", 50), "50%"},
        {"%u %x", plat::format("%u %x", 7u, 255), "7 ff"},
        {"%5.2f|%-4d|", plat::format("%5.2f|%-4d|", 3.14159, 7), " 3.14|7   |"},
        {"%2$@ %1$@", plat::format("%2$@ %1$@", "world", "hello"), "hello world"},
        {"%s and %@", plat::format("%s and %@", "text", 12), "text and 12"},
        // Hostile or mismatched conversions are copied, never handed to printf.
        {"%s%s%s%n", plat::format("%s%s%s%n", "a"), "a%s%s%n"},
        {"%d of text", plat::format("%d of text", "x"), "%d of text"},
        {"%*d", plat::format("%*d", 5, 1), "%*d"},
        {"%f of text", plat::format("%f", "x"), "%f"},
        {"%9$@", plat::format("%9$@", "a"), "%9$@"},
        {"%99999d", plat::format("%99999d", 1), "%99999d"},
        {"trailing %", plat::format("trailing %"), "trailing %"},
        {"%@ none", plat::format("%@ none"), "%@ none"},
        {"%c", plat::format("%c", 65), "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.fmt;
}

}  // namespace
