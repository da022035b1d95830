// What the bridge makes of the stored settings: values out of their ranges, a morph that cannot
// run, the four manual points and the filter numbers, each judged by the pixels it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/bridge/ImageProcessHelper.h"
#include "app/settings/SettingData.h"
#include "imaging/image/QZImage.h"
#include "platform/graphics/NamedImages.h"
#include "support/QuietConsole.h"

namespace {

// A warm face-like ellipse on a cool background, with texture for the smoothing to work on.
plat::ImagePtr portrait(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // The ellipse has half-axes of 0.3 of the width and 0.38 of the height; facePoints
            // uses the same two factors, so change them together.
            float dx = (x - w * 0.5f) / (w * 0.3f), dy = (y - h * 0.5f) / (h * 0.38f);
            bool face = dx * dx + dy * dy < 1;
            // The texture runs from -5 to 5 and depends only on x and y, so two calls with the
            // same size give identical photos.
            int n = ((x * 7 + y * 13) % 11) - 5;
            p[0] = std::uint8_t(std::clamp((face ? 210 : 90) + n, 0, 255));
            p[1] = std::uint8_t(std::clamp((face ? 160 : 100) + n, 0, 255));
            p[2] = std::uint8_t(std::clamp((face ? 130 : 140) + n, 0, 255));
            p[3] = 255;
        }
    return plat::Image::fromRGBA(w, h, std::move(px));
}

// Sixteen skin-filter points that frame the ellipse of portrait(w, h): brows, eye corners, lips,
// mouth corners, face rectangle.
void facePoints(int w, int h, _tmpQZSFPoint out[16]) {
    const float cx = w * 0.5f, cy = h * 0.5f, fw = w * 0.3f, fh = h * 0.38f;
    // The order is fixed, since the tests address points by index: 4 to 7 are the eye corners and
    // 12 to 15 the face rectangle, starting top right, then top left, bottom left and bottom
    // right. For a 160 by 200 photo the centre is (80, 100) and the half-axes are 48 and 76, so
    // point 12 is (128, 24).
    const _tmpQZSFPoint pts[16] = {
        {cx - fw * 0.7f, cy - fh * 0.45f}, {cx - fw * 0.2f, cy - fh * 0.45f},  // brows
        {cx + fw * 0.2f, cy - fh * 0.45f}, {cx + fw * 0.7f, cy - fh * 0.45f},
        {cx - fw * 0.55f, cy - fh * 0.3f}, {cx - fw * 0.25f, cy - fh * 0.3f},  // eye corners
        {cx + fw * 0.25f, cy - fh * 0.3f}, {cx + fw * 0.55f, cy - fh * 0.3f},
        {cx, cy + fh * 0.3f},              {cx, cy + fh * 0.42f},              // lips
        {cx - fw * 0.3f, cy + fh * 0.36f}, {cx + fw * 0.3f, cy + fh * 0.36f},  // mouth corners
        {cx + fw, cy - fh},                {cx - fw, cy - fh},                 // face rectangle
        {cx - fw, cy + fh},                {cx + fw, cy + fh},
    };
    std::copy(pts, pts + 16, out);
}

// Counts pixels whose first three bytes differ; alpha is left out. The count is per pixel, so a
// change in one channel weighs as much as a change in all three.
int differingPixels(const plat::Image& a, const plat::Image& b) {
    EXPECT_EQ(a.pixelWidth(), b.pixelWidth());
    EXPECT_EQ(a.pixelHeight(), b.pixelHeight());
    int n = 0;
    const std::uint8_t *p = a.pixels(), *q = b.pixels();
    for (std::size_t i = 0; i < std::size_t(a.pixelWidth()) * std::size_t(a.pixelHeight()); ++i)
        n += std::memcmp(p + i * 4, q + i * 4, 3) != 0;
    return n;
}

using Settings = std::function<void(CImageProcessHelper&)>;

