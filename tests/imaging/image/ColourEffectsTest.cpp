#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "imaging/image/ColourTables.h"
#include "imaging/image/EffectMasks.h"
#include "imaging/image/ImageTestSupport.h"
#include "imaging/image/QZImage.h"
#include "support/QuietConsole.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using imagetest::makeImage;

// Returns a copy, so the bytes stay valid after the image object is gone, as when a temporary
// object is passed in.
Bytes bufferOf(const CQZImage& image) { return Bytes(image.buffer(), image.buffer() + image.bufferSize()); }

// The bytes of the grey mask picture below: equal channels, value from a gradient.
Bytes greyMaskBytes(int width, int height) {
    Bytes v(std::size_t(width) * height);
    for (int i = 0; i < width * height; ++i) v[std::size_t(i)] = static_cast<std::uint8_t>(40 + (i * 37) % 216);
    return v;
}

plat::ImagePtr greyMask(int width, int height) {
    const Bytes grey = greyMaskBytes(width, height);
    Bytes px(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = grey[i];
        px[4 * i + 3] = 255;
    }
    return makeImage(width, height, std::move(px));
}

// The caller must check the result for null before using it as a mask, because the effect takes a
// null mask as a request for the default one.
plat::ImagePtr bundleImage(const char* name) {
    return plat::Image::decodeFile(std::string(OMBRIX_BUNDLE_DIR) + "/" + name);
}

// The effects' steps in order: a table on R, G, B or all three, the saturation change of the
// first lomo, and the mask weighting after the last step of the four lomo effects.
enum StepKind { kR, kG, kB, kRGB, kSaturation };

struct Step {
    StepKind kind;
    const unsigned char* table;
};

struct EffectCase {
    const char* name;
    int type;
    std::vector<Step> steps;
    // True hands the step the grey mask buffer, false an empty mask that weights nothing.
    bool masked;
};

const std::vector<EffectCase>& effectCases() {
    static const std::vector<EffectCase> cases = {
        {"Lomo1", 0, {{kR, g_pLomo1R}, {kG, g_pLomo1G}, {kSaturation, nullptr}, {kRGB, g_pLomo1Light}}, true},
        {"Lomo2", 1, {{kR, g_pLomo2R}, {kG, g_pLomo2G}, {kB, g_pLomo2B}}, true},
        {"Lomo3", 2, {{kR, g_pLomo3R}, {kG, g_pLomo3G}, {kB, g_pLomo3B}}, true},
        {"Lomo4", 3, {{kR, g_pLomo4R}, {kG, g_pLomo4G}, {kB, g_pLomo4B}}, true},
        {"Cold", 4, {{kR, g_pRedCold}, {kB, g_pBlueCold}, {kRGB, g_pLightCold}}, false},
        {"Warm", 5, {{kR, g_pRedWarm}, {kG, g_pGreenWarm}, {kB, g_pBlueWarm}, {kRGB, g_pLightWarm}}, false},
        {"SepiaRed", 6, {{kR, g_pSepiaRedR}, {kB, g_pSepiaRedB}}, false},
        {"SepiaGreen", 7, {{kG, g_pSepiaGreenG}, {kB, g_pSepiaGreenB}}, false},
        {"SepiaBlue", 8, {{kG, g_pSepiaBlueG}, {kB, g_pSepiaBlueB}}, false},
        {"BW", 9, {{kRGB, g_pLightBW}}, false},
        {"Vivid", 10, {{kRGB, g_pLightVivid}}, false},
        {"AdjLight", 11, {{kRGB, g_pAdjLight}}, false},
    };
    return cases;
}

// One saturation coefficient: computed in double, rounded to single precision, scaled by 65536
// in single precision and truncated.
int fixedCoefficient(double c) { return int(float(c) * 65536.0f); }

// The saturation matrix on one pixel: negative sums give 0, sums of 255 << 16 and above 255.
void saturate(float s, int rgb[3]) {
    const double w[3] = {0.299, 0.587, 0.114};
    int out[3];
    for (int target = 0; target < 3; ++target) {
        long long sum = 0;
        for (int source = 0; source < 3; ++source) {
            const double c = source == target ? w[source] + (1 - w[source]) * double(s) : (1 - double(s)) * w[source];
            sum += (long long)fixedCoefficient(c) * rgb[source];
        }
        out[target] = sum < 0 ? 0 : int(std::min<long long>(sum >> 16, 255));
    }
    std::copy(out, out + 3, rgb);
}

