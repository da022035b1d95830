/*
 * Checks enhancerLomoEffect by comparing whole pixel buffers after the call with a reference: the
 * same steps run by hand, fixed pixel values, or a run with another mask. One table of steps per
 * effect feeds both the step-by-step test and the unfillable-mask test, so a change to an effect's
 * steps or their order belongs there. Each effect rewrites the buffer of the object it is called
 * on, so compared runs start from new objects built on one shared source picture. The last tests
 * pin the parts the effects rest on: the mask weighting, the mask's grey buffer and the return
 * from the planar layout.
 */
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

// A grey mask picture: equal channels, value from a gradient.
plat::ImagePtr greyMask(int width, int height) {
    // The cast comes first so that the whole product is computed as size_t and not as int.
    Bytes px(std::size_t(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        // The remainder is at most 215, so values run from 40 to 255 and the cast loses nothing.
        // Pixel 0 gets 40, pixel 1 gets 77 and pixel 6 wraps to 46. As 37 and 216 share no factor,
        // the first 216 pixels all differ.
        const auto v = static_cast<std::uint8_t>(40 + (i * 37) % 216);
        px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = v;
        px[4 * i + 3] = 255;
    }
    return makeImage(width, height, std::move(px));
}

// The caller must check the result for null before using it as a mask, because the effect takes a
// null mask as a request for the default one.
plat::ImagePtr bundleImage(const char* name) {
    return plat::Image::decodeFile(std::string(OMBRIX_BUNDLE_DIR) + "/" + name);
}

// The effect steps one at a time through the object's public single steps.
struct Step {
    // 1 runs the table over all three colours; 2, 3 and 4 run it over red, green or blue alone.
    int channel;  // 0: the saturation step
    // Null for the saturation step, which takes a factor instead of a table.
    const unsigned char* table;
    // True hands the step the grey mask buffer, false an empty mask that weights nothing.
    bool masked;
};

struct EffectCase {
    const char* name;
    int type;
    std::vector<Step> steps;
};

// Built once on the first call and shared by reference afterwards. The steps run in the listed
// order, each on the output of the one before. Lomo1 must stay first, since effectRuns takes entry
// 0 for its extra levels.
const std::vector<EffectCase>& effectCases() {
    static const std::vector<EffectCase> cases = {
        {"Lomo1",
         0,
         {{2, g_pLomo1R, false}, {3, g_pLomo1G, false}, {0, nullptr, false}, {1, g_pLomo1Light, true}}},
        {"Lomo2", 1, {{2, g_pLomo2R, false}, {3, g_pLomo2G, false}, {4, g_pLomo2B, true}}},
        {"Lomo3", 2, {{2, g_pLomo3R, false}, {3, g_pLomo3G, false}, {4, g_pLomo3B, true}}},
        {"Lomo4", 3, {{2, g_pLomo4R, false}, {3, g_pLomo4G, false}, {4, g_pLomo4B, true}}},
        {"Cold", 4, {{2, g_pRedCold, false}, {4, g_pBlueCold, false}, {1, g_pLightCold, false}}},
        {"Warm",
         5,
         {{2, g_pRedWarm, false},
          {3, g_pGreenWarm, false},
          {4, g_pBlueWarm, false},
          {1, g_pLightWarm, false}}},
        {"SepiaRed", 6, {{2, g_pSepiaRedR, false}, {4, g_pSepiaRedB, false}}},
        {"SepiaGreen", 7, {{3, g_pSepiaGreenG, false}, {4, g_pSepiaGreenB, false}}},
        {"SepiaBlue", 8, {{3, g_pSepiaBlueG, false}, {4, g_pSepiaBlueB, false}}},
        {"BW", 9, {{1, g_pLightBW, false}}},
        {"Vivid", 10, {{1, g_pLightVivid, false}}},
        {"AdjLight", 11, {{1, g_pAdjLight, false}}},
    };
    return cases;
}

struct EffectRun {
    EffectCase effect;
    int level;
};

// GoogleTest finds this overload through the argument's namespace and prints the text for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const EffectRun& r, std::ostream* os) { *os << r.effect.name << " level " << r.level; }

class LomoEffects : public ::testing::TestWithParam<EffectRun> {};

// The effect as one call equals its steps run one by one, on a picture whose size differs
// from the mask's in both directions.
TEST_P(LomoEffects, EqualsItsStepsOneByOne) {
    const auto& [effect, level] = GetParam();
    const int w = 13, h = 7;
    // The seed depends on the type, so each effect gets its own picture and the same one on every
    // run: type 0 uses seed 1, type 11 seed 78.
    auto source = makeImage(w, h, imagetest::randomRGBA(w, h, unsigned(effect.type * 7 + 1)));
    // Narrower but taller than the 13 x 7 picture, so fitting the mask stretches it one way and
    // shrinks it the other.
    auto mask = greyMask(5, 9);

    CQZImage reference(source);
    Bytes maskBytes(5 * 9);
    // The steps below read these 45 bytes, one per mask pixel, so the test stops here if they were
    // not filled.
    ASSERT_EQ(reference.getMaskGrayBuffer(mask, maskBytes.data()), 1);
    reference.GenerateRGBbuffer();  // the steps switch back to RGBA themselves
    testsupport::quietly([&] {
        for (const Step& s : effect.steps) {
            // The saturation factor is the one place where the level enters: 10 gives 1.07, 0
            // gives 1, -60 gives 0.58 and 150 gives 2.05.
            if (s.channel == 0)
                reference.setSaturation(1.0f + 0.007f * float(level));
            else
                reference.adjustChannelWithMask(
                    s.masked ? _tmpMaskImgData{maskBytes.data(), 5, 9} : _tmpMaskImgData{nullptr, 0, 0}, s.table,
                    s.channel);
        }
    });

    CQZImage image(source);
    EXPECT_EQ(testsupport::quietly([&] { return image.enhancerLomoEffect(mask, level, effect.type); }), 1);
    EXPECT_TRUE(image.isRGBA());
    EXPECT_EQ(bufferOf(image), bufferOf(reference));
    // Guards against a pass in which the effect and the steps both left the picture unchanged.
    EXPECT_NE(bufferOf(image), bufferOf(CQZImage(source)));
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

TEST_P(LomoEffectPixels, MapsThePixel) {
    const PixelCase& c = GetParam();
    CQZImage image(makeImage(1, 1, c.before));
    EXPECT_EQ(image.enhancerLomoEffect(nullptr, 0, c.type), 1);
    EXPECT_EQ(bufferOf(image), c.after);
}

// AdjLight sends 16, 32 and 64 through one table to 42, 65 and 100. Cold takes red 64 to 44 and
// then 55, green straight to 79, and blue to 73 and then 89. Types 12 and -1 lie outside 0 to 11:
// the call still returns 1 and the pixel stays as it was.
INSTANTIATE_TEST_SUITE_P(Cases, LomoEffectPixels,
                         ::testing::Values(PixelCase{"AdjLight", 11, {16, 32, 64, 255}, {42, 65, 100, 255}},
                                           PixelCase{"Cold", 4, {64, 64, 64, 255}, {55, 79, 89, 255}},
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
    // 16500 x 16500 is 272250000 pixels. If the limit is ever raised above that, the test stops
    // here instead of failing later with a mask that can be filled.
    ASSERT_GT(std::size_t(maskWidth) * std::size_t(maskHeight), plat::Image::kMaxPixels);

    const int w = 13, h = 7, level = 10;
    for (const EffectCase& effect : effectCases()) {
        // The other effects ignore the mask, so the final check that a real mask changes the
        // result would fail for them.
        if (effect.type > kLomoEffectLomo4) continue;  // only these four are masked
        const auto source = makeImage(w, h, imagetest::randomRGBA(w, h, unsigned(effect.type + 40)));
        CQZImage unmasked(source);
        testsupport::quietly([&] {
            for (const Step& s : effect.steps) {
                if (s.channel == 0)
                    unmasked.setSaturation(1.0f + 0.007f * float(level));
                else
                    unmasked.adjustChannelWithMask({nullptr, 0, 0}, s.table, s.channel);
            }
        });
        CQZImage image(source), vignetted(source);
        EXPECT_EQ(testsupport::quietly([&] { return image.enhancerLomoEffect(unfillable, level, effect.type); }), 1);
        testsupport::quietly([&] { vignetted.enhancerLomoEffect(greyMask(5, 9), level, effect.type); });
        EXPECT_TRUE(image.isRGBA());
        EXPECT_EQ(bufferOf(image), bufferOf(unmasked)) << effect.name;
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
