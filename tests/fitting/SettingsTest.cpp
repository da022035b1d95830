/*
 * Checks how the text of an ini file turns into engine settings, working upwards from bare strings
 * to whole files. The two number parsers are tested alone first, because the per-key rules start
 * from what they return. The loading tests then write a small file, pass its path to
 * LoadSettingFile and compare the engine's public fields with the expected values. Index lists are
 * appended to rather than replaced, so engine state left from an earlier load affects the result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TestModel.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/settings/NumberText.h"

using fittest::writeFile;

// An optional sign and the digits after it are read, and the first other character ends the
// number: "3.9" gives 3 and "1e3" gives 1. Text with no leading digits gives 0, and so does " 5",
// since blanks are not skipped. Values out of range stop at the int limits instead of wrapping.
TEST(SettingNumbers, IntegerGrammar) {
    const std::pair<const char*, int> cases[] = {
        {"4", 4},     {"4x", 4},  {"-3", -3},   {"+7", 7},         {"", 0},          {"x4", 0},
        {"-", 0},     {"0", 0},   {"012", 12},  {"3.9", 3},        {"1e3", 1},       {"0x1A", 0},
        {" 5", 0},    {"--5", 0}, {"99999999999", 2147483647},   {"-99999999999", -2147483648},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseSettingInteger(text), value) << '"' << text << '"';
}

TEST(SettingNumbers, DecimalGrammar) {
    // An exponent counts only if it has digits, so "3e+" is 3 while "2E+1x" is 20. A comma ends
    // the number, and hex and the words for NaN and infinity give 0, unlike strtod. Overflow gives
    // a signed HUGE_VAL and underflow gives 0.
    const std::pair<const char*, double> cases[] = {
        {"0.6", 0.6},     {"1.5", 1.5},   {"-0.2", -0.2},   {"2.5", 2.5},  {"-1", -1},    {"", 0},
        {".5", 0.5},      {"5.", 5},      {"+.25e1", 2.5},  {"1e-2", 0.01}, {"2E+1x", 20}, {"3e", 3},
        {"3e+", 3},       {"7.5.1", 7.5}, {".", 0},         {"-.", 0},     {"abc", 0},    {"nan", 0},
        {"inf", 0},       {"infinity", 0}, {"0x10", 0},     {"1,5", 1},    {"1e400", HUGE_VAL},
        {"1e-400", 0},    {"-1e400", -HUGE_VAL},            {"0.1", 0.1},
    };
    // The comparison has no tolerance, so the parser must produce the same double as the compiler
    // does for the literal.
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseSettingDecimal(text), value) << '"' << text << '"';
}

namespace {
// Each argument is the body of one section, with keys separated by newlines. An omitted section
// still gets its header.
std::string settings(const std::string& pyramid, const std::string& detection = "", const std::string& map = "",
                     const std::string& fitting = "") {
    return "[PyramidSearch]\n" + pyramid + "\n[ImageDetection]\n" + detection + "\n[FeaturePointMap]\n" + map +
           "\n[Fitting]\n" + fitting + "\n";
}
}  // namespace

TEST(Settings, MissingFileKeepsTheDefaults) {
    ZEVTracking engine;
    // A failed load returns -1 and must leave the constructor's values alone, unlike a readable
    // file that lacks the keys.
    EXPECT_EQ(engine.LoadSettingFile("/nonexistent/Setting.ini"), -1);
    EXPECT_EQ(engine.m_nMaxIteration, 1);
    EXPECT_EQ(engine.m_dLmProportion, 0.85);
    EXPECT_EQ(engine.m_nPassNum, 1);
    EXPECT_EQ(engine.m_nProfHeight, 1);
    EXPECT_EQ(engine.m_dQuality, -1.0);
}

TEST(Settings, AFileWithoutKeysSetsEveryValueFromEmptyText) {
    ZEVTracking engine;
    engine.m_vNoseIndex = {1, 2};
    engine.m_nNoseThreshold = 9;
    // The load succeeds, and each absent key is parsed as empty text, giving 0 before its own rule
    // applies. The counts are raised to 1, while the threshold drops from 9 to 0. Empty text adds
    // no indices, so the nose list survives.
    ASSERT_EQ(engine.LoadSettingFile(writeFile("empty_keys.ini", "; nothing\n")), 0);
    EXPECT_EQ(engine.m_nMaxIteration, 1);
    EXPECT_EQ(engine.m_nPassNum, 1);
    EXPECT_EQ(engine.m_nProfHeight, 1);
    EXPECT_EQ(engine.m_dLmProportion, 0.0);
    EXPECT_EQ(engine.m_nNoseThreshold, 0);
    EXPECT_EQ(engine.m_dQuality, 0.0);
    EXPECT_EQ(engine.m_vNoseIndex, (std::vector<int>{1, 2}));
}

TEST(Settings, RulesPerKey) {
    struct Case {
        std::string text;
        std::function<void(const ZEVTracking&)> check;
    };
    // Out-of-range values are treated differently by key: LmProportion falls back to 0.85, whereas
    // MaxIteration is clamped to the nearest limit.
    const Case cases[] = {
        {settings("LmProportion=0.6"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dLmProportion, 0.6); }},
        {settings("LmProportion=1.5"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dLmProportion, 0.85); }},
        {settings("LmProportion=-0.2"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dLmProportion, 0.85); }},
        {settings("LmProportion=0"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dLmProportion, 0.0); }},
        {settings("MaxIteration=0"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_nMaxIteration, 1); }},
        {settings("MaxIteration=-3"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_nMaxIteration, 1); }},
        {settings("MaxIteration=4x"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_nMaxIteration, 4); }},
        // A fit's cost is bounded whatever the file says.
        {settings("MaxIteration=2147483647\nPassNum=100000\nProfHeight=999"),
         [](const ZEVTracking& e) {
             EXPECT_EQ(e.m_nMaxIteration, 50);
             EXPECT_EQ(e.m_nPassNum, 8);
             EXPECT_EQ(e.m_nProfHeight, 9);
         }},
        {settings("MaxIteration=50\nPassNum=8\nProfHeight=9"),
         [](const ZEVTracking& e) {
             // The upper limits themselves are accepted.
             EXPECT_EQ(e.m_nMaxIteration, 50);
             EXPECT_EQ(e.m_nPassNum, 8);
             EXPECT_EQ(e.m_nProfHeight, 9);
         }},
        {settings("PassNum=2\nProfHeight=3"),
         [](const ZEVTracking& e) {
             EXPECT_EQ(e.m_nPassNum, 2);
             EXPECT_EQ(e.m_nProfHeight, 3);
         }},
        {settings("", "", "", "Quality=2.5"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dQuality, 2.5); }},
        {settings("", "", "", "Quality=-1"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dQuality, -1.0); }},
        {settings("", "", "", "Quality=nan"), [](const ZEVTracking& e) { EXPECT_EQ(e.m_dQuality, 0.0); }},
        {settings("", "EyebrowThreshold=-4\nNoseThreshold=12\nMouthProportion=1.2\nCheekProportion=0.25"),
         [](const ZEVTracking& e) {
             EXPECT_EQ(e.m_nEyebrowThreshold, 0);
             EXPECT_EQ(e.m_nNoseThreshold, 12);
             // Too large a region proportion ends as 0, not as 1 or 0.85.
             EXPECT_EQ(e.m_dMouthProportion, 0.0);
             EXPECT_EQ(e.m_dCheekProportion, 0.25);
         }},
        // The eyeball region reads the eyebrow's proportion; its own key is never read.
        {settings("", "EyebrowProportion=0.4\nEyeballProportion=0.9\nEyeballThreshold=6"),
         [](const ZEVTracking& e) {
             EXPECT_EQ(e.m_dEyebrowProportion, 0.4);
             EXPECT_EQ(e.m_dEyeballProportion, 0.4);
             EXPECT_EQ(e.m_nEyeballThreshold, 6);
         }},
        {settings("", "", "EyebrowIndex=0,4,10,12\nEyeballIndex=0,4,-1,7\nNoseIndex=3,,5\nMouthIndex=35,50"),
         [](const ZEVTracking& e) {
             EXPECT_EQ(e.m_vEyebrowIndex, (std::vector<int>{0, 4, 10, 12}));
             // The -1 discards the 0 and 4 already read, and the 7 after it is not added.
             EXPECT_TRUE(e.m_vEyeballIndex.empty());
             EXPECT_EQ(e.m_vNoseIndex, (std::vector<int>{3, 0, 5}));
             EXPECT_EQ(e.m_vMouthIndex, (std::vector<int>{35, 50}));
             EXPECT_TRUE(e.m_vCheekIndex.empty());
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new engine per case keeps index lists from carrying over.
        ZEVTracking engine;
        ASSERT_EQ(engine.LoadSettingFile(writeFile("rules" + std::to_string(n++) + ".ini", c.text)), 0) << c.text;
        SCOPED_TRACE(c.text);
        c.check(engine);
    }
}

TEST(Settings, PickFpIndexAppendsAndNegativeEmpties) {
    std::vector<int> list = {9};
    ZEVTracking::PickFpIndex("1,2", list);
    EXPECT_EQ(list, (std::vector<int>{9, 1, 2}));
    ZEVTracking::PickFpIndex("", list);
    EXPECT_EQ(list, (std::vector<int>{9, 1, 2}));
    ZEVTracking::PickFpIndex("5,x,7,", list);
    // An unreadable item becomes index 0, but the trailing comma adds nothing.
    EXPECT_EQ(list, (std::vector<int>{9, 1, 2, 5, 0, 7}));
    ZEVTracking::PickFpIndex("3,-2,8", list);
    // A negative item also removes entries that were in the list before the call.
    EXPECT_TRUE(list.empty());
    // Indices past any shape are kept: the tracking skips them.
    ZEVTracking::PickFpIndex("51,65,2147483647,7", list);
    EXPECT_EQ(list, (std::vector<int>{51, 65, 2147483647, 7}));

    // Loading the same file twice appends the lists again.
    ZEVTracking engine;
    const std::string path = writeFile("twice.ini", settings("", "", "CheekIndex=51,59"));
    EXPECT_EQ(engine.LoadSettingFile(path), 0);
    EXPECT_EQ(engine.LoadSettingFile(path), 0);
    EXPECT_EQ(engine.m_vCheekIndex, (std::vector<int>{51, 59, 51, 59}));
}
