/*
 * Checks the integer colour kernels to the exact byte: tone tables, the saturation matrix, mask
 * weighting and the grey pass. SaturationMatrix::forSaturation turns a factor into 16.16
 * coefficients, which applyTonesSaturationRGBA applies along with two sets of tables and an
 * optional mask. A default ToneTables maps each value to itself, so passing it leaves the matrix
 * or the mask as the one thing that can change a pixel. Expected values are written out or
 * computed with plain integer formulas, so a change in rounding makes these tests fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/image/ToneKernels.h"
#include "support/QuietConsole.h"

namespace {

using qzimage::SaturationMatrix;
using qzimage::ToneTables;

// A fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps the
// low 8 bits of each 32-bit number.
std::vector<unsigned char> randomRGBA(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(std::size_t(w) * h * 4);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

TEST(SaturationMatrix, FixedPointCoefficients) {
    const auto one = SaturationMatrix::forSaturation(1.0f);
    // 65536 is 1.0 in 16.16. At saturation 1 each channel keeps itself in full and takes nothing
    // from the others.
    EXPECT_EQ(one.dR, 65536);
    EXPECT_EQ(one.dG, 65536);
    EXPECT_EQ(one.dB, 65536);
    EXPECT_EQ(one.oR, 0);
    EXPECT_EQ(one.oG, 0);
    EXPECT_EQ(one.oB, 0);
    const auto zero = SaturationMatrix::forSaturation(0.0f);
    // At saturation 0 the diagonal equals the off-diagonal, so the three outputs share one
    // weighted sum. Weights are cut, not rounded: 0.587 * 65536 = 38469.6 becomes 38469.
    EXPECT_EQ(zero.dR, 19595);
    EXPECT_EQ(zero.dG, 38469);
    EXPECT_EQ(zero.dB, 7471);
    EXPECT_EQ(zero.oR, 19595);
    EXPECT_EQ(zero.oG, 38469);
    EXPECT_EQ(zero.oB, 7471);
    // Absurd values stay inside integer range.
    const auto huge = SaturationMatrix::forSaturation(1e30f);
    // The limit of 2^21 keeps a pixel's sum inside an int: 3 * 2097152 * 255 = 1604321280, below
    // 2147483647.
    EXPECT_EQ(huge.dR, 1 << 21);
    EXPECT_EQ(huge.oR, -(1 << 21));
}

TEST(ToneKernels, SaturationOneIsIdentityAndZeroIsLuma) {
    const ToneTables identity;
    auto img = randomRGBA(9, 7, 3);
    const auto original = img;
    qzimage::applyTonesSaturationRGBA(img.data(), 9, 7, identity, SaturationMatrix::forSaturation(1.0f),
                                      identity, {nullptr, 0, 0});
    EXPECT_EQ(img, original);

    // Works on the result of the first pass, which was just shown to equal the original, so
    // original can still serve as the input below.
    qzimage::applyTonesSaturationRGBA(img.data(), 9, 7, identity, SaturationMatrix::forSaturation(0.0f),
                                      identity, {nullptr, 0, 0});
    for (std::size_t i = 0; i < img.size(); i += 4) {
        // The three weights add up to 65535, one short of 1.0, so a white pixel comes out as 254.
        const int luma = (19595 * original[i] + 38469 * original[i + 1] + 7471 * original[i + 2]) >> 16;
        ASSERT_EQ(img[i], luma);
        ASSERT_EQ(img[i + 1], luma);
        ASSERT_EQ(img[i + 2], luma);
        ASSERT_EQ(img[i + 3], original[i + 3]);
    }
}

class SaturationValues : public ::testing::TestWithParam<float> {};

// Against the plain per-pixel formula, for usual values and for ones far outside them.
TEST_P(SaturationValues, MatchesThePixelFormula) {
    const float s = GetParam();
    // The formula below uses these same coefficients, so this test checks the kernel's arithmetic.
    // It does not say which coefficients a NaN should give.
    const auto k = SaturationMatrix::forSaturation(s);
    auto img = randomRGBA(31, 5, 11);
    const auto original = img;
    const ToneTables identity;
    qzimage::applyTonesSaturationRGBA(img.data(), 31, 5, identity, k, identity, {nullptr, 0, 0});
    // Negative sums become 0 before the shift, and large ones are capped after it: 256 << 16
    // shifts to 256 and gives 255.
    auto channel = [](int sum) { return sum < 0 ? 0 : std::min(sum >> 16, 255); };
    for (std::size_t i = 0; i < img.size(); i += 4) {
        const int r = original[i], g = original[i + 1], b = original[i + 2];
        ASSERT_EQ(img[i], channel(k.dR * r + k.oG * g + k.oB * b)) << i;
        ASSERT_EQ(img[i + 1], channel(k.oR * r + k.dG * g + k.oB * b)) << i;
        ASSERT_EQ(img[i + 2], channel(k.oR * r + k.oG * g + k.dB * b)) << i;
        ASSERT_EQ(img[i + 3], original[i + 3]);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SaturationValues,
                         ::testing::Values(0.0f, 0.5f, 1.07f, 3.0f, 20.0f, 45.0f, -5.0f,
                                           std::numeric_limits<float>::quiet_NaN()));

TEST(ToneKernels, StrongSaturationClampsBothEnds) {
    // (255, 0, 0) at s = 3: red overflows to 255, green and blue go negative to 0.
    std::vector<unsigned char> px = {255, 0, 0, 255, 0, 255, 255, 255};
    const ToneTables identity;
    qzimage::applyTonesSaturationRGBA(px.data(), 2, 1, identity, SaturationMatrix::forSaturation(3.0f),
                                      identity, {nullptr, 0, 0});
    // For the first pixel red is about 2.402 * 255 = 612 and the others about -0.598 * 255 = -152.
    // For the second, red is about -357 and green and blue about 407, so both pixels end where
    // they began.
    EXPECT_EQ(px, (std::vector<unsigned char>{255, 0, 0, 255, 0, 255, 255, 255}));
}

TEST(ToneTables, ComposeAppliesLaterTablesToEarlierOutput) {
    unsigned char plusOne[256], twice[256];
    for (int i = 0; i < 256; ++i) {
        plusOne[i] = static_cast<unsigned char>(std::min(i + 1, 255));
        twice[i] = static_cast<unsigned char>(std::min(2 * i, 255));
    }
    ToneTables t;
    EXPECT_TRUE(t.compose(plusOne, kChannelRed));
    EXPECT_TRUE(t.compose(twice, kChannelRGB));
    // A refused channel must leave the tables alone. Had either call doubled them again, r[10]
    // below would be 44.
    EXPECT_FALSE(t.compose(twice, 5));
    EXPECT_FALSE(t.compose(twice, 0));
    // Red passes through both tables in call order: 10 becomes 11, then 22. The other order would
    // give 21.
    EXPECT_EQ(t.r[10], 22);
    EXPECT_EQ(t.g[10], 20);
    EXPECT_EQ(t.b[10], 20);
}

struct MaskCase {
    const char* name;
    std::vector<unsigned char> mask;
    int maskWidth, maskHeight;
    std::vector<unsigned char> before, after;  // 4 x 1 RGBA image
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MaskWeighting : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskWeighting, WeightsEveryColourByTheSampledMask) {
    // A copy, because the kernel writes into before and the parameter itself is const.
    MaskCase c = GetParam();
    const ToneTables identity;
    testing::internal::CaptureStderr();
    // An empty vector is passed as a null pointer, so the case without pixels does not depend on
    // what data() returns for it.
    qzimage::applyTonesRGBA(c.before.data(), 4, 1, identity,
                            {c.mask.empty() ? nullptr : c.mask.data(), c.maskWidth, c.maskHeight});
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.before, c.after);
    // The console line is written exactly when a mask weights the pixels.
    const bool weighted = !c.mask.empty() && c.maskWidth > 0 && c.maskHeight > 0;
    EXPECT_EQ(console, weighted ? "Start Apply Mask Image Weighting\n" : "");
}

// A weight is value * mask >> 8, so even a full mask darkens a little: 255 * 255 >> 8 = 254 and 1
// becomes 0, while alpha is kept. In HalfBlack the mask advances 2 / 4 = 0.5 a column, so columns
// 0 and 1 read 255, giving 200 * 255 >> 8 = 199, and columns 2 and 3 read 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskWeighting,
    ::testing::Values(MaskCase{"Full",
                               {255},
                               1,
                               1,
                               {255, 0, 128, 77, 255, 255, 255, 255, 1, 2, 3, 4, 0, 0, 0, 0},
                               {254, 0, 127, 77, 254, 254, 254, 255, 0, 1, 2, 4, 0, 0, 0, 0}},
                      // A 2 x 1 mask over 4 columns: left half full, right half black.
                      MaskCase{"HalfBlack",
                               {255, 0},
                               2,
                               1,
                               {200, 200, 200, 255, 200, 200, 200, 255, 200, 200, 200, 255, 9, 9, 9, 9},
                               {199, 199, 199, 255, 199, 199, 199, 255, 0, 0, 0, 255, 0, 0, 0, 9}},
                      // A mask with no pixels or no size weights nothing.
                      MaskCase{"NoPixels",
                               {},
                               2,
                               1,
                               {10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9},
                               {10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}},
                      MaskCase{"NoSize",
                               {0, 0},
                               0,
                               1,
                               {10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9},
                               {10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneKernels, LargerMaskIsSampledWithoutReadingPastIt) {
    // Mask 7 x 5 over a 3 x 2 image: steps above 1.0 in 16.16.
    std::vector<unsigned char> mask(35);
    // The values run from 0 to 238 without a repeat, so reading a neighbouring mask byte would
    // show.
    for (int i = 0; i < 35; ++i) mask[i] = static_cast<unsigned char>(i * 7);
    // With an image of 255s the output follows the mask: byte 2 * 7 + 4 = 18 holds 126, and 255 *
    // 126 >> 8 = 125.
    auto img = std::vector<unsigned char>(3 * 2 * 4, 255);
    testsupport::quietly([&] { qzimage::applyTonesRGBA(img.data(), 3, 2, ToneTables(), {mask.data(), 7, 5}); });
    // Row 1 samples mask row int(1 * 5/2) = 2, column 2 samples int(2 * 7/3) = 4.
    EXPECT_EQ(img[(1 * 3 + 2) * 4], (255 * mask[2 * 7 + 4]) >> 8);
}

TEST(ToneKernels, GreyWeightsRedGreenBlue) {
    // Three pixels in one planar row: (255, 0, 0), (0, 0, 255), (0, 255, 0).
    std::vector<unsigned char> planar = {255, 0, 0, 0, 0, 255, 0, 255, 0};
    qzimage::greyPlanar(planar.data(), 3, 1);
    // The grey is written to all three planes. Pure red gives 25, pure blue 76 and pure green 153,
    // about 0.1, 0.3 and 0.6 of 255, so this grey differs from the one at saturation 0.
    EXPECT_EQ(planar, (std::vector<unsigned char>{25, 76, 153, 25, 76, 153, 25, 76, 153}));
}

}  // namespace