// Gives each test a fresh 160 by 200 photo with matching points, and one way to run a pass over
// it. Tests describe only the settings they care about and compare the resulting pictures.
class BridgeSettings : public ::testing::Test {
protected:
    static constexpr int kW = 160, kH = 200;
    void SetUp() override {
        photo = portrait(kW, kH);
        facePoints(kW, kH, points);
    }
    // One pass over the photo with a face fitted by hand, flash off so only the settings act.
    plat::ImagePtr run(const Settings& settings, bool saving, const _tmpQZSFPoint* pts = nullptr) {
        // A new helper for each run keeps settings from leaking between the pictures being
        // compared. The saving flag goes to the constructor and also picks the method below, so
        // the two agree.
        CImageProcessHelper h(photo, photo, pts ? pts : points, 1.0f, true, saving);
        h.m_bFlash = false;
        // Applied after the flash is switched off, so a test that wants the flash can still turn
        // it on here.
        settings(h);
        return testsupport::quietly([&] { return saving ? h.getProcessedImgforSavingImg(true) : h.getProcessedImg(true); });
    }
    plat::ImagePtr photo;
    _tmpQZSFPoint points[16];
};

}  // namespace

// Each case runs twice, once with the raw stored value and once with the value it should be
// clamped to, and the two pictures must match pixel for pixel. This pins the clamping without
// fixing what the effects look like.
TEST_F(BridgeSettings, StoredValuesOutOfRangeActAsTheirClampedValues) {
    struct Case {
        const char* name;
        Settings stored, clamped;
        bool clampedChangesThePhoto;  // the clamped value does something, so the match means something
    } cases[] = {
        {"huge step is step 5", [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 1e6f; },
         [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 5; }, true},
        {"negative step is step 0", [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = -3; },
         [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 0; }, true},
        {"NaN step is step 0", [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = NAN; },
         [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 0; }, true},
        {"a step's fraction is dropped", [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 4.9f; },
         [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 4; }, true},
        {"smoothing above 1", [](auto& h) { h.m_fSkinSmoothStrength = 7, h.m_fSmoothSliderStep = 3; },
         [](auto& h) { h.m_fSkinSmoothStrength = 1, h.m_fSmoothSliderStep = 3; }, true},
        {"negative smoothing is off", [](auto& h) { h.m_fSkinSmoothStrength = -2, h.m_fSmoothSliderStep = 3; },
         [](auto& h) { h.m_fSmoothSliderStep = 3; }, false},
        {"NaN smoothing is off", [](auto& h) { h.m_fSkinSmoothStrength = NAN, h.m_fSmoothSliderStep = 3; },
         [](auto& h) { h.m_fSmoothSliderStep = 3; }, false},
        {"tone above 50", [](auto& h) { h.m_fSkinToneStrength = 1e9f; }, [](auto& h) { h.m_fSkinToneStrength = 50; }, true},
        {"tone below -50", [](auto& h) { h.m_fSkinToneStrength = -900; }, [](auto& h) { h.m_fSkinToneStrength = -50; }, true},
        {"NaN tone is off", [](auto& h) { h.m_fSkinToneStrength = NAN; }, [](auto&) {}, false},
        {"big eye above 1", [](auto& h) { h.m_fBigEyeStrength = 5; }, [](auto& h) { h.m_fBigEyeStrength = 1; }, true},
        {"big eye below -1", [](auto& h) { h.m_fBigEyeStrength = -40; }, [](auto& h) { h.m_fBigEyeStrength = -1; }, true},
        {"thin face below -1", [](auto& h) { h.m_fThinFaceStrength = -9; }, [](auto& h) { h.m_fThinFaceStrength = -1; }, true},
        {"thin face above 1", [](auto& h) { h.m_fThinFaceStrength = 3; }, [](auto& h) { h.m_fThinFaceStrength = 1; }, true},
        {"NaN shape values are off", [](auto& h) { h.m_fBigEyeStrength = NAN, h.m_fThinFaceStrength = NAN; },
         [](auto&) {}, false},
    };
    // The preview and full-size passes are checked separately, so a clamp applied in just one of
    // them would show up.
    for (bool saving : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (saving ? " (full size)" : " (preview)"));
            auto stored = run(c.stored, saving), clamped = run(c.clamped, saving);
            ASSERT_TRUE(stored && clamped);
            EXPECT_EQ(differingPixels(*stored, *clamped), 0);
            // Two untouched photos would also match each other. So where the clamped value has an
            // effect, more than 100 of the 32000 pixels must differ from the photo, and where it
            // means off, none may.
            if (c.clampedChangesThePhoto) {
                EXPECT_GT(differingPixels(*clamped, *photo), 100);
            } else {
                EXPECT_EQ(differingPixels(*clamped, *photo), 0);
            }
        }
    }
}

