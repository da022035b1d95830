// Skin filter set-up, masks and effects on small synthetic portraits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <cstring>
#include <vector>

#include "imaging/skinfilter/MorphAllocator.h"
#include "imaging/skinfilter/SkinFilter.h"
#include "SkinTestSupport.h"

using skintest::makePortrait;
using skintest::Picture;
using skintest::Portrait;

namespace {

const unsigned char* maskAt(const CSkinFilter& f, int x, int y) {
    const _tmpQZSFImage& m = f.state().m_FaceMask.MaskImg;
    return reinterpret_cast<const unsigned char*>(m.pBuffer) + (size_t)y * m.MemPitch + x * 4;
}

}  // namespace

TEST(SkinFilterInit, FaceBoxFromThePoints) {
    struct Case {
        const char* name;
        float dx, dy;  // shift of all points
        int top, bottom, left, right;
    };
    // Points span x 50..150 and y 60..190 (w 101, h 131): 20 % of the spread to the sides and
    // above, three heights below (capped at 260).
    const Case cases[] = {
        {"level face", 0, 0, 33, 260, 29, 170},
        {"partly left of and above the image", -70, -80, 0, 260, 0, 100},
        {"partly right of the image", 60, -20, 13, 260, 89, 200},
    };
    for (const Case& c : cases) {
        Portrait p = makePortrait();
        for (auto& pt : p.pts) pt.x += c.dx, pt.y += c.dy;
        CSkinFilter f;
        ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1) << c.name;
        EXPECT_EQ(f.state().m_nFacePosTop, c.top) << c.name;
        EXPECT_EQ(f.state().m_nFacePosBottom, c.bottom) << c.name;
        EXPECT_EQ(f.state().m_nFacePosLeft, c.left) << c.name;
        EXPECT_EQ(f.state().m_nFacePosRight, c.right) << c.name;
        EXPECT_EQ(std::memcmp(f.points(), p.pts, sizeof p.pts), 0);
    }
    // A short face reaches three heights below, not to the image bottom.
    Portrait p = makePortrait();
    for (auto& pt : p.pts) pt.y = 40 + (pt.y - 60) * 0.2f;  // y 40..66, h 27
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    EXPECT_EQ(f.state().m_nFacePosTop, 34);  // 40 - 5.4
    EXPECT_EQ(f.state().m_nFacePosBottom, 66 + 81);
}

TEST(SkinFilterInit, NoPixelsLeavesTheFilterEnded) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    EXPECT_TRUE(f.hasMask());
    EXPECT_TRUE(f.hasGeometry());
    _tmpQZSFImage empty = p.pic.desc;
    empty.pBuffer = nullptr;
    EXPECT_EQ(f.Init(&empty, p.pts), 0);
    EXPECT_FALSE(f.hasMask());
    EXPECT_FALSE(f.hasGeometry());
    EXPECT_EQ(f.End(), 1);
    EXPECT_EQ(f.End(), 1);  // ending twice frees nothing twice
    CSkinFilter never;      // destroyed without being prepared
}

TEST(SkinFilterPrepare, MasksOfAPortrait) {
    Portrait p = makePortrait();
    const Picture before = p.pic;
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    EXPECT_EQ(p.pic.pixels, before.pixels) << "set-up does not touch the photo";
    std::filesystem::create_directories(skintest::outDir());
    skintest::writeMaskPng(f, "skin_synthetic_mask.png");
    // Skin colour close to the painted skin (red 200, green 150, blue 125).
    const unsigned char* bgr = f.state().m_SkinColorBGR;
    EXPECT_NEAR(bgr[2], 200, 6);
    EXPECT_NEAR(bgr[1], 150, 6);
    EXPECT_NEAR(bgr[0], 125, 6);
    EXPECT_GT(f.state().m_fSkinColorYDev, 0.5f);
    // Cheek: skin in bytes 0 and 1; background: 5 or less; eye: hole in byte 0.
    EXPECT_GT(maskAt(f, 75, 125)[0], 150);
    EXPECT_GT(maskAt(f, 75, 125)[1], 150);
    EXPECT_LE(maskAt(f, 5, 5)[0], 5);
    EXPECT_LE(maskAt(f, 5, 5)[1], 5);
    EXPECT_LE(maskAt(f, 128, 95)[0], 40);
    // The sampling patches are marked in byte 3 (first patch: 0.15 d along, 0.2 d down from
    // the image-left outer eye corner; d = 80).
    EXPECT_EQ(maskAt(f, 72, 111)[3], 255);
}

