/*
 * Pins the colour curves by value, so that an accidental edit to a table fails here rather than
 * only as a changed picture. A parameterised test checks every table at five inputs and for never
 * falling, which bounds the entries in between. A separate test covers what those points cannot
 * show: where flat runs start and end, which tables are identical, and how two tables chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "imaging/image/ColourTables.h"

namespace {

struct TableCase {
    const char* name;
    const unsigned char* table;
    // Expected outputs for the inputs 64, 128, 192 and 255. Input 0 has no field because every
    // table maps it to 0.
    int at64, at128, at192, at255;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ColourTables : public ::testing::TestWithParam<TableCase> {};

// Together the points and the order confine each entry: LightCold between inputs 64 and 128 can
// only hold 79 to 148.
TEST_P(ColourTables, MonotoneThroughTheCharacteristicPoints) {
    const TableCase& c = GetParam();
    EXPECT_EQ(c.table[0], 0);
    EXPECT_EQ(c.table[64], c.at64);
    EXPECT_EQ(c.table[128], c.at128);
    EXPECT_EQ(c.table[192], c.at192);
    // The end is not 255 for every table: BlueCold stops at 232 and Lomo4G at 223.
    EXPECT_EQ(c.table[255], c.at255);
    // Equal neighbours are allowed, since some curves have flat runs, such as the zeros of Lomo4R.
    // The assertion ends the test at the first drop, so one bad entry does not flood the output.
    for (int i = 1; i < 256; ++i) ASSERT_LE(c.table[i - 1], c.table[i]) << "at " << i;
}

// The first field also becomes the test's name, so it must be unique and made of letters and
// digits. Lomo1R and Lomo1G share their numbers, as do Lomo2B and Lomo3B.
INSTANTIATE_TEST_SUITE_P(All, ColourTables,
                         ::testing::Values(TableCase{"LightCold", g_pLightCold, 79, 148, 205, 255},
                                           TableCase{"RedCold", g_pRedCold, 44, 101, 195, 255},
                                           TableCase{"BlueCold", g_pBlueCold, 73, 139, 191, 232},
                                           TableCase{"LightWarm", g_pLightWarm, 79, 147, 204, 255},
                                           TableCase{"RedWarm", g_pRedWarm, 78, 147, 205, 255},
                                           TableCase{"GreenWarm", g_pGreenWarm, 55, 114, 182, 255},
                                           TableCase{"BlueWarm", g_pBlueWarm, 50, 107, 177, 255},
                                           TableCase{"LightVivid", g_pLightVivid, 46, 131, 211, 255},
                                           TableCase{"Lomo1Light", g_pLomo1Light, 43, 131, 215, 255},
                                           TableCase{"Lomo1R", g_pLomo1R, 81, 151, 207, 255},
                                           TableCase{"Lomo1G", g_pLomo1G, 81, 151, 207, 255},
                                           TableCase{"Lomo2R", g_pLomo2R, 28, 130, 237, 255},
                                           TableCase{"Lomo2G", g_pLomo2G, 76, 157, 215, 255},
                                           TableCase{"Lomo2B", g_pLomo2B, 99, 128, 160, 255},
                                           TableCase{"Lomo3R", g_pLomo3R, 45, 126, 223, 255},
                                           TableCase{"Lomo3G", g_pLomo3G, 44, 122, 210, 255},
                                           TableCase{"Lomo3B", g_pLomo3B, 99, 128, 160, 255},
                                           TableCase{"Lomo4R", g_pLomo4R, 9, 161, 220, 255},
                                           TableCase{"Lomo4G", g_pLomo4G, 47, 128, 182, 223},
                                           TableCase{"Lomo4B", g_pLomo4B, 27, 67, 137, 255},
                                           TableCase{"SepiaRedR", g_pSepiaRedR, 93, 166, 216, 255},
                                           TableCase{"SepiaRedB", g_pSepiaRedB, 44, 97, 171, 255},
                                           TableCase{"SepiaGreenG", g_pSepiaGreenG, 86, 156, 210, 255},
                                           TableCase{"SepiaGreenB", g_pSepiaGreenB, 48, 102, 170, 255},
                                           TableCase{"SepiaBlueG", g_pSepiaBlueG, 95, 156, 208, 255},
                                           TableCase{"SepiaBlueB", g_pSepiaBlueB, 106, 170, 216, 255},
                                           TableCase{"LightBW", g_pLightBW, 51, 130, 205, 255},
                                           TableCase{"AdjLight", g_pAdjLight, 100, 150, 200, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColourTables, ShapeDetails) {
    // Steep highlights of the cold red: 254 at 224, 255 from 225.
    EXPECT_EQ(g_pRedCold[224], 254);
    // With 254 at input 224, this fixes the exact start of the flat top, which the points at 192
    // and 255 leave open.
    for (int i = 225; i < 256; ++i) EXPECT_EQ(g_pRedCold[i], 255) << i;
    EXPECT_EQ(*std::max_element(g_pBlueCold, g_pBlueCold + 256), 232);
    // Crushed shadows of the fourth lomo.
    for (int i = 0; i <= 61; ++i) EXPECT_EQ(g_pLomo4R[i], 0) << i;
    // Pins the first input that leaves black; the rising order alone would let the zeros run on up
    // to 63.
    EXPECT_GT(g_pLomo4R[62], 0);
    for (int i = 0; i <= 33; ++i) EXPECT_EQ(g_pLomo4G[i], 0) << i;
    EXPECT_GT(g_pLomo4G[34], 0);
    EXPECT_EQ(*std::max_element(g_pLomo4G, g_pLomo4G + 256), 223);
    // These inputs lie between the pinned points, and the AdjLight pixel case in the effect tests
    // relies on both.
    EXPECT_EQ(g_pAdjLight[16], 42);
    EXPECT_EQ(g_pAdjLight[32], 65);
    // Compares all 256 entries, where equal rows in the list above prove only the pinned points.
    EXPECT_EQ(std::memcmp(g_pLomo1R, g_pLomo1G, 256), 0);
    EXPECT_EQ(std::memcmp(g_pLomo3B, g_pLomo2B, 256), 0);
    // The cold effect's worked example: 64 -> 44 -> 55 in red, 64 -> 73 -> 89 in blue.
    EXPECT_EQ(g_pLightCold[g_pRedCold[64]], 55);
    EXPECT_EQ(g_pLightCold[g_pBlueCold[64]], 89);
}

}  // namespace