// Points that leave the morph nothing to work with must not cost the user the other effects: the
// result has to equal the run without any shape settings, rather than come back null or distorted.
TEST_F(BridgeSettings, MorphThatCannotRunKeepsThePhotoAsTheChainLeftIt) {
    Settings toneOnly = [](auto& h) {
        h.m_fSkinToneStrength = 30;
        h.m_fSkinSmoothStrength = 0.6f, h.m_fSmoothSliderStep = 3;
    };
    // Calls toneOnly first, so the two setting sets differ in the shape values alone. It holds
    // toneOnly by reference, which works because both live to the end of the test.
    Settings toneAndShape = [&](auto& h) {
        toneOnly(h);
        h.m_fBigEyeStrength = 1;
        h.m_fThinFaceStrength = 1;
    };
    _tmpQZSFPoint collapsed[16], notANumber[16], rectCollapsed[16];
    // The spot used here is the centre of the photo. With all points equal, each distance between
    // them is zero.
    for (auto& p : collapsed) p = {80, 100};
    facePoints(kW, kH, notANumber);
    // Just the four eye corners are spoiled; the other twelve points stay usable, so this case
    // differs from a wholly unreadable set.
    for (int i = 4; i < 8; ++i) notANumber[i] = {NAN, NAN};
    facePoints(kW, kH, rectCollapsed);
    for (int i = 12; i < 16; ++i) rectCollapsed[i] = {80, 100};
    struct Case {
        const char* name;
        const _tmpQZSFPoint* pts;
    } cases[] = {{"all points in one place", collapsed}, {"eye corners not numbers", notANumber},
                 {"face rectangle in one place", rectCollapsed}};
    for (bool saving : {false, true}) {
        // Sanity: with good points the morph does change the picture.
        auto plain = run(toneOnly, saving), morphed = run(toneAndShape, saving);
        ASSERT_TRUE(plain && morphed);
        EXPECT_GT(differingPixels(*plain, *morphed), 100) << saving;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (saving ? " (full size)" : " (preview)"));
            // Both runs get the same bad points. Whatever those do to the tone and smoothing steps
            // happens in both pictures, which leaves the morph as the one possible source of a
            // difference.
            auto without = run(toneOnly, saving, c.pts), with = run(toneAndShape, saving, c.pts);
            ASSERT_TRUE(without && with);
            EXPECT_EQ(differingPixels(*without, *with), 0);
        }
    }
}

