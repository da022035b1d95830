// Constant tables, descriptors, built-in textures and the colour space of the skin filter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/skinfilter/FaceTextures.h"
#include "imaging/skinfilter/SkinColourSpace.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "imaging/morph/FaceMeshData.h"

TEST(SkinWeights, RampsMatchTheirDefinition) {
    EXPECT_EQ(QZSFWEIGHT_BYTE[0], 0.0f);
    EXPECT_FLOAT_EQ(QZSFWEIGHT_BYTE[1], 0.00369f);
    EXPECT_FLOAT_EQ(QZSFWEIGHT_BYTE[255], 0.941176f);
    EXPECT_EQ(QZSFWEIGHT_BYTE_LONG[0], 0);
    EXPECT_EQ(QZSFWEIGHT_BYTE_LONG[1], 242);
    EXPECT_EQ(QZSFWEIGHT_BYTE_LONG[255], 61681);
    for (int i = 1; i < 256; ++i) {
        EXPECT_GT(QZSFWEIGHT_BYTE[i], QZSFWEIGHT_BYTE[i - 1]);
        EXPECT_EQ(QZSFWEIGHT_BYTE_LONG[i], (int)(QZSFWEIGHT_BYTE[i] * 65536.0 + 0.5));
    }
}

TEST(SkinWrap, DescriptorByFormat) {
    struct Case {
        int format, pixelBytes, result;
    };
    const Case cases[] = {{0, 4, 1}, {7, 4, 1}, {1, 3, 1}, {2, 2, 1}, {3, 2, 1}, {4, 2, 1}, {5, 1, 1}, {6, 0, 0}, {8, 0, 0}};
    char buf[4];
    for (const Case& c : cases) {
        _tmpQZSFImage d{};
        d.Padding = 7;
        d.iMapReference = 9;
        EXPECT_EQ(QZImageWrapQZImage(&d, 10, 4, c.format, buf), c.result) << c.format;
        if (!c.result) continue;
        EXPECT_EQ(d.PixelBytes, c.pixelBytes);
        EXPECT_EQ(d.MemPitch, 10 * c.pixelBytes);
        EXPECT_EQ(d.XResolution, 96);
        EXPECT_EQ(d.MemType, 2);
        EXPECT_EQ(d.pBuffer, buf);
        EXPECT_EQ(d.Padding, 7);  // left as it was
        EXPECT_EQ(d.iMapReference, 9);
    }
}

TEST(FaceTextures, DescriptorsAndMargins) {
    EXPECT_EQ(GlobalFace4Mask.Width, 256);
    EXPECT_EQ(GlobalFace4Mask.Height, 340);
    EXPECT_EQ(GlobalFace4Mask.MemPitch, 1024);
    EXPECT_EQ(GlobalFace4Mask.Format, 7);
    EXPECT_EQ(GlobalFace4Mask.XResolution, 96);
    EXPECT_EQ(GlobalFaceAging.Width, 512);
    EXPECT_EQ(GlobalFaceAging.Height, 680);
    EXPECT_EQ(GlobalFaceAging.MemPitch, 2048);
    // Spans that run past a texture read its edge texels: the outer five are left blank.
    for (const _tmpQZSFImage* t : {&GlobalFace4Mask, &GlobalFaceAging}) {
        const auto* px = reinterpret_cast<const unsigned char*>(t->pBuffer);
        const bool aging = t == &GlobalFaceAging;
        for (int y = 0; y < t->Height; ++y)
            for (int x = 0; x < t->Width; ++x) {
                if (x < t->Width - 5 && y < t->Height - 5) continue;
                const unsigned char* p = px + (size_t)y * t->MemPitch + x * 4;
                ASSERT_EQ(p[0], aging ? 128 : 0) << x << "," << y;
                ASSERT_EQ(p[1], aging ? 128 : 0);
                ASSERT_EQ(p[2], 0);
                ASSERT_EQ(p[3], 0);
            }
    }
}

// Texel of the 256 x 340 texture at a model-space point of the mesh.
static const unsigned char* face4At(double mx, double my) {
    const int tx = (int)((mx + 256.0) * 256.0 / 511.0);
    const int ty = (int)((255.0 - my) * 340.0 / 511.0);
    return Face4Buffer + ((size_t)ty * 256 + tx) * 4;
}

TEST(FaceTextures, MasksLineUpWithTheMesh) {
    const float* v = pROMGeomData->pVertex;
    auto centre = [&](int first) {
        double x = 0, y = 0;
        for (int i = first; i < first + 8; ++i) x += v[i * 3] / 8.0, y += v[i * 3 + 1] / 8.0;
        return std::pair<double, double>(x, y);
    };
    for (int eye : {0, 8}) {
        const auto [x, y] = centre(eye);
        const unsigned char* t = face4At(x, y);
        EXPECT_EQ(t[0], 0) << "smoothing mask has an eye hole";
        EXPECT_GT(t[1], 200) << "tone mask covers the eye";
        EXPECT_EQ(t[3], 255) << "pupil spot";
    }
    // Mouth centre: a hole in byte 0; byte 1 keeps the lips but has a thin gap.
    double mx = 0, my = 0;
    for (int i = 26; i < 38; ++i) mx += v[i * 3] / 12.0, my += v[i * 3 + 1] / 12.0;
    EXPECT_EQ(face4At(mx, my)[0], 0);
    EXPECT_GT(face4At(v[29 * 3], v[29 * 3 + 1] - 4)[1], 200);  // upper lip
    // Cheek below the eye and forehead: skin in bytes 0 and 1, highlight in byte 2.
    const auto [ex, ey] = centre(0);
    EXPECT_GT(face4At(ex, ey - 42)[2], 200);
    EXPECT_GT(face4At(ex, ey - 42)[0], 200);
    EXPECT_GT(face4At(0, v[96 * 3 + 1] - 8)[2], 200);
    // Far outside the head nothing is painted; below the chin the neck is.
    EXPECT_EQ(face4At(-240, 200)[0], 0);
    EXPECT_EQ(face4At(-240, 200)[1], 0);
    EXPECT_GT(face4At(0, v[141 * 3 + 1] - 40)[0], 200);
    // The byte-3 spots are hard edged: only 0 and 255.
    for (size_t i = 0; i < sizeof Face4Buffer; i += 4) ASSERT_TRUE(Face4Buffer[i + 3] == 0 || Face4Buffer[i + 3] == 255);
}