TEST(SkinFilterPrepare, FlatSkinColourStretchesTo5And255) {
    Portrait p = makePortrait();
    for (int y = 0; y < p.pic.height; ++y)
        for (int x = 0; x < p.pic.width; ++x) p.pic.set(x, y, 200, 150, 125);
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    // Every pixel has distance 0: the kept mask is the texture's own shape, stretched so that
    // its smallest value becomes 5 and its largest 255, in bytes 0 and 1 alike; the background
    // is lifted to 5 with it.
    for (int b : {0, 1}) {
        int lo = 256, hi = -1, atFloor = 0;
        for (int y = 0; y < p.pic.height; ++y)
            for (int x = 0; x < p.pic.width; ++x) {
                const int v = maskAt(f, x, y)[b];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                atFloor += v == 5;
            }
        EXPECT_GE(hi, 254) << b;  // the 16.16 stretch factor is cut, so the top lands on 254 or 255
        EXPECT_EQ(lo, 5) << b;
        EXPECT_EQ(maskAt(f, 5, 5)[b], 5) << b << ": background";
        EXPECT_GT(atFloor, 1000) << b;
    }
}

TEST(SkinFilterPrepare, HueJustBelowAFullTurnMatchesSkinJustAbove) {
    // The face is red turned slightly toward magenta (hue just below one full turn); the sampling
    // patches are red turned slightly toward yellow (just above 0). The short way round they are
    // the same colour, so the face stays skin.
    Portrait p = makePortrait(7, 200, 60, 64);
    CSkinFilter probe;
    ASSERT_EQ(probe.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(probe.PrepareSFData(&p.pic.desc), 1);
    for (int y = 0; y < p.pic.height; ++y)
        for (int x = 0; x < p.pic.width; ++x)
            if (maskAt(probe, x, y)[3] == 255 && p.pic.at(x, y)[0] > 150) p.pic.set(x, y, 200, 64, 60);
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    EXPECT_GT(f.state().m_SkinColorBGR[1], f.state().m_SkinColorBGR[0]) << "sampled skin is toward yellow";
    EXPECT_GT(maskAt(f, 100, 200)[0], 150) << "neck kept as skin";
    EXPECT_GT(maskAt(f, 75, 135)[1], 150) << "cheek kept as skin";
    EXPECT_LE(maskAt(f, 5, 5)[1], 5) << "background is not";
}

TEST(SkinFilterPrepare, SampleCounts) {
    // Eye corners 13 pixels apart on the last row: only one sampling patch reaches into the
    // image and it yields one sample; the spreads are 0 rather than a division by zero.
    Picture pic(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) pic.set(x, y, 180, 120, 100);
    _tmpQZSFPoint pts[16];
    for (auto& q : pts) q = {20, 20};
    pts[6] = {10, 29};
    pts[4] = {23, 29};
    pts[12] = {30, 10}, pts[13] = {5, 10}, pts[14] = {5, 29}, pts[15] = {30, 29};
    CSkinFilter f;
    ASSERT_EQ(f.Init(&pic.desc, pts), 1);
    ASSERT_EQ(f.PrepareSFData(&pic.desc), 1);
    EXPECT_EQ(f.state().m_fSkinColorYDev, 0.0f);
    EXPECT_EQ(f.state().m_uSkinColorDev, 0u);
    EXPECT_EQ(f.state().m_fSkinColorAngle, 30.0f);
    EXPECT_NEAR(f.state().m_SkinColorBGR[2], 180, 2);
    EXPECT_NEAR(f.state().m_SkinColorBGR[0], 100, 2);

    // Coinciding eye corners: no patch, no sample, black skin, no crash.
    pts[4] = pts[6];
    CSkinFilter g;
    ASSERT_EQ(g.Init(&pic.desc, pts), 1);
    ASSERT_EQ(g.PrepareSFData(&pic.desc), 1);
    EXPECT_EQ(g.state().m_SkinColorBGR[0], 0);
    EXPECT_EQ(g.state().m_SkinColorBGR[2], 0);
    EXPECT_EQ(g.state().m_fSkinColorAngle, 30.0f);
}

TEST(SkinFilterHighLight, ThresholdIsClampedAndWrittenBack) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    std::vector<unsigned char> out((size_t)p.pic.width * p.pic.height, 1);
    _tmpQZSFImage hl{};
    QZImageWrapQZImage(&hl, p.pic.width, p.pic.height, 5, out.data());
    const int mode = 1;
    float t = 120;
    f.GetHighLightMask(&p.pic.desc, t, mode, &hl);
    EXPECT_EQ(t, 100.0f);
    t = -5;
    f.GetHighLightMask(&p.pic.desc, t, mode, &hl);
    EXPECT_EQ(t, 0.0f);
    // Threshold 0: only pixels brighter than 200 count; the skin here is not.
    int lit = 0;
    for (unsigned char v : out) lit += v != 0;
    EXPECT_EQ(lit, 0);
    t = 100;  // every pixel of a highlight zone counts; the brightest, at full zone weight, ~240
    f.GetHighLightMask(&p.pic.desc, t, mode, &hl);
    int top = 0;
    for (unsigned char v : out) top = std::max(top, (int)v);
    EXPECT_GT(top, 200);
    EXPECT_LE(top, 241);
    EXPECT_EQ(out[5], 0) << "outside every zone";
}