// Converts one level placement as a reference, then moves and tilts it and expects the sixteen
// results to move and tilt along. Checking against the reference avoids writing down sixteen
// expected positions.
TEST_F(BridgeSettings, FourControlPointsGiveSixteenFinitePointsThatFollowTheFace) {
    CImageProcessHelper h;
    auto copy = portrait(240, 320);
    // The call rewrites the four points it is given, so they go in as a local copy, and a caller
    // that wants the rewritten ones passes turned.
    auto convert = [&](std::array<plat::Point, 4> four, std::array<plat::Point, 4>* turned = nullptr) {
        _tmpQZSFPoint out[16] = {};
        plat::Point in[4] = {four[0], four[1], four[2], four[3]};
        testsupport::quietly([&] {
            h.getNewFeaturePointFromCustomizedPoint(in, copy, out);
            return 0;
        });
        if (turned) *turned = {in[0], in[1], in[2], in[3]};
        return std::vector<_tmpQZSFPoint>(out, out + 16);
    };
    // Two eyes at y 120, 60 apart, then two mouth corners at y 200, 40 apart. Several checks below
    // repeat these numbers, so they have to change with them.
    const std::array<plat::Point, 4> level = {{{90, 120}, {150, 120}, {100, 200}, {140, 200}}};
    const auto base = convert(level);
    for (auto& p : base) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    // The points lie around the four given: eyes above the mouth, the face rectangle round them.
    EXPECT_LT(base[4].y, base[10].y);
    EXPECT_LT(base[13].x, 90);
    EXPECT_GT(base[12].x, 150);

    // With y down, a positive angle turns clockwise on screen: at 0.2 radians a point 60 to the
    // right of the pivot drops by about 11.9.
    auto rotate = [](plat::Point p, plat::Point about, float a) {
        float dx = p.x - about.x, dy = p.y - about.y;
        return plat::Point{about.x + dx * std::cos(a) - dy * std::sin(a), about.y + dx * std::sin(a) + dy * std::cos(a)};
    };
    struct Case {
        const char* name;
        float dx, dy, angle;  // the level set moved, then turned about its first eye
    } cases[] = {
        {"moved right and down", 30, 40, 0},
        {"tilted a little", 0, 0, 0.2f},
        {"tilted the other way and moved", -20, 10, -0.35f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<plat::Point, 4> four;
        // The pivot is the first eye after the move. Move first, then turn: turning about the old
        // eye would send the points somewhere else.
        const plat::Point eye{level[0].x + c.dx, level[0].y + c.dy};
        for (int i = 0; i < 4; ++i) four[i] = rotate({level[i].x + c.dx, level[i].y + c.dy}, eye, c.angle);
        std::array<plat::Point, 4> turned;
        const auto got = convert(four, &turned);
        // The sixteen follow the face: the level result moved and turned the same way.
        for (int i = 0; i < 16; ++i) {
            // The expected points get exactly the move and turn that the input got, about the same
            // pivot.
            plat::Point want = rotate({base[i].x + c.dx, base[i].y + c.dy}, eye, c.angle);
            EXPECT_NEAR(got[i].x, want.x, 0.05f) << i;
            EXPECT_NEAR(got[i].y, want.y, 0.05f) << i;
        }
        // The four given are handed back turned onto a level eye line about the first eye.
        EXPECT_NEAR(turned[0].x, eye.x, 0.01f);
        EXPECT_NEAR(turned[1].y, eye.y, 0.01f);
        // Turning keeps lengths, so once the tilt is undone the mouth corners are again 140 - 100
        // = 40 apart in x.
        EXPECT_NEAR(turned[3].x - turned[2].x, 40, 0.01f);
    }
    // Unusable placements give finite points rather than NaN for the skin filter to trip on.
    const std::array<plat::Point, 4> bad[] = {
        {{{100, 100}, {100, 100}, {100, 100}, {100, 100}}},
        {{{NAN, 100}, {150, NAN}, {100, 200}, {140, 200}}},
        {{{1e30f, -1e30f}, {-1e30f, 1e30f}, {0, 0}, {5, 5}}},
    };
    // Only finiteness is asked for, since no placement is right here. Equal points give an eye
    // line of no length, and coordinates of 1e30 overflow a float once squared, as its largest
    // value is about 3.4e38.
    for (const auto& four : bad) {
        for (auto& p : convert(four)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << four[0].x;
    }
}

// Each row lists the mask, level and effect number for a filter, and whether the picture is turned
// grey first. The effect is run straight on the image object with those values, and both bridge
// passes must give the same pixels.
TEST_F(BridgeSettings, EveryFilterRunsItsEffectNumber) {
    struct Row {
        EFilterType filter;
        const char* mask;
        int level, effect;
        bool greyFirst;
    } rows[] = {
        {kFilterLomo1, "Lomo_Mask_Multiply2.jpg", 10, 0, false}, {kFilterLomo2, "Lomo_Mask_Multiply2.jpg", 0, 1, false},
        {kFilterLomo3, "LRmask.bmp", 0, 2, false},               {kFilterLomo4, "TBmask.bmp", 0, 3, false},
        {kFilterWarm, nullptr, 0, 5, false},                     {kFilterCold, nullptr, 0, 4, false},
        {kFilterSepia1, nullptr, 0, 6, true},                    {kFilterSepia2, nullptr, 0, 7, true},
        {kFilterSepia3, nullptr, 0, 8, true},                    {kFilterBW, nullptr, 0, 9, true},
        {kFilterVivid, nullptr, 0, 10, false},
    };
    std::vector<plat::ImagePtr> seen;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "filter " << r.filter);
        // A missing mask has to stop the test here: the direct run would otherwise get a null mask
        // and compare something else.
        if (r.mask) {
            ASSERT_TRUE(plat::imageNamed(r.mask)) << r.mask;
        }
        // Directly on the image object.
        auto direct = testsupport::quietly([&] {
            CQZImage img(photo);
            // Grey comes before the effect, because the effect then tints a grey picture; the
            // other order would remove the tint.
            if (r.greyFirst) img.enhancerGray();
            img.enhancerLomoEffect(r.mask ? plat::imageNamed(r.mask) : nullptr, r.level, r.effect);
            return img.toUIImage();
        });
        ASSERT_TRUE(direct);
        for (bool saving : {false, true}) {
            // No face and no flash, so the filter number is the one setting that can change the
            // picture, although the points are still passed.
            CImageProcessHelper h(photo, photo, points, 1.0f, false, saving);
            h.m_bFlash = false;
            h.m_nFilterType = r.filter;
            auto out = testsupport::quietly([&] { return saving ? h.getProcessedImgforSavingImg(false) : h.getProcessedImg(false); });
            ASSERT_TRUE(out) << saving;
            EXPECT_EQ(differingPixels(*out, *direct), 0) << saving;
        }
        EXPECT_GT(differingPixels(*direct, *photo), 100);
        // Each picture is compared with those before it, so the eleven rows cover all 55 pairs. A
        // single differing pixel is enough.
        for (auto& other : seen) EXPECT_GT(differingPixels(*direct, *other), 0);  // no two filters alike
        seen.push_back(direct);
    }
}

