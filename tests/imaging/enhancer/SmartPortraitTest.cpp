/*
 * Checks the tone tables and result codes of the portrait preview, the white balance and the level
 * stretch on tiny synthetic images. Each fixture test starts from zeroed records that have passed
 * QZ_Init. Skin statistics then reach the preview in one of two ways: provideSkin writes them into
 * the object for mode 2, or QZ_SetDetectedFaceRes stores rectangles and mode 1 measures the
 * pixels. The expected tables are composed here from the same curve maker the engine offers, in
 * the order skin curve, strength curve, backlight curve.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/enhancer/EnhancerUtil.h"
#include "imaging/enhancer/PlanarTestImage.h"
#include "imaging/enhancer/QZEnhancer.h"
#include "imaging/enhancer/SmartPortrait.h"
#include "support/QuietConsole.h"

namespace {

// Three channel tables of 256 entries in a row, laid out as channel() reads colorTable: value v of
// channel c sits at 256 * c + v.
std::vector<std::uint8_t> identity() {
    std::vector<std::uint8_t> t(768);
    for (int i = 0; i < 768; ++i) t[i] = std::uint8_t(i % 256);
    return t;
}

// table[i] = b[a[i]]
std::vector<std::uint8_t> compose(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<std::uint8_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = b[a[i]];
    return t;
}

std::vector<std::uint8_t> curve(int x0, int y0) {
    std::vector<std::uint8_t> t(256);
    UtilCreateCurveLUT(t.data(), x0, y0);
    return t;
}

std::vector<std::uint8_t> channel(const QZWorkObject* obj, int c) {
    return std::vector<std::uint8_t>(obj->colorTable + 256 * c, obj->colorTable + 256 * (c + 1));
}

class SmartPortrait : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    // Fresh, zero-filled and initialised records.
    void reset() {
        // Zeroing comes before QZ_Init and wipes what an earlier case left, such as a histogram
        // bin or a flag. The sizes stay as they were, matching those passed to QZ_Init.
        ctxMem.bytes.assign(ctxMem.bytes.size(), 0);
        objMem.bytes.assign(objMem.bytes.size(), 0);
        const QZInitParam p{{0, 0, 0}};
        ASSERT_EQ(QZ_Init(ctx(), 30516, obj(), 65124, &p), 1);
    }
    QZWorkContext* ctx() { return ctxMem.as<QZWorkContext>(); }
    QZWorkObject* obj() { return objMem.as<QZWorkObject>(); }
    // The statistics a caller could provide: a skin histogram whose samples all have value c.
    void provideSkin(int c) {
        // With all 10 samples in bin c the mean is exactly c. A second call with another c and no
        // reset between would leave the earlier bin filled and shift the mean.
        const auto id = identity();
        std::copy(id.begin(), id.end(), obj()->savedTable);
        obj()->skinHistogram[c] = {10, 10, 10};
        obj()->skinCount = 10;
        obj()->skinPercentage = 5;
    }
    RecordMemory ctxMem{30516}, objMem{65124};
};

// The expected outputs follow the distance from 138: the first 40 count in full, the next 40 by
// half and the rest by a quarter. Mean 18 is 120 below, so 40 + 20 + 10 = 70 and 117 becomes 187;
// mean 250 is 112 above, so 40 + 20 + 8 = 68 and 117 becomes 49.
TEST_F(SmartPortrait, SkinCurveTowardsTheTarget) {
    // Mean skin value -> the skin curve's pinned output at 117.
    const struct {
        int mean, y0;
    } cases[] = {{138, 117}, {98, 157}, {58, 177}, {18, 187}, {218, 57}, {178, 77}, {148, 107}, {250, 49}};
    PlanarTestImage img(8, 8);
    KakouImg k = img.kakou();
    for (auto c : cases) {
        reset();
        provideSkin(c.mean);
        // Mode 2 works from the skin statistics already in obj; the image is all zero and plays no
        // part in the expected table. The table is complete even though the result is negative.
        EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 2),
                  -912);  // no whole-image statistics
        const auto expected = compose(curve(117, c.y0), curve(128, 128));
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(channel(obj(), ch), expected) << "mean " << c.mean;
        EXPECT_NEAR(obj()->colorTable[117], c.y0, 1) << "mean " << c.mean;
        EXPECT_TRUE(obj()->flags & kQZFlagTablePending);
    }
}

TEST_F(SmartPortrait, StrengthCurve) {
    PlanarTestImage img(4, 4);
    KakouImg k = img.kakou();
    // Mean 138 gives the identity as skin curve, so what remains in the table is the strength
    // curve through (128, 128 + 25).
    provideSkin(138);
    QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 25, 2);
    EXPECT_EQ(channel(obj(), 1), curve(128, 153));
    EXPECT_EQ(obj()->colorTable[64], 82);
    EXPECT_EQ(obj()->colorTable[192], 210);
    EXPECT_NEAR(obj()->colorTable[128], 153, 1);
}

TEST_F(SmartPortrait, BacklightStatisticsAddTheirCurve) {
    PlanarTestImage img(4, 4);
    KakouImg k = img.kakou();
    provideSkin(138);
    obj()->flags |= kQZFlagBacklightStats;
    // s0 = 0 (read as 1), s1 = 2, s2 = 10, s3 = 5, s4 = 8: s3 / (s2 + s4) = 0.28, r = 0.8 -> 50 + 37.
    const int stats[6] = {0, 0, 2, 10, 5, 8};
    std::copy(stats, stats + 6, obj()->backlightStats);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 2), -912);
    EXPECT_EQ(obj()->backlightStats[0], 1);
    EXPECT_EQ(channel(obj(), 0), compose(compose(curve(117, 117), curve(128, 128)), curve(50, 87)));
    // Statistics that would divide by zero add nothing.
    obj()->backlightStats[3] = 0;
    // s2 and s4 sit in entries 3 and 5 and their sum is the divisor, so both have to be 0 for this
    // case.
    obj()->backlightStats[5] = 0;
    QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 2);
    // The backlight curve of the first call is gone: the preview built the table anew instead of
    // adding to the last one.
    EXPECT_EQ(channel(obj(), 0), curve(117, 117));
    obj()->flags |= kQZFlagImageStats;
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 2), 1);
}

TEST_F(SmartPortrait, PreviewResultCodes) {
    PlanarTestImage img(8, 8), other(8, 7);
    KakouImg k = img.kakou(), o = other.kakou();
    const QZFaceRect face{0, 0, 7, 7};
    // Zeroed but not passed to QZ_Init, which the preview detects and refuses.
    RecordMemory blankCtx(30516), blankObj(65124);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(nullptr, obj(), &k, nullptr, 0, 0, 1), -901);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), nullptr, &k, nullptr, 0, 0, 1), -902);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), nullptr, nullptr, 0, 0, 1), -903);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(blankCtx.as<QZWorkContext>(), obj(), &k, nullptr, 0, 0, 1), -904);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), blankObj.as<QZWorkObject>(), &k, nullptr, 0, 0, 1), -905);
    KakouImg bad = k;
    bad.planeLayout = 0;
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &bad, nullptr, 0, 0, 1), -906);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, &o, 0, 0, 1), -907);
    // No faces are set yet, so these mode 1 calls would also earn -911: the strength check comes
    // before the one for faces.
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 51, 1), -909);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, -51, 1), -909);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 1), -911);  // no faces
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 3), -910);
    ASSERT_EQ(QZ_SetDetectedFaceRes(obj(), 8, 1, &face), 1);
    // One face is set, so 2 and -1 are refused here while 0 and 1 are accepted below; the number
    // may equal the face count.
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 2, 0, 1), -908);
    EXPECT_EQ(QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, -1, 0, 1), -908);
    EXPECT_EQ(ctx()->lastResult, -908);
    EXPECT_EQ(testsupport::quietly([&] { return QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 1, 0, 1); }), -913);
    EXPECT_EQ(testsupport::quietly([&] { return QZ_PreviewSmartPortrait(ctx(), obj(), &k, nullptr, 0, 0, 1); }), -913);
    EXPECT_EQ(QZ_PreviewSmartPortrait(ctx(), obj(), &k, nullptr, 0, 0, 2), -912);
}

// A uniform skin-coloured face with mean value c, on a grey surround.
PlanarTestImage faceImage(int r, int g, int b) {
    PlanarTestImage img(40, 30);
    img.fill([&](int x, int y, int rgb[3]) {
        const bool face = x >= 10 && x < 30 && y >= 5 && y < 25;
        rgb[0] = face ? r : 128, rgb[1] = face ? g : 128, rgb[2] = face ? b : 128;
    });
    return img;
}

TEST_F(SmartPortrait, FacePreviewMeasuresTheSkinOfTheFace) {
    struct {
        int r, g, b;
        int y0;
    } cases[] = {
        {255, 110, 49, 117},  // mean 138: identity
        {170, 80, 44, 157},   // mean 98
        {100, 50, 24, 177},   // mean 58
    };
    for (auto c : cases) {
        reset();
        PlanarTestImage img = faceImage(c.r, c.g, c.b);
        KakouImg k = img.kakou();
        // The rectangle is given for an image twice as wide and reaches past the image: scaled, then clipped.
        const QZFaceRect face{20, 10, 200, 49};
        // Halving from width 80 to 40 gives (10, 5) to (100, 24), and the right side is cut at 39.
        // Columns 30 to 39 are grey and do not count as skin, which leaves the 20 x 20 face.
        ASSERT_EQ(QZ_SetDetectedFaceRes(obj(), 80, 1, &face), 1);
        PlanarTestImage out(40, 30);
        KakouImg o = out.kakou();
        testing::internal::CaptureStdout();
        const int result = QZ_PreviewSmartPortrait2(ctx(), obj(), &k, &o, 0, 0, 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -913);
        EXPECT_NE(printed.find(" Mean Value of Image's luminosity = "), std::string::npos);
        EXPECT_EQ(obj()->skinCount, 20 * 20) << c.r;
        EXPECT_EQ(channel(obj(), 0), curve(117, c.y0)) << c.r;
        // out carries the table.
        EXPECT_EQ(out.at(1, 15, 15), obj()->colorTable[256 + c.g]);
    }
}

TEST_F(SmartPortrait, MeanLineOncePerFace) {
    PlanarTestImage img = faceImage(170, 80, 44);
    KakouImg k = img.kakou();
    // The two rectangles split the face into halves that touch without overlapping, both of mean
    // 98, so measuring them together gives the same curve as one whole face.
    const QZFaceRect faces[2] = {{10, 5, 19, 24}, {20, 5, 29, 24}};
    ASSERT_EQ(QZ_SetDetectedFaceRes(obj(), 40, 2, faces), 1);
    testing::internal::CaptureStdout();
    QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 0, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    int lines = 0;
    for (std::size_t at = 0; (at = printed.find("luminosity", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(channel(obj(), 2), curve(117, 157));
}

TEST_F(SmartPortrait, FaceWithoutSkinLeavesTheIdentity) {
    PlanarTestImage img = faceImage(128, 128, 128);
    KakouImg k = img.kakou();
    const QZFaceRect face{10, 5, 29, 24};
    ASSERT_EQ(QZ_SetDetectedFaceRes(obj(), 40, 1, &face), 1);
    testing::internal::CaptureStdout();
    // Strength 25 is asked for, yet without skin samples not even the strength curve is applied,
    // unlike in StrengthCurve.
    QZ_PreviewSmartPortrait2(ctx(), obj(), &k, nullptr, 0, 25, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(obj()->skinCount, 0);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(channel(obj(), ch), curve(128, 128));
}

TEST_F(SmartPortrait, WhiteBalance) {
    // Means 60, 60, 0: a channel without signal keeps gain 1 instead of dividing by zero.
    PlanarTestImage img(4, 4);
    img.fill(60, 60, 0);
    KakouImg k = img.kakou();
    for (int mode : {0, 3, 5}) {
        EXPECT_EQ(EIPWhiteBalance(ctx(), obj(), &k, nullptr, mode), 1);
        EXPECT_EQ(std::vector<std::uint8_t>(obj()->colorTable, obj()->colorTable + 768), identity()) << mode;
    }
    // Mode 0 keeps colours; mode 5 (keep factor 0) equalises the means; a larger gain above 1.5 is scaled.
    img.fill(200, 120, 150);
    EXPECT_EQ(EIPWhiteBalance(ctx(), obj(), &k, nullptr, 0), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(obj()->colorTable, obj()->colorTable + 768), identity());
    EXPECT_EQ(EIPWhiteBalance(ctx(), obj(), &k, nullptr, 5), 1);
    EXPECT_EQ(obj()->colorTable[200], 200);             // red is the reference
    EXPECT_NEAR(obj()->colorTable[256 + 120], 180, 1);  // gain 1.667 scaled to 1.5
    EXPECT_NEAR(obj()->colorTable[512 + 150], 180, 1);  // gain 1.333 scaled by the same 0.9
    // Means further apart than 90: nothing changes.
    img.fill(200, 100, 20);
    // The 7s mark the table: the means are 180 apart, so the call still returns 1 but entry 100
    // keeps its mark.
    for (int i = 0; i < 768; ++i) obj()->colorTable[i] = 7;
    EXPECT_EQ(EIPWhiteBalance(ctx(), obj(), &k, nullptr, 5), 1);
    EXPECT_EQ(obj()->colorTable[100], 7);
}

TEST_F(SmartPortrait, LevelStretch) {
    PlanarTestImage img(16, 16);
    // x + 16 * y counts the pixels from 0 to 255, so values 50 to 105 occur three times and 106 to
    // 149 twice. Both end values thus fill a tail of 2 samples by themselves, which keeps the
    // bounds at 50 and 149.
    img.fill([](int x, int y, int rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 50 + (x + 16 * y) % 100; });
    KakouImg k = img.kakou();
    EXPECT_EQ(EIPLevel(ctx(), &k, nullptr, 7, 3), 1);
    // 256 pixels >> 7 = 2 samples per tail: bounds 50 and 149.
    EXPECT_EQ(ctx()->rgbTable[49], 0);
    EXPECT_EQ(ctx()->rgbTable[50], 0);
    EXPECT_EQ(ctx()->rgbTable[150], 255);
    EXPECT_EQ(ctx()->rgbTable[100], (100 - 50) * 255 / 99);
    img.fill(77, 77, 77);  // one value: range below 4 keeps the identity
    EXPECT_EQ(EIPLevel(ctx(), &k, nullptr, 7, 3), 1);
    EXPECT_EQ(ctx()->rgbTable[77], 77);
    // 200 lies above the image's only value and still goes to 255.
    EXPECT_EQ(ctx()->rgbTable[200], 255);
}

}  // namespace
