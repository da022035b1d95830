/*
 * Pins the 16.16 fixed-point helpers and the 256-entry tone tables, with exact values where the
 * arithmetic settles them and a small tolerance where it is approximate. The fixed-point cases run
 * from one table through function pointers. The curve tests have a table filled and then check its
 * pinned point, its ends and its order. The colour balance test builds the transfer curves first,
 * because the table maker takes them as input along with the amounts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/FixedPoint.h"

namespace {

// a and b are raw 16.16 values, so 65536 stands for 1.0 and 229376 for 3.5; what is printed when
// the case fails.
struct FixedCase {
    const char* what;
    int (*op)(int, int);
    int a, b, expected;
};

// -1 times 1 is a tiny negative fraction: a plain right shift would give -1, truncation gives 0.
// 255.0 squared is 65025, too large for a signed 16-bit integer part, so the expected value keeps
// just the low 32 bits.
TEST(FixedPoint, ProductsAndQuotients) {
    const FixedCase cases[] = {
        {"one third", F16p16_Div, 65536, 196608, 21845},
        {"divide by zero", F16p16_Div, 12345678, 0, 0},
        {"whole divisor exact", F16p16_Div, 7 * 65536, 2 * 65536, 229376},
        {"sign of quotient", F16p16_Div, -3 * 65536, 2 * 65536, -98304},
        {"both negative", F16p16_Div, -65536, -4 * 65536, 16384},
        {"negative product", F16p16_Mult, -65536, 98304, -98304},
        {"two negatives", F16p16_Mult, -65536, -65536, 65536},
        {"truncates toward zero", F16p16_Mult, -1, 1, 0},
        {"kept to 32 bits", F16p16_Mult, 255 * 65536, 255 * 65536, int(std::uint32_t(65025) << 16)},
        {"large magnitudes", F16p16_Mult, 100 * 65536, 200 * 65536, 20000 * 65536},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.what;
}

TEST(CurveLUT, PinnedCurves) {
    std::vector<std::uint8_t> t(256);
    for (int pivot : {128, 117}) {
        UtilCreateCurveLUT(t.data(), pivot, pivot);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << "pivot " << pivot << " input " << i;
    }
    // The expected values fit a parabola through (0, 0), (128, 255) and (255, 255): it gives 159.5
    // at 64, cut to 159, and climbs above 255 between the last two points, so the table has to be
    // held at 255 there.
    UtilCreateCurveLUT(t.data(), 128, 255);
    EXPECT_EQ(t[64], 159);
    for (int i = 128; i < 256; ++i) EXPECT_EQ(t[i], 255) << i;
    EXPECT_EQ(t[0], 0);
}

TEST(CurveLUT, CurvesPassThroughTheirPinsAndStayMonotone) {
    // The division is approximate in its low bits, so a pinned point may land one below.
    const int pins[][2] = {{117, 157}, {117, 177}, {117, 187}, {117, 57},
                           {128, 153}, {128, 78},  {128, 178}, {50, 80}};
    std::vector<std::uint8_t> t(256);
    for (auto [x0, y0] : pins) {
        UtilCreateCurveLUT(t.data(), x0, y0);
        EXPECT_NEAR(t[x0], y0, 1) << x0 << "," << y0;
        EXPECT_EQ(t[0], 0);
        EXPECT_GE(t[255], 254);  // the approximate quotient can leave the end one short
        for (int i = 1; i < 256; ++i) ASSERT_GE(t[i], t[i - 1]) << x0 << "," << y0 << " at " << i;
    }
}

TEST(CurveLUT, MultiplyOfIdentityYieldsTheCurve) {
    std::vector<std::uint8_t> curve(256), table(256);
    UtilCreateCurveLUT(curve.data(), 128, 200);
    for (int i = 0; i < 256; ++i) table[i] = std::uint8_t(i);
    UtilLUTMultiply(table.data(), curve.data());
    EXPECT_EQ(table, curve);
    EXPECT_EQ(table[255], 255);
}

TEST(ColorBalance, TransferCurvesAndTables) {
    int transfer[6][256];
    UtilInitColorBalanceTransfer(transfer);
    // 1.075 - 1 / (1 + i / 16): about 0.075 at 0, rising towards 1; T5 is T0 mirrored.
    EXPECT_EQ(transfer[0][0], 70451 - 65536);
    EXPECT_EQ(transfer[5][255], transfer[0][0]);
    EXPECT_NEAR(transfer[0][255] / 65536.0, 1.075 - 1.0 / (1 + 255.0 / 16), 0.002);
    // 0.667 x (1 - (i / 127 - 1)^2): 0 at the ends, 0.667 at 127.
    EXPECT_NEAR(transfer[1][127] / 65536.0, 0.667, 0.002);
    EXPECT_NEAR(transfer[1][0] / 65536.0, 0.0, 0.002);

    QZColorBalance cb{};
    cb.amount[8] = 5 * 65536;  // blue highlights +5
    UtilCreateColorBalanceLUT(transfer, &cb);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(cb.lut[0][i], i);
        ASSERT_EQ(cb.lut[1][i], i);
        ASSERT_GE(cb.lut[2][i], i);
    }
    // The transfer value at 200 is about 1.001, so 5 times it shifts down to 5 and the entry
    // becomes 205.
    EXPECT_EQ(cb.lut[2][200], 200 + ((5 * transfer[0][200]) >> 16));
    cb = QZColorBalance{};
    cb.amount[0] = -5 * 65536;  // red shadows down: negative corrections round down
    UtilCreateColorBalanceLUT(transfer, &cb);
    EXPECT_EQ(cb.lut[0][0], 0);
    EXPECT_LT(cb.lut[0][20], 20);
}

}  // namespace