TEST(SkinFilterDeGloss, ChannelOrderInFormats7And1) {
    Portrait p7 = makePortrait(7);
    // A shiny forehead.
    for (int y = 50; y < 75; ++y)
        for (int x = 80; x < 120; ++x) p7.pic.set(x, y, 250, 235, 225);
    for (int y = 0; y < p7.pic.height; ++y)
        for (int x = 0; x < p7.pic.width; ++x) p7.pic.at(x, y)[3] = 7;
    Picture p1 = p7.pic.converted(1);
    CSkinFilter f7, f1;
    ASSERT_EQ(f7.Init(&p7.pic.desc, p7.pts), 1);
    ASSERT_EQ(f7.PrepareSFData(&p7.pic.desc), 1);
    ASSERT_EQ(f1.Init(&p1.desc, p7.pts), 1);
    ASSERT_EQ(f1.PrepareSFData(&p1.desc), 1);
    ASSERT_EQ(std::memcmp(f7.state().m_SkinColorBGR, f1.state().m_SkinColorBGR, 3), 0);

    const Picture before7 = p7.pic;
    float t = 40, s = 35;
    int mode = 1;
    EXPECT_EQ(f7.SkinDeGloss(&p7.pic.desc, t, s, mode), 1);
    t = 40;
    EXPECT_EQ(f1.SkinDeGloss(&p1.desc, t, s, mode), 1);
    int changed = 0;
    for (int y = 0; y < p7.pic.height; ++y)
        for (int x = 0; x < p7.pic.width; ++x) {
            const std::uint8_t* a = p7.pic.at(x, y);
            const std::uint8_t* b = p1.at(x, y);
            const std::uint8_t* o = before7.at(x, y);
            // Same colours, mirrored byte order (format 1 stores blue first).
            ASSERT_NEAR(a[0], b[2], 1);
            ASSERT_NEAR(a[1], b[1], 1);
            ASSERT_NEAR(a[2], b[0], 1);
            const bool moved = std::memcmp(a, o, 3) != 0;
            changed += moved;
            // Alpha is set on the pixels the highlight reaches (a superset of the moved ones) only.
            if (moved) { EXPECT_EQ(a[3], 255); }
            if (a[3] == 7) { EXPECT_FALSE(moved); }
            ASSERT_TRUE(a[3] == 7 || a[3] == 255);
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(p7.pic.at(2, 2)[3], 7) << "background keeps its alpha";
    // The shiny pixels moved toward the (darker) skin colour.
    EXPECT_LT(p7.pic.at(100, 72)[0] + p7.pic.at(100, 72)[1], 250 + 235);

    float zero = 0;
    EXPECT_EQ(f7.SkinDeGloss(&p7.pic.desc, t, zero, mode), 0);
}

TEST(SkinFilterDeGloss, StrengthAbove100StaysInRange) {
    Portrait p = makePortrait();
    for (int y = 50; y < 75; ++y)
        for (int x = 80; x < 120; ++x) p.pic.set(x, y, 255, 250, 245);
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    const Picture before = p.pic;
    float t = 100, s = 400;
    int mode = 1;
    ASSERT_EQ(f.SkinDeGloss(&p.pic.desc, t, s, mode), 1);
    // Overshooting the skin colour must not wrap a bright pixel into a dark one or back.
    const unsigned char* skin = f.state().m_SkinColorBGR;
    for (int y = 50; y < 75; ++y)
        for (int x = 80; x < 120; ++x) {
            const std::uint8_t* a = p.pic.at(x, y);
            const std::uint8_t* o = before.at(x, y);
            ASSERT_LE(a[0], o[0]);  // moved down toward skin red (below 255), never wrapped up
            if (a[0] != o[0]) { ASSERT_LE(std::abs(a[0] - skin[2]), std::abs(o[0] - skin[2]) * 3); }
        }
}

TEST(SkinFilterTone, TargetsAndStrength) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    const Picture before = p.pic;
    unsigned char colour[3] = {1, 2, 3};
    float zero = 0;
    EXPECT_EQ(f.SkinTone(&p.pic.desc, colour, zero, kSkinToneLighter), 1);
    EXPECT_EQ(p.pic.pixels, before.pixels);
    EXPECT_EQ(colour[0], 1) << "strength 0 writes no colour";

    float s = 50;
    EXPECT_EQ(f.SkinTone(&p.pic.desc, colour, s, kSkinToneLighter), 1);
    unsigned char want[3];
    GetSkinToneTarget(f.state().m_SkinColorBGR, kSkinToneLighter, colour, want);
    EXPECT_EQ(std::memcmp(colour, want, 3), 0) << "the applied target is written back";
    // Skin got lighter, much more than the background did.
    auto lum = [](const Picture& q, int x, int y) { return q.at(x, y)[0] + q.at(x, y)[1] + q.at(x, y)[2]; };
    const int skinGain = lum(p.pic, 75, 125) - lum(before, 75, 125);
    const int bgGain = std::abs(lum(p.pic, 5, 5) - lum(before, 5, 5));
    EXPECT_GT(skinGain, 20);
    EXPECT_LE(bgGain, 6);
}

