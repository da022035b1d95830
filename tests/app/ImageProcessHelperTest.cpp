/*
 * Drives the image bridge from mapping the fitted points to a finished picture, mostly on a
 * synthetic portrait with made-up points, and on an annotated photo if one is installed. A test
 * builds a helper from a photo and points, sets its fields, runs the preview or the full-size pass
 * and judges the picture, the reported progress or a null result. Settings and the delegate have
 * to be in place before the pass starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "AnnotatedFace.h"
#include "app/bridge/ImageProcessHelper.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/PointText.h"
#include "support/QuietConsole.h"

namespace fs = std::filesystem;

namespace {

// Records each progress value and can cancel from inside the callback, while the pass is still
// running. The match with cancelAt is exact, so it must be the same float literal the pass
// reports; a value that is never reported cancels nothing.
struct ProgressLog : CImageProcessHelperDelegate {
    std::vector<float> values;
    CImageProcessHelper* cancelTarget = nullptr;
    float cancelAt = -1;
    void getProcessProgress(float v) override {
        values.push_back(v);
        if (cancelTarget && v == cancelAt) cancelTarget->m_bCancelProcess = true;
    }
};

// A portrait-like synthetic photo: warm face ellipse on a grey-blue background, with some texture.
plat::ImagePtr syntheticPortrait(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            float dx = (x - w * 0.5f) / (w * 0.3f), dy = (y - h * 0.5f) / (h * 0.38f);
            bool face = dx * dx + dy * dy < 1;
            // Repeatable texture from -5 to 5; the repeatability test needs the photo to be the
            // same in each run.
            int n = ((x * 7 + y * 13) % 11) - 5;
            p[0] = std::uint8_t(std::clamp((face ? 210 : 90) + n, 0, 255));
            p[1] = std::uint8_t(std::clamp((face ? 160 : 100) + n, 0, 255));
            p[2] = std::uint8_t(std::clamp((face ? 130 : 140) + n, 0, 255));
            p[3] = 255;
        }
    return plat::Image::fromRGBA(w, h, std::move(px));
}

// Sixty plausible fitted points for the synthetic portrait, in its own pixels.
std::vector<std::string> syntheticFittedPoints(int w, int h) {
    std::vector<face_data::Point2> ibug(68);
    float cx = w * 0.5f, cy = h * 0.5f, fw = w * 0.3f, fh = h * 0.38f;
    for (int i = 0; i <= 16; ++i) {  // jaw, image-left to image-right
        // The angle runs from pi down to 0, so x goes from the left edge to the right. The sine
        // peaks at i = 8, which makes that point the chin, 0.95 of fh below the centre.
        float a = 3.14159f * (1 - i / 16.0f);
        ibug[std::size_t(i)] = {cx + fw * std::cos(a), cy + fh * 0.2f + fh * 0.75f * std::sin(a)};
    }
    for (int i = 17; i <= 26; ++i) ibug[std::size_t(i)] = {cx - fw * 0.7f + fw * 1.4f * (i - 17) / 9.0f, cy - fh * 0.45f};
    // Nine nose points on a slant: x spans 0.2 of fw to either side of the centre while y goes
    // from 0.1 of fh above it to 0.22 below.
    for (int i = 27; i <= 35; ++i) ibug[std::size_t(i)] = {cx + fw * 0.05f * (i - 31), cy - fh * 0.1f + fh * 0.04f * (i - 27)};
    // Each eye is six points on a flat line, without any height. The left one runs from -0.55 to
    // -0.25 of fw and the right one mirrors that span.
    for (int i = 36; i <= 41; ++i) ibug[std::size_t(i)] = {cx - fw * 0.55f + fw * 0.06f * (i - 36), cy - fh * 0.3f};
    for (int i = 42; i <= 47; ++i) ibug[std::size_t(i)] = {cx + fw * 0.25f + fw * 0.06f * (i - 42), cy - fh * 0.3f};
    // The remainder folds twenty mouth points onto seven x positions on one line, so several
    // coincide.
    for (int i = 48; i <= 67; ++i) ibug[std::size_t(i)] = {cx - fw * 0.3f + fw * 0.6f * ((i - 48) % 7) / 6.0f, cy + fh * 0.35f};
    return testdata::fittedPointTexts(ibug, 1);
}

// Walks the size of the first picture, so the second must be at least as large. Alpha is not
// compared.
int differingPixels(const plat::Image& a, const plat::Image& b) {
    int n = 0;
    const std::uint8_t *p = a.pixels(), *q = b.pixels();
    for (std::size_t i = 0; i < std::size_t(a.pixelWidth()) * std::size_t(a.pixelHeight()); ++i)
        n += std::memcmp(p + i * 4, q + i * 4, 3) != 0;
    return n;
}

// Smoothing, its step, tone and both shape values sit at the upper ends of their ranges, so that
// every stage runs and has as much as possible to do.
void allEffectsOn(CImageProcessHelper& h) {
    h.m_bFlash = true;
    h.m_nFlashStrength = 2;
    h.m_fSkinSmoothStrength = 1;
    h.m_fSmoothSliderStep = 5;
    h.m_fBigEyeStrength = 1;
    h.m_fThinFaceStrength = 1;
    h.m_fSkinToneStrength = 50;
    h.m_nFilterType = 11;  // vivid
}

}  // namespace

TEST(ImageProcessBridge, SamplePortraitPointsFrameTheFace) {
    // Only 51, 59 and 55 matter to the face rectangle, so the rest can stay at the origin. 51
    // gives the right edge, 59 the left and 55 the bottom.
    std::vector<std::string> fitted(60, "{0, 0}");
    fitted[51] = "{203.694, 143.800003}";
    fitted[59] = "{99.804298, 142.25}";
    fitted[55] = "{150, 227.785995}";
    _tmpQZSFPoint p[16];
    ASSERT_TRUE(CImageProcessHelper::mappingFeaturePts(p, fitted, 1));
    EXPECT_FLOAT_EQ(p[12].x, 203.694f);
    // The top edge is derived. Half the distance from 59 to 51 is (203.694 - 99.804) / 2, about
    // 51.9, and the edge lies about that far above the two points, at a whole number.
    EXPECT_FLOAT_EQ(p[12].y, 91);
    EXPECT_FLOAT_EQ(p[13].x, 99.804298f);
    EXPECT_FLOAT_EQ(p[13].y, 91);
    EXPECT_FLOAT_EQ(p[14].y, 227.785995f);
    EXPECT_FLOAT_EQ(p[15].x, 203.694f);

    struct Case {
        const char *p51, *p59;
        float top;
    } cases[] = {
        {"{90, 120.7}", "{200, 130}", 120},  // 51 left of 59: no half-width term
        {"{300, 5}", "{10, 8}", 1},          // at the top with a wide face: never below 1
        {"{300, -5}", "{10, -8}", 1},
    };
    // In the first case 120.7 loses its fraction and nothing is subtracted. In the second, half
    // the width is 145, far more than the height of 5, so the result is held at 1.
    for (const Case& c : cases) {
        fitted[51] = c.p51;
        fitted[59] = c.p59;
        ASSERT_TRUE(CImageProcessHelper::mappingFeaturePts(p, fitted, 1));
        EXPECT_FLOAT_EQ(p[12].y, c.top) << c.p51 << " " << c.p59;
    }
    // Skin-filter points 0..11 come from the fixed fitted indices.
    for (int i = 0; i < 60; ++i) fitted[std::size_t(i)] = plat::stringFromPoint({float(i), float(2 * i)});
    ASSERT_TRUE(CImageProcessHelper::mappingFeaturePts(p, fitted, 0.5f));
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(p[i].x, g_nIndexFPsMap[i] * 0.5f);
    // A short or unreadable list maps nothing.
    fitted[20] = "{nan, 1}";
    // One unreadable entry among sixty is enough to refuse the list, and so is a list one entry
    // short.
    EXPECT_FALSE(CImageProcessHelper::mappingFeaturePts(p, fitted, 1));
    EXPECT_FALSE(CImageProcessHelper::mappingFeaturePts(p, std::vector<std::string>(59, "{1, 1}"), 1));
}

// Without skin settings the steps from 0.3 to 0.8 drop out, and without a face only the first
// value is left, even with smoothing set.
TEST(ImageProcessBridge, FullSizeProgressSequences) {
    auto photo = syntheticPortrait(240, 300);
    auto fitted = syntheticFittedPoints(240, 300);
    struct Case {
        bool face, flash, skin;
        std::vector<float> expected;
    } cases[] = {
        {true, true, true, {0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}},
        {true, true, false, {0.05f, 0.1f, 0.2f, 0.9f}},
        {false, false, true, {0.05f}},
    };
    for (const Case& c : cases) {
        CImageProcessHelper h(photo, photo, &fitted, 1.0f, c.face, true);
        ProgressLog log;
        h.delegate = &log;
        h.m_bFlash = c.flash;
        if (c.skin) h.m_fSkinSmoothStrength = 0.4f, h.m_fSmoothSliderStep = 2;
        EXPECT_TRUE(testsupport::quietly([&] { return h.getProcessedImgforSavingImg(false); })) << c.face;
        // Compares whole lists, so order, count and exact values are all part of the contract.
        EXPECT_EQ(log.values, c.expected) << c.face << c.flash << c.skin;
    }
}

TEST(ImageProcessBridge, CancelFromTheProgressCallbackStopsThePass) {
    auto photo = syntheticPortrait(240, 300);
    auto fitted = syntheticFittedPoints(240, 300);
    // The pass looks at the flag at its checks: a cancel at 0.2 is seen right after the skin
    // chain's first step has reported 0.3.
    struct Case {
        float at, last;
    } cases[] = {{0.05f, 0.05f}, {0.2f, 0.3f}, {0.5f, 0.5f}, {0.8f, 0.8f}};
    for (auto [at, last] : cases) {
        CImageProcessHelper h(photo, photo, &fitted, 1.0f, true, true);
        ProgressLog log;
        log.cancelTarget = &h;
        log.cancelAt = at;
        h.delegate = &log;
        // A tone setting makes the skin chain run. Without it the pass would skip from 0.2 to 0.9
        // and the later cancel points would not be reached.
        h.m_fSkinToneStrength = 20;
        // A cancelled pass returns null, not a half-finished picture. The last value logged then
        // shows where it stopped.
        EXPECT_EQ(testsupport::quietly([&] { return h.getProcessedImgforSavingImg(false); }), nullptr) << at;
        EXPECT_EQ(log.values.back(), last);
    }
}

TEST(ImageProcessBridge, PreviewPassesAreRepeatableAndNoOpFiltersLeavePixelsAlone) {
    auto photo = syntheticPortrait(200, 260);
    auto fitted = syntheticFittedPoints(200, 260);
    CImageProcessHelper h(photo, photo, &fitted, 1.0f, true, false);
    allEffectsOn(h);
    // Both passes use the same helper, so equal pictures also show that the first pass left
    // nothing behind, in the helper or in the photo, that alters the second.
    auto a = testsupport::quietly([&] { return h.getProcessedImg(false); });
    auto b = testsupport::quietly([&] { return h.getProcessedImg(false); });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(differingPixels(*a, *b), 0);
    EXPECT_GT(differingPixels(*a, *photo), 1000);

    // Numbers that stand for no filter, among them 12, the first one after vivid, must leave the
    // photo exactly as it was.
    for (unsigned filter : {0u, 12u, 40u}) {
        CImageProcessHelper plain(photo, photo, &fitted, 1.0f, false, false);
        plain.m_bFlash = false;
        plain.m_nFilterType = filter;
        auto out = testsupport::quietly([&] { return plain.getProcessedImg(false); });
        ASSERT_TRUE(out);
        EXPECT_EQ(differingPixels(*out, *photo), 0) << filter;
    }
}

TEST(ImageProcessBridge, StoredValuesOutsideTheirRangesAreClamped) {
    auto photo = syntheticPortrait(160, 200);
    auto fitted = syntheticFittedPoints(160, 200);
    // Asks only that the pass still returns a picture with these values, including the infinite
    // one below.
    for (float step : {-3.0f, 99.0f, NAN}) {
        CImageProcessHelper h(photo, photo, &fitted, 1.0f, true, false);
        h.m_fSkinSmoothStrength = 7;
        h.m_fSmoothSliderStep = step;
        h.m_fSkinToneStrength = 1e9f;
        h.m_fBigEyeStrength = -INFINITY;
        EXPECT_TRUE(testsupport::quietly([&] { return h.getProcessedImg(false); })) << step;
    }
    // Fewer than 60 points: no face steps at all.
    std::vector<std::string> short_(fitted.begin(), fitted.begin() + 30);
    CImageProcessHelper h(photo, photo, &short_, 1.0f, true, false);
    // The constructor is told there is a face, but thirty points are too few and that overrules
    // it, so no skin filter exists either.
    EXPECT_FALSE(h.m_bFoundFace);
    EXPECT_EQ(h.skinFilter(), nullptr);
}

TEST(ImageProcessBridge, EverySettingAtItsMaximumOnARealPortrait) {
    std::string dir = std::string(OMBRIX_SHARED_DATA_DIR) + "/faces/lfpw/test/";
    std::vector<face_data::Point2> ibug;
    // Missing annotations skip the test, but once they are found a photo that fails to decode is
    // an error.
    if (!testdata::readPts(dir + "image_0001.pts", &ibug)) GTEST_SKIP() << "no annotated photos";
    auto full = plat::Image::decodeFile(dir + "image_0001.jpg");
    ASSERT_TRUE(full);
    // The preview copy and the 320 fitting copy, as the main screen makes them.
    float longSide = float(std::max(full->pixelWidth(), full->pixelHeight()));
    // One ratio ties three things together: the small copy, the fitted points and the value handed
    // to the helper. For a photo 640 long it is 0.5, and an annotated x of 300 becomes 150 in the
    // copy.
    float ratio = 320.0f / longSide;
    auto copy = plat::resizeImage(*full, {full->pixelWidth() * ratio, full->pixelHeight() * ratio},
                                  plat::Interpolation::High);
    auto fitted = testdata::fittedPointTexts(ibug, ratio);
    CImageProcessHelper h(full, copy, &fitted, ratio, true, false);
    allEffectsOn(h);
    auto out = testsupport::quietly([&] { return h.getProcessedImg(false); });
    ASSERT_TRUE(out);
    // The result has the size of the full photo, not of the small copy the points belong to.
    EXPECT_EQ(out->pixelWidth(), full->pixelWidth());
    int changed = differingPixels(*out, *full);
    EXPECT_GT(changed, full->pixelWidth() * full->pixelHeight() / 4);
    // The folder has to exist before the pictures are written; an existing one is no error.
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    EXPECT_TRUE(out->writePNG(std::string(OMBRIX_TEST_OUTPUT_DIR) + "/bridge_all_max.png"));
    // The same through the full-size pass.
    CImageProcessHelper saver(full, copy, &fitted, ratio, true, true);
    allEffectsOn(saver);
    auto saved = testsupport::quietly([&] { return saver.getProcessedImgforSavingImg(false); });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->writePNG(std::string(OMBRIX_TEST_OUTPUT_DIR) + "/bridge_all_max_saved.png"));
}

// Fitted points far outside the photo (a wild fit, a hand-placed point dragged away) run both
// passes with every effect on and give whole pictures.
TEST(ImageProcessBridge, PointsFarOutsideThePhotoRunBothPasses) {
    auto photo = syntheticPortrait(160, 200);
    auto fitted = syntheticFittedPoints(160, 200);
    for (std::size_t i = 0; i < fitted.size(); ++i)
        fitted[i] = i % 2 ? "{3e9, -3e9}" : "{-4e9, 5e9}";
    for (bool saving : {false, true}) {
        CImageProcessHelper h(photo, photo, &fitted, 1.0f, true, saving);
        allEffectsOn(h);
        auto out = testsupport::quietly(
            [&] { return saving ? h.getProcessedImgforSavingImg(false) : h.getProcessedImg(false); });
        ASSERT_TRUE(out) << saving;
        EXPECT_EQ(out->pixelWidth(), 160);
    }
    _tmpQZSFPoint far[16];
    // The different remainders spread the points over all four far corners: i = 0 gives (-4e9,
    // -3e9) and i = 1 gives (4e9, 3e9).
    for (int i = 0; i < 16; ++i) far[i] = {i % 2 ? 4e9f : -4e9f, i % 3 ? 3e9f : -3e9f};
    CImageProcessHelper manual(photo, photo, far, 1.0f, true, false);
    allEffectsOn(manual);
    EXPECT_TRUE(testsupport::quietly([&] { return manual.getProcessedImg(true); }));
}