TEST(FaceTextures, UnpackRejectsDamagedData) {
    std::vector<unsigned char> out((size_t)kFace4Width * kFace4Height * 4);
    EXPECT_TRUE(UnpackFaceTexture(kFace4Packed, kFace4PackedSize, kFace4Width, kFace4Height, out.data()));
    EXPECT_FALSE(UnpackFaceTexture(kFace4Packed, kFace4PackedSize - 1, kFace4Width, kFace4Height, out.data()));
    std::vector<unsigned char> junk(kFace4PackedSize + 40, 0xFF);
    EXPECT_FALSE(UnpackFaceTexture(junk.data(), junk.size(), kFace4Width, kFace4Height, out.data()));
}

// Lightness, saturation and hue through the division tables.
class SkinColourSpace : public ::testing::Test {
protected:
    void SetUp() override {
        skinfilter::fillDivisionTables(l.get(), f.get());
        t = {l.get(), f.get()};
    }
    skinfilter::Lsh lsh(int r, int g, int b) {
        return skinfilter::toLsh(QZSFWEIGHT_BYTE_LONG[r], QZSFWEIGHT_BYTE_LONG[g], QZSFWEIGHT_BYTE_LONG[b], t);
    }
    std::unique_ptr<int[]> l{new int[65536]};
    std::unique_ptr<float[]> f{new float[131072]};
    skinfilter::DivisionTables t{};
};

TEST_F(SkinColourSpace, HueAroundTheCircle) {
    EXPECT_EQ(l[0], 0);
    struct Case {
        int r, g, b;
        double turns;
    };
    // Primary and secondary colours, including the half of the circle whose hue product needs
    // more than 32 bits (cyan, blue, magenta).
    const Case cases[] = {{255, 0, 0, 0.0},        {255, 255, 0, 1 / 6.0}, {0, 255, 0, 2 / 6.0},
                          {0, 255, 255, 3 / 6.0},  {0, 0, 255, 4 / 6.0},   {255, 0, 255, 5 / 6.0},
                          {255, 0, 128, 11 / 12.0}};
    for (const Case& c : cases) {
        const auto v = lsh(c.r, c.g, c.b);
        EXPECT_NEAR(v.H / 65536.0, c.turns, 0.01) << c.r << "," << c.g << "," << c.b;
        EXPECT_GE(v.H, 0);
        EXPECT_LE(v.H, 65536);
    }
    EXPECT_EQ(lsh(90, 90, 90).S, 0);
    EXPECT_EQ(lsh(90, 90, 90).H, 0);
    EXPECT_EQ(lsh(255, 255, 255).L, 61681);
}

TEST_F(SkinColourSpace, HueDistanceTakesTheShortWay) {
    const int justAbove = lsh(200, 62, 60).H;  // red, a little toward yellow
    const int justBelow = lsh(200, 60, 62).H;  // red, a little toward magenta
    EXPECT_LT(justAbove, 1000);
    EXPECT_GT(justBelow, 64536);
    EXPECT_LT(skinfilter::hueDistance(justAbove, justBelow), 1000);
    EXPECT_LT(skinfilter::hueDistance(justBelow, justAbove), 1000);
    EXPECT_EQ(skinfilter::hueDistance(0, 32768), 32768);
}

TEST(SkinToneTarget, TargetsFromTheSkinColour) {
    struct Case {
        unsigned char skin[3];
        ESkinToneMode mode;
        unsigned char want[3];
    };
    const unsigned char none[3] = {0, 0, 0};
    const Case cases[] = {
        {{120, 150, 200}, kSkinToneLighter, {220, 250, 255}},  // capped, spread 35: no boost
        {{120, 150, 200}, kSkinToneDarker, {0, 30, 80}},       // spread exactly 80: not halved
        {{100, 150, 200}, kSkinToneDarker, {0, 25, 50}},       // spread 100: halved
        {{40, 100, 200}, kSkinToneLighter, {210, 255, 255}},   // spread 115 after the cap: x 1.5, capped
    };
    for (const Case& c : cases) {
        unsigned char got[3];
        GetSkinToneTarget(c.skin, c.mode, none, got);
        EXPECT_EQ(got[0], c.want[0]);
        EXPECT_EQ(got[1], c.want[1]);
        EXPECT_EQ(got[2], c.want[2]);
    }
    const unsigned char custom[3] = {9, 8, 7};
    unsigned char got[3];
    GetSkinToneTarget(cases[0].skin, kSkinToneCustom, custom, got);
    EXPECT_EQ(got[0], 9);
    EXPECT_EQ(got[2], 7);
}