TEST(SkinFilterTone, StrengthAbove106DoesNotWrap) {
    Portrait p = makePortrait(7, 250, 240, 235);
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    const Picture before = p.pic;
    unsigned char colour[3];
    float s = 400;
    ASSERT_EQ(f.SkinTone(&p.pic.desc, colour, s, kSkinToneLighter), 1);
    for (int y = 100; y < 140; ++y)
        for (int x = 60; x < 140; ++x)
            ASSERT_GE(p.pic.at(x, y)[0] + 0, before.at(x, y)[0] - 1) << "bright skin got lighter, never wrapped";
}

TEST(SkinFilterSmooth, GateAtMaskByte40AndFaceBox) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    // The box from the points holds the whole mask here; a narrower one (as a face far off the
    // mask's middle would give) must keep the smoothing inside it.
    _tmpSFObject& state = const_cast<_tmpSFObject&>(f.state());
    state.m_nFacePosTop += 50;
    state.m_nFacePosLeft += 30;
    state.m_nFacePosRight -= 30;
    const Picture before = p.pic;
    EXPECT_EQ(f.SkinSmooth(&p.pic.desc, 0.0f, 1.0f), 0);
    EXPECT_EQ(f.SkinSmooth(&p.pic.desc, 3.0f, -0.1f), 0);
    EXPECT_EQ(p.pic.pixels, before.pixels);
    ASSERT_EQ(f.SkinSmooth(&p.pic.desc, 3.0f, 1.0f), 1);
    // Radius 3 gives windows of r = 6, K = 13: the windows start at the box's top row and left
    // column (or K), stop before its right column, and write their centre r up and left.
    const int r = 6, K = 2 * r + 1;
    const int top = std::max(state.m_nFacePosTop, K) - r, left = std::max(state.m_nFacePosLeft, K) - r;
    const int right = state.m_nFacePosRight - r;
    int changed = 0, skinOutsideTheBox = 0;
    for (int y = 0; y < p.pic.height; ++y)
        for (int x = 0; x < p.pic.width; ++x) {
            const bool same = std::memcmp(p.pic.at(x, y), before.at(x, y), 3) == 0;
            if (maskAt(f, x, y)[0] <= 40) {
                ASSERT_TRUE(same) << x << "," << y << " mask " << (int)maskAt(f, x, y)[0];
            } else if (y < top || x < left || x >= right) {
                ++skinOutsideTheBox;
                ASSERT_TRUE(same) << x << "," << y << " lies outside the face box";
            }
            changed += !same;
        }
    EXPECT_GT(changed, 2000);
    EXPECT_GT(skinOutsideTheBox, 2000) << "skin the box, not the mask, leaves alone";
    // Radius 0.5 gives zero weights: nothing moves.
    const Picture mid = p.pic;
    ASSERT_EQ(f.SkinSmooth(&p.pic.desc, 0.5f, 1.0f), 1);
    EXPECT_EQ(p.pic.pixels, mid.pixels);
}

// The smoothing gate just below, at and just above 40: columns of mask byte 39, 40 and 41 over
// hard black and white stripes, where every blended pixel moves by several levels.
TEST(SkinFilterSmooth, MaskThresholdBoundaries) {
    const struct {
        int maskByte;
        bool smoothed;
    } cases[] = {{39, false}, {40, false}, {41, true}};
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    for (int y = 0; y < p.pic.height; ++y)
        for (int x = 0; x < p.pic.width; ++x) {
            const int v = (x + y) % 2 ? 255 : 0;
            p.pic.set(x, y, v, v, v);
            const_cast<unsigned char*>(maskAt(f, x, y))[0] = static_cast<unsigned char>(cases[x % 3].maskByte);
        }
    const Picture before = p.pic;
    ASSERT_EQ(f.SkinSmooth(&p.pic.desc, 6.0f, 1.0f), 1);
    int changed[3] = {0, 0, 0};
    for (int y = 0; y < p.pic.height; ++y)
        for (int x = 0; x < p.pic.width; ++x) changed[x % 3] += std::memcmp(p.pic.at(x, y), before.at(x, y), 3) != 0;
    for (int i = 0; i < 3; ++i) {
        if (cases[i].smoothed)
            EXPECT_GT(changed[i], 3000) << "mask byte " << cases[i].maskByte;
        else
            EXPECT_EQ(changed[i], 0) << "mask byte " << cases[i].maskByte;
    }
}

TEST(SkinFilterSmooth, TinyRadiusPushesAwayWithoutOverflow) {
    // Radius 0.4 gives small negative weights: pixels move away from their box mean. A radius of
    // 1e-7 gives enormous ones; the pixels must move the same way (saturating), never wrap.
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    const Picture before = p.pic;
    Picture mild = p.pic;
    ASSERT_EQ(f.SkinSmooth(&mild.desc, 0.4f, 1.0f), 1);
    ASSERT_EQ(f.SkinSmooth(&p.pic.desc, 1e-7f, 1.0f), 1);
    int agree = 0, both = 0;
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 200; ++x)
            for (int k = 0; k < 3; ++k) {
                const int o = before.at(x, y)[k], a = mild.at(x, y)[k], b = p.pic.at(x, y)[k];
                if (a == o || b == o) continue;
                ++both;
                agree += (a > o) == (b > o);
                ASSERT_GE(std::abs(b - o), std::abs(a - o)) << x << "," << y;
            }
    EXPECT_GT(both, 1000);
    EXPECT_EQ(agree, both);
}