// The effect worked out pixel by pixel, one step after the other, with the mask value taken at
// the 16.16 position of each pixel (steps from single-precision quotients).
Bytes effectByFormula(const Bytes& rgba, int w, int h, const EffectCase& effect, int level, const Bytes& mask,
                      int mw, int mh) {
    Bytes out = rgba;
    const int stepX = int(float(mw) / float(w) * 65536.0f), stepY = int(float(mh) / float(h) * 65536.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &out[(std::size_t(y) * w + x) * 4];
            int c[3] = {p[0], p[1], p[2]};
            for (const Step& s : effect.steps) {
                if (s.kind == kSaturation) {
                    saturate(1.0f + 0.007f * float(level), c);
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    if (s.kind == kRGB || int(s.kind) == k) c[k] = s.table[c[k]];
            }
            if (effect.masked) {
                const int m = mask[std::size_t((y * stepY) >> 16) * mw + ((x * stepX) >> 16)];
                for (int& v : c) v = (v * m) >> 8;
            }
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(c[k]);
        }
    return out;
}

struct EffectRun {
    EffectCase effect;
    int level;
};

// GoogleTest finds this overload through the argument's namespace and prints the text for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const EffectRun& r, std::ostream* os) { *os << r.effect.name << " level " << r.level; }

class LomoEffects : public ::testing::TestWithParam<EffectRun> {};

// The effect as one call equals its steps worked out one by one on every pixel, on a picture
// whose size differs from the mask's in both directions.
TEST_P(LomoEffects, EqualsItsStepsOneByOne) {
    const auto& [effect, level] = GetParam();
    const int w = 13, h = 7, mw = 5, mh = 9;
    const Bytes source = imagetest::randomRGBA(w, h, unsigned(effect.type * 7 + 1));
    const Bytes expected = effectByFormula(source, w, h, effect, level, greyMaskBytes(mw, mh), mw, mh);

    CQZImage image(makeImage(w, h, source));
    EXPECT_EQ(testsupport::quietly([&] { return image.enhancerLomoEffect(greyMask(mw, mh), level, effect.type); }), 1);
    EXPECT_TRUE(image.isRGBA());
    EXPECT_EQ(bufferOf(image), expected);
    EXPECT_NE(expected, source);
}

std::vector<EffectRun> effectRuns() {
    std::vector<EffectRun> runs;
    for (const auto& e : effectCases()) runs.push_back({e, 10});
    // Other levels are tried on Lomo1 alone because no other entry has a saturation step. With the
    // twelve effects at level 10 this makes 15 runs.
    for (int level : {0, -60, 150}) runs.push_back({effectCases()[0], level});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(AllTypes, LomoEffects, ::testing::ValuesIn(effectRuns()), [](const auto& info) {
    std::string level = std::to_string(info.param.level);
    // Test names may hold only letters, digits and underscores, so level -60 becomes
    // Lomo1_levelm60.
    if (level[0] == '-') level[0] = 'm';
    return std::string(info.param.effect.name) + "_level" + level;
});

struct PixelCase {
    const char* name;
    int type;
    Bytes before, after;  // one RGBA pixel
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class LomoEffectPixels : public ::testing::TestWithParam<PixelCase> {};

// Pixels whose every step meets a value the curves are drawn through (inputs 0, 64, 128, 192,
// 255), worked out by hand. The four lomo effects get a white mask: their weighting turns 255
// into 254 and c into c x 255 >> 8.
TEST_P(LomoEffectPixels, MapsThePixel) {
    const PixelCase& c = GetParam();
    CQZImage image(makeImage(1, 1, c.before));
    const plat::ImagePtr white = makeImage(3, 2, Bytes(3 * 2 * 4, 255));
    EXPECT_EQ(testsupport::quietly([&] { return image.enhancerLomoEffect(c.type <= 3 ? white : nullptr, 0, c.type); }),
              1);
    EXPECT_EQ(bufferOf(image), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LomoEffectPixels,
    ::testing::Values(PixelCase{"Lomo1Green", 0, {0, 255, 64, 255}, {0, 254, 42, 255}},
                      PixelCase{"Lomo1Red", 0, {255, 0, 128, 255}, {254, 0, 130, 255}},
                      PixelCase{"Lomo2", 1, {64, 128, 192, 255}, {27, 156, 159, 255}},
                      PixelCase{"Lomo2Bright", 1, {192, 64, 64, 255}, {236, 75, 98, 255}},
                      PixelCase{"Lomo3", 2, {64, 128, 192, 255}, {44, 121, 159, 255}},
                      PixelCase{"Lomo4", 3, {64, 128, 192, 255}, {8, 127, 136, 255}},
                      PixelCase{"Lomo4White", 3, {255, 255, 255, 255}, {254, 222, 254, 255}},
                      PixelCase{"Cold", 4, {64, 64, 64, 255}, {55, 79, 89, 255}},
                      PixelCase{"ColdGreen", 4, {0, 128, 0, 255}, {0, 148, 0, 255}},
                      PixelCase{"WarmWhite", 5, {255, 255, 255, 255}, {255, 255, 255, 255}},
                      PixelCase{"SepiaRed", 6, {128, 128, 128, 255}, {166, 128, 97, 255}},
                      PixelCase{"SepiaGreen", 7, {192, 192, 192, 255}, {192, 210, 170, 255}},
                      PixelCase{"SepiaBlue", 8, {64, 128, 192, 255}, {64, 156, 216, 255}},
                      PixelCase{"BW", 9, {64, 128, 192, 255}, {51, 130, 205, 255}},
                      PixelCase{"Vivid", 10, {64, 128, 192, 255}, {46, 131, 211, 255}},
                      PixelCase{"AdjLight", 11, {16, 32, 64, 255}, {42, 65, 100, 255}},
                      PixelCase{"AdjLightBright", 11, {128, 192, 255, 255}, {150, 200, 255, 255}},
                      PixelCase{"TypeTwelve", 12, {1, 2, 3, 255}, {1, 2, 3, 255}},
                      PixelCase{"TypeMinusOne", -1, {1, 2, 3, 255}, {1, 2, 3, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture wider than high gets Mask_L; one with equal sides gets Mask_P, so the square pins the
// boundary between the two.
TEST(LomoEffect, NilMaskFollowsTheImageShape) {
    const auto landscape = makeImage(24, 18, imagetest::randomRGBA(24, 18, 3));
    const auto square = makeImage(20, 20, imagetest::randomRGBA(20, 20, 4));
    auto run = [](const plat::ImagePtr& src, const plat::ImagePtr& mask) {
        CQZImage image(src);
        testsupport::quietly([&] { image.enhancerLomoEffect(mask, 10, kLomoEffectLomo1); });
        return bufferOf(image);
    };
    const auto maskL = bundleImage("Mask_L.jpg"), maskP = bundleImage("Mask_P.jpg");
    // Needed before the comparisons: with a null mask here both sides would use the default, and
    // the equalities would hold without testing anything.
    ASSERT_NE(maskL, nullptr);
    ASSERT_NE(maskP, nullptr);
    EXPECT_EQ(run(landscape, nullptr), run(landscape, maskL));
    EXPECT_EQ(run(square, nullptr), run(square, maskP));
    EXPECT_NE(run(square, maskL), run(square, maskP));  // the two masks really differ here
}

// A mask whose grey buffer cannot be filled weights nothing: the masked effects apply in full,
// without the vignette, and never read mask bytes that were not filled.
TEST(LomoEffect, MaskThatCannotBeFilledWeightsNothing) {
    // One pixel at a tiny scale: 16500 points a side passes the mask's size check, but its
    // drawing would exceed the pixel count an image object may allocate, so the fill fails.
    const auto unfillable = plat::Image::fromRGBA(1, 1, {200, 200, 200, 255}, plat::kOrientationUp, 1.0f / 16500);
    ASSERT_NE(unfillable, nullptr);
    int maskWidth = 0, maskHeight = 0;
    ASSERT_TRUE(qzimage::maskPixelSize(unfillable, &maskWidth, &maskHeight));
    ASSERT_GT(std::size_t(maskWidth) * std::size_t(maskHeight), plat::Image::kMaxPixels);

    const int w = 13, h = 7, level = 10;
    for (const EffectCase& effect : effectCases()) {
        if (effect.type > kLomoEffectLomo4) continue;  // only these four are masked
        const Bytes pixels = imagetest::randomRGBA(w, h, unsigned(effect.type + 40));
        const auto source = makeImage(w, h, pixels);
        EffectCase unweighted = effect;
        unweighted.masked = false;
        const Bytes unmasked = effectByFormula(pixels, w, h, unweighted, level, {}, 0, 0);
        CQZImage image(source), vignetted(source);
        EXPECT_EQ(testsupport::quietly([&] { return image.enhancerLomoEffect(unfillable, level, effect.type); }), 1);
        testsupport::quietly([&] { vignetted.enhancerLomoEffect(greyMask(5, 9), level, effect.type); });
        EXPECT_TRUE(image.isRGBA());
        EXPECT_EQ(bufferOf(image), unmasked) << effect.name;
        EXPECT_NE(bufferOf(image), bufferOf(vignetted)) << effect.name;  // a real mask does weight
    }
}

// Two workers that each need the default mask at the same time get the same result as one.
TEST(LomoEffect, WorkersLoadTheDefaultMaskTogether) {
    const auto source = makeImage(64, 48, imagetest::randomRGBA(64, 48, 21));
    CQZImage expected(source);
    // Sized before the threads start: each worker writes only its own element and the vector never
    // grows, so no lock is needed.
    std::vector<Bytes> results(2);
    testsupport::quietly([&] {
        expected.enhancerLomoEffect(nullptr, 10, kLomoEffectLomo1);
        std::vector<std::thread> workers;
        for (int i = 0; i < 2; ++i)
            workers.emplace_back([&, i] {
                for (int round = 0; round < 5; ++round) {
                    CQZImage image(source);
                    image.enhancerLomoEffect(nullptr, 10, kLomoEffectLomo1);
                    results[i] = bufferOf(image);
                }
            });
        // The results may be read only after both joins, and destroying a thread that was not
        // joined would end the program.
        for (auto& w : workers) w.join();
    });
    EXPECT_EQ(results[0], bufferOf(expected));
    EXPECT_EQ(results[1], bufferOf(expected));
}

static_assert(!std::is_copy_constructible_v<CQZImage> && !std::is_copy_assignable_v<CQZImage>,
              "the image object owns its buffer");

// The table maps 255 to 255 and 0 to 0, so the step from 255 to 254 comes from the mask weighting
// alone. Alpha is not weighted.
TEST(LomoEffect, FullMaskDarkensWhiteByOneAndKeepsBlack) {
    Bytes px = {255, 255, 255, 255, 0, 0, 0, 255};
    CQZImage image(makeImage(2, 1, px));
    Bytes full(4, 255);
    testsupport::quietly([&] { image.adjustChannelWithMask({full.data(), 2, 2}, g_pLightBW, kChannelRGB); });
    EXPECT_EQ(bufferOf(image), (Bytes{254, 254, 254, 255, 0, 0, 0, 255}));
    // An unknown channel applies neither the table nor the mask.
    image.adjustChannelWithMask({full.data(), 2, 2}, g_pAdjLight, 5);
    EXPECT_EQ(bufferOf(image), (Bytes{254, 254, 254, 255, 0, 0, 0, 255}));
}

// Green and blue hold 1 to 6, so reading the wrong channel or averaging would show. The buffer is
// sized by the mask, not by the 1 x 1 image it is called on.
TEST(MaskGrayBuffer, CopiesTheRedChannel) {
    Bytes px = {10, 1, 1, 255, 20, 2, 2, 255, 30, 3, 3, 255, 40, 4, 4, 255, 50, 5, 5, 255, 60, 6, 6, 255};
    CQZImage image(makeImage(1, 1, {0, 0, 0, 255}));
    Bytes out(6, 0);
    EXPECT_EQ(image.getMaskGrayBuffer(makeImage(3, 2, px), out.data()), 1);
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(image.getMaskGrayBuffer(nullptr, out.data()), 0);
}

TEST(EnhancerGray, WeightsChannelsAndLeavesThePlanarLayout) {
    Bytes px = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255};
    CQZImage image(makeImage(3, 1, px));
    EXPECT_EQ(image.enhancerGray(), 1);
    EXPECT_FALSE(image.isRGBA());
    // One row of three pixels is three planes of three bytes, all holding the grey. Full red gives
    // 25, full blue 76 and full green 153, close to weights of 0.1, 0.3 and 0.6 with the fraction
    // dropped.
    EXPECT_EQ(Bytes(image.buffer(), image.buffer() + 9), (Bytes{25, 76, 153, 25, 76, 153, 25, 76, 153}));
    // The next colour step converts back: grey in, grey curve out.
    image.enhancerLomoEffect(nullptr, 0, kLomoEffectBW);
    EXPECT_TRUE(image.isRGBA());
    // Level 0 and the missing mask play no part for this type, so each grey is simply looked up
    // once.
    const int g0 = g_pLightBW[25], g1 = g_pLightBW[76], g2 = g_pLightBW[153];
    EXPECT_EQ(bufferOf(image),
              (Bytes{Bytes::value_type(g0), Bytes::value_type(g0), Bytes::value_type(g0), 255,
                     Bytes::value_type(g1), Bytes::value_type(g1), Bytes::value_type(g1), 255,
                     Bytes::value_type(g2), Bytes::value_type(g2), Bytes::value_type(g2), 255}));
}

}  // namespace