namespace {

// The three stages of a pass, each done straight on the image object (and a skin filter of its
// own) with the values the bridge hands them for strong flash, tone +30, smoothing step 3 and
// the black-and-white filter.
enum Stage { kFlash, kSkin, kFilter };

plat::ImagePtr stagesInOrder(const plat::ImagePtr& photo, const _tmpQZSFPoint pts[16], bool face,
                             const std::array<Stage, 3>& order) {
    return testsupport::quietly([&] {
        CQZImageWrapperPtr wrapper = CQZImage::CreateImage(photo);
        CQZImage& img = *wrapper->m_pQZImage;
        float minX = pts[12].x, maxX = minX, minY = pts[12].y, maxY = minY;
        for (int i = 13; i < 16; ++i) {
            minX = std::min(minX, pts[i].x), maxX = std::max(maxX, pts[i].x);
            minY = std::min(minY, pts[i].y), maxY = std::max(maxY, pts[i].y);
        }
        // The face contour of a hand-placed fit: (maxX, minY), the box centre, (minX, minY).
        const std::vector<plat::Point> contour = {
            {maxX, minY}, {minX + (maxX - minX) * 0.5f, minY + (maxY - minY) * 0.5f}, {minX, minY}};
        for (Stage stage : order) {
            if (stage == kFlash) {
                if (face)
                    img.enhancerSmartPortrait(25, photo, {contour}, 1);
                else
                    img.enhancerBackLight(25);
            } else if (stage == kSkin && face) {
                const _tmpQZSFImage* d = img.toQZImage();
                _tmpQZSFImage in{};
                in.Width = d->Width;
                in.Height = d->Height;
                in.PixelBytes = 4;
                in.Format = 7;
                in.MemPitch = 4 * d->Width;
                in.pBuffer = d->pBuffer;
                CSkinFilter filter;
                filter.Init(&in, const_cast<_tmpQZSFPoint*>(pts));
                filter.PrepareSFData(&in);
                float threshold = 40, strength = 35, tone = 30;
                int mode = 1;
                unsigned char colour[3] = {0, 0, 0};
                filter.SkinDeGloss(&in, threshold, strength, mode);
                filter.SkinTone(&in, colour, tone, kSkinToneLighter);
                const float radius = std::sqrt((maxX - minX) * ((maxY - minY) * 0.5f)) * 0.028347336f * 1.0f;
                filter.SkinSmooth(&in, radius, 1.0f);
            } else if (stage == kFilter) {
                img.enhancerGray();
                img.enhancerLomoEffect(nullptr, 0, 9);
            }
        }
        return img.toUIImage();
    });
}

// The photo with every channel scaled: at 0.65 the face is a skin tone the face-aware flash
// measures and corrects (at full brightness its brightened test values fail the skin test).
plat::ImagePtr dimmed(const plat::Image& photo, float factor) {
    std::vector<std::uint8_t> px(photo.pixels(), photo.pixels() + std::size_t(photo.pixelWidth()) * photo.pixelHeight() * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        if (i % 4 != 3) px[i] = std::uint8_t(float(px[i]) * factor);
    return plat::Image::fromRGBA(photo.pixelWidth(), photo.pixelHeight(), std::move(px));
}

}  // namespace

// Flash, then the skin chain (de-gloss, tone, smoothing), then the colour filter: on this photo
// every other order gives other pixels, and both passes give the pixels of this one.
TEST_F(BridgeSettings, EffectsRunFlashThenSkinThenFilter) {
    const std::array<Stage, 3> kOrder = {kFlash, kSkin, kFilter};
    const plat::ImagePtr darker = dimmed(*photo, 0.65f);
    for (bool face : {true, false}) {
        SCOPED_TRACE(face ? "with a face" : "without a face");
        const plat::ImagePtr expected = stagesInOrder(darker, points, face, kOrder);
        ASSERT_TRUE(expected);
        std::array<Stage, 3> other = kOrder;
        while (std::next_permutation(other.begin(), other.end())) {
            // Without a face there is no skin chain: only flash and filter can change places.
            const auto at = [&](Stage s) { return std::find(other.begin(), other.end(), s) - other.begin(); };
            if (!face && at(kFlash) < at(kFilter)) continue;
            const plat::ImagePtr alternative = stagesInOrder(darker, points, face, other);
            EXPECT_GT(differingPixels(*alternative, *expected), 500)
                << "order " << other[0] << other[1] << other[2] << " shows no difference";
        }
        for (bool saving : {false, true}) {
            CImageProcessHelper h(darker, darker, points, 1.0f, face, saving);
            h.m_bFlash = true;
            h.m_nFlashStrength = 2;
            h.m_fSkinToneStrength = 30;
            h.m_fSkinSmoothStrength = 0.6f;
            h.m_fSmoothSliderStep = 3;
            h.m_nFilterType = kFilterBW;
            h.m_bChangeFlashSetting = true;  // the skin filter measures the flashed photo
            auto out = testsupport::quietly(
                [&] { return saving ? h.getProcessedImgforSavingImg(true) : h.getProcessedImg(true); });
            ASSERT_TRUE(out) << saving;
            EXPECT_EQ(differingPixels(*out, *expected), 0) << (saving ? "full size" : "preview");
        }
    }
}