TEST(SkinFilterLifecycle, OperationsWithoutMaskOrOnAnotherImageTouchNothing) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    unsigned char colour[3] = {0, 0, 0};
    float t = 40, s = 35, tone = 50;
    int mode = 1;
    const Picture before = p.pic;
    // Before PrepareSFData and after ReleaseObjMask there is no mask.
    EXPECT_EQ(f.SkinDeGloss(&p.pic.desc, t, s, mode), 0);
    EXPECT_EQ(f.SkinTone(&p.pic.desc, colour, tone, kSkinToneLighter), 0);
    EXPECT_EQ(f.SkinSmooth(&p.pic.desc, 3, 1), 0);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    EXPECT_EQ(f.ReleaseObjMask(), 1);
    EXPECT_FALSE(f.hasMask());
    EXPECT_EQ(f.SkinDeGloss(&p.pic.desc, t, s, mode), 0);
    EXPECT_EQ(f.SkinTone(&p.pic.desc, colour, tone, kSkinToneLighter), 0);
    EXPECT_EQ(f.SkinSmooth(&p.pic.desc, 3, 1), 0);
    EXPECT_EQ(p.pic.pixels, before.pixels);

    // A prepared filter and an image of another size or format.
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    Picture bigger(260, 300);
    Picture other = p.pic.converted(1);
    for (Picture* q : {&bigger, &other}) {
        const Picture keep = *q;
        EXPECT_EQ(f.PrepareSFData(&q->desc), 0);
        EXPECT_EQ(f.SkinDeGloss(&q->desc, t, s, mode), 0);
        EXPECT_EQ(f.SkinTone(&q->desc, colour, tone, kSkinToneLighter), 0);
        EXPECT_EQ(f.SkinSmooth(&q->desc, 3, 1), 0);
        EXPECT_EQ(q->pixels, keep.pixels);
    }
    // Formats the colour readers do not know are refused by the set-up.
    Picture grey(200, 260, 7);
    grey.desc.Format = 5;
    grey.desc.PixelBytes = 1;
    grey.desc.MemPitch = 200;
    CSkinFilter g;
    ASSERT_EQ(g.Init(&grey.desc, p.pts), 1);
    EXPECT_EQ(g.PrepareSFData(&grey.desc), 0);
}

TEST(SkinFilterMorph, StrengthZeroAndBadTargetsWriteNothing) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    Picture target(200, 260);
    std::fill(target.pixels.begin(), target.pixels.end(), 77);
    f.MorphEyesAndFace(&p.pic.desc, &target.desc, 0.0f, 0.0f);
    EXPECT_TRUE(std::all_of(target.pixels.begin(), target.pixels.end(), [](std::uint8_t v) { return v == 77; }));
    Picture small(100, 100);
    std::fill(small.pixels.begin(), small.pixels.end(), 77);
    f.MorphEyesAndFace(&p.pic.desc, &small.desc, 1.0f, 1.0f);
    EXPECT_TRUE(std::all_of(small.pixels.begin(), small.pixels.end(), [](std::uint8_t v) { return v == 77; }));
    const Picture before = p.pic;
    f.MorphEyesAndFace(&p.pic.desc, &p.pic.desc, 1.0f, 1.0f);
    EXPECT_EQ(p.pic.pixels, before.pixels);
}

TEST(SkinFilterMorph, OnlyTheFaceIsResampled) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    f.ReleaseObjMask();  // the morph does not need the mask
    Picture target(200, 260);
    f.MorphEyesAndFace(&p.pic.desc, &target.desc, 1.0f, 0.0f);
    int changedNearEyes = 0;
    for (int y = 80; y < 110; ++y)
        for (int x = 55; x < 145; ++x) changedNearEyes += std::memcmp(target.at(x, y), p.pic.at(x, y), 3) != 0;
    EXPECT_GT(changedNearEyes, 50);
    // The corners of the photo are the plain copy.
    for (int y : {0, 1, 258, 259})
        for (int x : {0, 1, 198, 199}) EXPECT_EQ(std::memcmp(target.at(x, y), p.pic.at(x, y), 4), 0);
}

TEST(SkinFilterPointsFromFour, CornersAndMouthAreTheInputs) {
    struct Case {
        _tmpQZSFPoint in[4];
    };
    const Case cases[] = {
        {{{100, 120}, {140, 120}, {105, 170}, {135, 170}}},  // level
        {{{100, 120}, {140, 130}, {100, 175}, {130, 182}}},  // tilted by about 14 degrees
        {{{300, 400}, {420, 380}, {320, 520}, {400, 505}}},
    };
    for (const Case& c : cases) {
        _tmpQZSFPoint in[4], out[16];
        std::memcpy(in, c.in, sizeof in);
        CSkinFilter f;
        f.getFeaturePointFromCustomizedPoint(640, 480, in, out);
        EXPECT_NEAR(out[6].x, c.in[0].x, 0.01f);
        EXPECT_NEAR(out[6].y, c.in[0].y, 0.01f);
        EXPECT_NEAR(out[4].x, c.in[1].x, 0.01f);
        EXPECT_NEAR(out[4].y, c.in[1].y, 0.01f);
        EXPECT_NEAR(out[10].x, c.in[2].x, 0.01f);
        EXPECT_NEAR(out[10].y, c.in[2].y, 0.01f);
        EXPECT_NEAR(out[11].x, c.in[3].x, 0.01f);
        EXPECT_NEAR(out[11].y, c.in[3].y, 0.01f);
        // Plausible layout: brows above the eyes, lips between mouth corners' height band, a
        // face rectangle around it all.
        EXPECT_LT(out[0].y, out[4].y);
        EXPECT_LT(out[2].y, out[6].y);
        EXPECT_LT(out[13].x, out[6].x);
        EXPECT_GT(out[12].x, out[4].x);
        EXPECT_GT(out[14].y, out[9].y);
    }
    // The level case turns nothing: the four inputs stay put exactly.
    _tmpQZSFPoint in[4] = {{100, 120}, {140, 120}, {105, 170}, {135, 170}}, out[16];
    CSkinFilter f;
    f.getFeaturePointFromCustomizedPoint(640, 480, in, out);
    EXPECT_EQ(out[6].x, 100.0f);
    EXPECT_EQ(out[4].x, 140.0f);
    EXPECT_EQ(out[11].y, 170.0f);
}

TEST(SkinFilterPointsFromFour, CoincidingPointsGiveFinitePoints) {
    const _tmpQZSFPoint cases[][4] = {
        {{120, 120}, {120, 120}, {105, 170}, {135, 170}},  // both eyes on one spot
        {{120, 120}, {120, 120}, {120, 120}, {120, 120}},  // everything on one spot
    };
    for (const auto& c : cases) {
        _tmpQZSFPoint in[4], out[16];
        std::memcpy(in, c, sizeof in);
        CSkinFilter f;
        f.getFeaturePointFromCustomizedPoint(640, 480, in, out);
        for (const auto& q : out) {
            EXPECT_TRUE(std::isfinite(q.x));
            EXPECT_TRUE(std::isfinite(q.y));
        }
    }
}

TEST(SkinFilterMorph, UnusableFitLeavesThePlainCopy) {
    // All sixteen points on one spot, or an eye whose corners share one vertical line: the mesh
    // cannot be fitted; the target still receives a whole photo (the copy of the source), never
    // stale bytes.
    for (int degenerate = 0; degenerate < 2; ++degenerate) {
        Portrait p = makePortrait();
        if (degenerate == 0)
            for (auto& q : p.pts) q = {100, 100};
        else
            p.pts[5] = {p.pts[4].x, p.pts[4].y + 3};
        CSkinFilter f;
        ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
        Picture target(200, 260);
        std::fill(target.pixels.begin(), target.pixels.end(), 77);
        f.MorphEyesAndFace(&p.pic.desc, &target.desc, 1.0f, 1.0f);
        EXPECT_EQ(target.pixels, p.pic.pixels) << degenerate;
    }
}

namespace {
void* failingAllocation(std::size_t) { return nullptr; }
}  // namespace

// The morph's mesh block cannot be allocated: the target already holds the plain copy of the
// source, so the caller copying the target back gets its photo unchanged.
TEST(SkinFilterMorph, FailedAllocationLeavesThePlainCopy) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    Picture morphed(200, 260);
    f.MorphEyesAndFace(&p.pic.desc, &morphed.desc, 1.0f, 1.0f);
    ASSERT_NE(morphed.pixels, p.pic.pixels);  // with memory the morph does change the face

    Picture target(200, 260);
    std::fill(target.pixels.begin(), target.pixels.end(), 77);
    setMorphBlockAllocator(failingAllocation);
    f.MorphEyesAndFace(&p.pic.desc, &target.desc, 1.0f, 1.0f);
    setMorphBlockAllocator(nullptr);
    EXPECT_EQ(target.pixels, p.pic.pixels);

    // Memory back: the same call morphs again.
    Picture again(200, 260);
    f.MorphEyesAndFace(&p.pic.desc, &again.desc, 1.0f, 1.0f);
    EXPECT_EQ(again.pixels, morphed.pixels);
}

TEST(SkinFilterRaster, UnknownQualityOrPitchDrawsNothing) {
    Portrait p = makePortrait();
    CSkinFilter f;
    Picture target(200, 260);
    std::fill(target.pixels.begin(), target.pixels.end(), 9);
    float v[9] = {0, 0, 0, 199, 0, 0, 0, 259, 0}, uv[6] = {0, 0, 1, 0, 0, 1};
    const unsigned idx[3] = {0, 2, 1};
    EXPECT_EQ(f.QZVantorIndexTextureMap(&p.pic.desc, &target.desc, 3, v, uv, 1, idx, (EVantorQuality)7, 0), 0);
    _tmpQZSFImage padded = target.desc;
    padded.MemPitch += 4;
    padded.Height -= 1;
    EXPECT_EQ(f.QZVantorIndexTextureMap(&p.pic.desc, &padded, 3, v, uv, 1, idx, kVantorQualityGrid, 0), 0);
    EXPECT_TRUE(std::all_of(target.pixels.begin(), target.pixels.end(), [](std::uint8_t b) { return b == 9; }));
    EXPECT_EQ(f.QZVantorIndexTextureMap(&p.pic.desc, &target.desc, 3, v, uv, 1, idx, kVantorQualityGrid, 0), 1);
    EXPECT_EQ(std::memcmp(target.at(10, 10), p.pic.at(10, 10), 4), 0);
}

TEST(SkinFilterConcurrency, TwoFiltersAtOnceMatchOneAfterTheOther) {
    auto chain = [](Portrait& p) {
        CSkinFilter f;
        f.Init(&p.pic.desc, p.pts);
        f.PrepareSFData(&p.pic.desc);
        float t = 40, s = 35, tone = 40;
        int mode = 1;
        unsigned char colour[3];
        for (int i = 0; i < 3; ++i) {
            f.SkinDeGloss(&p.pic.desc, t, s, mode);
            f.SkinTone(&p.pic.desc, colour, tone, kSkinToneLighter);
            f.SkinSmooth(&p.pic.desc, 2.5f, 1.0f);
        }
        Picture out(p.pic.width, p.pic.height, p.pic.format);
        f.MorphEyesAndFace(&p.pic.desc, &out.desc, 0.7f, 0.7f);
        p.pic = out;
    };
    Portrait a = makePortrait(), b = makePortrait(1, 180, 140, 120);
    Portrait ra = a, rb = b;
    chain(ra);
    chain(rb);
    std::thread t1([&] { chain(a); });
    std::thread t2([&] { chain(b); });
    t1.join();
    t2.join();
    EXPECT_EQ(a.pic.pixels, ra.pic.pixels);
    EXPECT_EQ(b.pic.pixels, rb.pic.pixels);
}

TEST(SkinFilterPrepare, MaskTurnsWithTheEyeLine) {
    // The portrait turned by 20 degrees about its face centre: the eye holes, the cheeks and the
    // sampling patches follow the eye line.
    const Portrait level = makePortrait();
    Portrait p = level;
    const double a = 20 * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = 100, cy = 125;
    auto turn = [&](double x, double y, double& ox, double& oy) {
        ox = cx + (x - cx) * c - (y - cy) * s;
        oy = cy + (x - cx) * s + (y - cy) * c;
    };
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 200; ++x) {
            // Each pixel samples the level picture at the position turned back by -a.
            const double bx = cx + (x - cx) * c + (y - cy) * s, by = cy - (x - cx) * s + (y - cy) * c;
            const int ix = std::clamp((int)std::lround(bx), 0, 199), iy = std::clamp((int)std::lround(by), 0, 259);
            std::memcpy(p.pic.at(x, y), level.pic.at(ix, iy), 4);
        }
    for (int i = 0; i < 16; ++i) {
        double ox, oy;
        turn(level.pts[i].x, level.pts[i].y, ox, oy);
        p.pts[i] = {(float)ox, (float)oy};
    }
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    skintest::writeMaskPng(f, "skin_synthetic_turned_mask.png");
    double ex, ey, kx, ky;
    turn(128, 95, ex, ey);   // image-right eye centre
    turn(75, 125, kx, ky);   // image-left cheek
    EXPECT_LE(maskAt(f, (int)ex, (int)ey)[0], 40);
    EXPECT_GT(maskAt(f, (int)kx, (int)ky)[0], 150);
    EXPECT_NEAR(f.state().m_SkinColorBGR[2], 200, 15);
    // Fitting a turned face turns points back and forth; the filter's own points stay exact.
    Picture out(200, 260);
    f.MorphEyesAndFace(&p.pic.desc, &out.desc, 0.5f, 0.5f);
    EXPECT_EQ(std::memcmp(f.points(), p.pts, sizeof p.pts), 0);
}

TEST(SkinFilterTone, SameColoursInFormats7And1) {
    Portrait p7 = makePortrait(7);
    Picture p1 = p7.pic.converted(1);
    for (ESkinToneMode mode : {kSkinToneLighter, kSkinToneDarker}) {
        Picture a = p7.pic, b = p1;
        CSkinFilter f7, f1;
        ASSERT_EQ(f7.Init(&a.desc, p7.pts), 1);
        ASSERT_EQ(f7.PrepareSFData(&a.desc), 1);
        ASSERT_EQ(f1.Init(&b.desc, p7.pts), 1);
        ASSERT_EQ(f1.PrepareSFData(&b.desc), 1);
        unsigned char c7[3], c1[3];
        float s = 60;
        ASSERT_EQ(f7.SkinTone(&a.desc, c7, s, mode), 1);
        ASSERT_EQ(f1.SkinTone(&b.desc, c1, s, mode), 1);
        EXPECT_EQ(std::memcmp(c7, c1, 3), 0);
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 200; ++x) {
                ASSERT_EQ(a.at(x, y)[0], b.at(x, y)[2]) << x << "," << y;
                ASSERT_EQ(a.at(x, y)[1], b.at(x, y)[1]);
                ASSERT_EQ(a.at(x, y)[2], b.at(x, y)[0]);
            }
        EXPECT_NE(a.pixels, p7.pic.pixels);
    }
}

TEST(SkinFilterPrepare, FaceAgingTextureDrawsThroughTheSameMesh) {
    Portrait p = makePortrait();
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&p.pic.desc), 1);
    const _tmpQZSFImage& m = f.state().m_FaceMask.MaskImg;
    std::memset(m.pBuffer, 0, (size_t)m.MemPitch * m.Height);
    EXPECT_EQ(f.SetFaceMask(2, true), 0);
    EXPECT_GT(maskAt(f, 75, 125)[2], 200) << "face oval over the cheek";
    EXPECT_NEAR(maskAt(f, 75, 125)[0], 128, 8) << "relief around mid-grey";
    EXPECT_EQ(maskAt(f, 3, 3)[2], 0);
    // Any other texture draws nothing (a zero texture descriptor).
    std::memset(m.pBuffer, 0, (size_t)m.MemPitch * m.Height);
    EXPECT_EQ(f.SetFaceMask(3, true), 0);
    EXPECT_EQ(maskAt(f, 75, 125)[2], 0);
}

// Points far outside the picture (a dragged control point, a wild fit) or not numbers at all:
// every step keeps its arithmetic defined, and as the face lies nowhere on the picture, no step
// changes a pixel: no mask is drawn, so there is nothing to de-gloss or smooth, the tone moves
// by less than a level where only the mask's floor of 5 weights it, and the morph gives the copy.
TEST(SkinFilterPoints, FarOutsideOrNotANumberRunEveryStep) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;  // points 0..7 get (x0, y0), points 8..15 (x1, y1) added
    };
    const float inf = INFINITY, nan = NAN;
    const Case cases[] = {
        {"spread over the float range", -3e9f, -3e9f, 3e9f, 3e9f},
        {"far right and below", 5e9f, 5e9f, 5e9f, 5e9f},
        {"infinite", -inf, inf, inf, -inf},
        {"not a number", nan, nan, nan, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Portrait p = makePortrait();
        const Picture original = p.pic;
        for (int i = 0; i < 16; ++i) {
            p.pts[i].x += i < 8 ? c.x0 : c.x1;
            p.pts[i].y += i < 8 ? c.y0 : c.y1;
        }
        CSkinFilter f;
        ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
        f.PrepareSFData(&p.pic.desc);
        int drawn = 0;
        for (int y = 0; y < p.pic.height; ++y)
            for (int x = 0; x < p.pic.width; ++x) drawn += maskAt(f, x, y)[2] != 0 || maskAt(f, x, y)[0] > 5;
        EXPECT_EQ(drawn, 0) << "mask pixels drawn";
        float t = 40, s = 35, tone = 30;
        int mode = 1;
        unsigned char colour[3] = {0, 0, 0};
        f.SkinDeGloss(&p.pic.desc, t, s, mode);
        EXPECT_EQ(p.pic.pixels, original.pixels) << "de-gloss";
        f.SkinTone(&p.pic.desc, colour, tone, kSkinToneLighter);
        EXPECT_EQ(p.pic.pixels, original.pixels) << "tone";
        f.SkinSmooth(&p.pic.desc, 6.0f, 1.0f);
        EXPECT_EQ(p.pic.pixels, original.pixels) << "smoothing";
        Picture target = p.pic;
        std::fill(target.pixels.begin(), target.pixels.end(), 7);
        f.MorphEyesAndFace(&p.pic.desc, &target.desc, 0.5f, 0.5f);
        EXPECT_EQ(target.pixels, original.pixels) << "morph";
    }
    // Eye corners a few pixels apart (the smallest skin patches) far above the picture.
    Portrait p = makePortrait();
    const Picture original = p.pic;
    for (auto& pt : p.pts) pt.y -= 5e9f;
    p.pts[6] = {p.pts[4].x + 5, p.pts[4].y};
    CSkinFilter f;
    ASSERT_EQ(f.Init(&p.pic.desc, p.pts), 1);
    f.PrepareSFData(&p.pic.desc);
    EXPECT_EQ(p.pic.pixels, original.pixels);
}
