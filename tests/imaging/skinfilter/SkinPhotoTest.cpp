// The skin chain on annotated photos: what a user would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "imaging/skinfilter/SkinFilter.h"
#include "SkinTestSupport.h"

using skintest::Photo;
using skintest::Picture;

namespace {

const char* const kPhotos[] = {"image_0001", "image_0002", "image_0004", "image_0006"};

const unsigned char* maskAt(const CSkinFilter& f, int x, int y) {
    const _tmpQZSFImage& m = f.state().m_FaceMask.MaskImg;
    return reinterpret_cast<const unsigned char*>(m.pBuffer) + (size_t)y * m.MemPitch + x * 4;
}

// The smoothing radius the image-process bridge uses: 2.8 % of the face rectangle's size.
float autoRadius(const _tmpQZSFPoint* p) {
    const float w = std::fabs(p[12].x - p[13].x), h = std::fabs(p[14].y - p[13].y);
    return std::sqrt(w * h) * 0.028347336f;
}

int lum(const Picture& p, int x, int y) {
    const std::uint8_t* q = p.at(x, y);
    return q[0] * 2 + q[1] * 5 + q[2];
}

// Mean absolute Laplacian of the luminance where mask byte 0 is above 40.
double detailInsideMask(const Picture& p, const CSkinFilter& f) {
    double sum = 0;
    long n = 0;
    for (int y = 1; y < p.height - 1; ++y)
        for (int x = 1; x < p.width - 1; ++x) {
            if (maskAt(f, x, y)[0] <= 40) continue;
            sum += std::abs(4 * lum(p, x, y) - lum(p, x - 1, y) - lum(p, x + 1, y) - lum(p, x, y - 1) - lum(p, x, y + 1));
            ++n;
        }
    return n ? sum / n : 0;
}

class SkinPhoto : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!skintest::loadPhoto(GetParam(), &photo)) GTEST_SKIP() << "shared photos not available";
        std::filesystem::create_directories(skintest::outDir());
    }
    Photo photo;
};

}  // namespace

TEST_P(SkinPhoto, SmoothingLowersDetailInsideTheMaskOnly) {
    CSkinFilter f;
    ASSERT_EQ(f.Init(&photo.pic.desc, photo.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&photo.pic.desc), 1);
    const Picture before = photo.pic;
    skintest::writeOverlayPng(f, before, 0, "skin_overlay_" + photo.name + ".png");
    const double detailBefore = detailInsideMask(photo.pic, f);
    ASSERT_EQ(f.SkinSmooth(&photo.pic.desc, autoRadius(photo.pts), 1.0f), 1);
    const double detailAfter = detailInsideMask(photo.pic, f);
    EXPECT_LT(detailAfter, detailBefore * 0.75) << photo.name;
    long masked = 0;
    for (int y = 0; y < photo.pic.height; ++y)
        for (int x = 0; x < photo.pic.width; ++x) {
            if (maskAt(f, x, y)[0] > 40) {
                ++masked;
                continue;
            }
            ASSERT_EQ(std::memcmp(photo.pic.at(x, y), before.at(x, y), 4), 0) << x << "," << y;
        }
    // The mask covers a real part of the face, not the whole photo.
    const long area = (long)photo.pic.width * photo.pic.height;
    EXPECT_GT(masked, area / 50) << photo.name;
    EXPECT_LT(masked, area / 2) << photo.name;
}

TEST_P(SkinPhoto, StrengthZeroChangesNothing) {
    CSkinFilter f;
    ASSERT_EQ(f.Init(&photo.pic.desc, photo.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&photo.pic.desc), 1);
    const Picture before = photo.pic;
    float t = 40, zero = 0;
    int mode = 1;
    unsigned char colour[3] = {0, 0, 0};
    f.SkinDeGloss(&photo.pic.desc, t, zero, mode);
    f.SkinTone(&photo.pic.desc, colour, zero, kSkinToneLighter);
    f.SkinSmooth(&photo.pic.desc, autoRadius(photo.pts), 0.0f);
    EXPECT_EQ(photo.pic.pixels, before.pixels);
    Picture target = photo.pic;
    f.MorphEyesAndFace(&photo.pic.desc, &target.desc, 0.0f, 0.0f);
    EXPECT_EQ(target.pixels, before.pixels);
}

namespace {

// A picture of the photo's size whose red and green bytes code the pixel's own x and y inside
// a window (linear, so the grid sampler's averages decode to averaged positions).
struct CoordPicture {
    Picture pic;
    float x0, y0, scaleX, scaleY;
    CoordPicture(int w, int h, float left, float top, float right, float bottom) : pic(w, h) {
        x0 = left, y0 = top;
        scaleX = 255.0f / (right - left);
        scaleY = 255.0f / (bottom - top);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pic.set(x, y, std::clamp((int)std::lround((x - x0) * scaleX), 0, 255),
                        std::clamp((int)std::lround((y - y0) * scaleY), 0, 255), 0);
    }
    float srcX(const Picture& p, int x, int y) const { return x0 + p.at(x, y)[0] / scaleX; }
    float srcY(const Picture& p, int x, int y) const { return y0 + p.at(x, y)[1] / scaleY; }
};

}  // namespace

TEST_P(SkinPhoto, BigEyeEnlargesTheEyes) {
    CSkinFilter f;
    ASSERT_EQ(f.Init(&photo.pic.desc, photo.pts), 1);
    const _tmpQZSFPoint* p = photo.pts;
    for (int eye : {4, 6}) {
        const _tmpQZSFPoint a = p[eye], b = p[eye + 1];
        const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, hw = std::fabs(a.x - b.x) / 2;
        CoordPicture coords(photo.pic.width, photo.pic.height, cx - 2 * hw, cy - 2 * hw, cx + 2 * hw, cy + 2 * hw);
        Picture out(photo.pic.width, photo.pic.height);
        f.MorphEyesAndFace(&coords.pic.desc, &out.desc, 1.0f, 0.0f);
        // Inside the eye each pixel shows content from closer to the eye's centre: magnified.
        double shrink = 0;
        int n = 0;
        for (int y = (int)(cy - 0.5f * hw); y <= (int)(cy + 0.5f * hw); ++y)
            for (int x = (int)(cx - 0.6f * hw); x <= (int)(cx + 0.6f * hw); ++x) {
                if (std::fabs(y - cy) < 2) continue;
                shrink += std::fabs(coords.srcY(out, x, y) - cy) - std::fabs(y - cy);
                ++n;
            }
        ASSERT_GT(n, 10);
        EXPECT_LT(shrink / n, -0.3) << photo.name << " eye " << eye;
    }
}

TEST_P(SkinPhoto, ThinFaceNarrowsTheJaw) {
    CSkinFilter f;
    ASSERT_EQ(f.Init(&photo.pic.desc, photo.pts), 1);
    const _tmpQZSFPoint* p = photo.pts;
    const float left = p[13].x, right = p[12].x, top = p[12].y, bottom = p[14].y;
    CoordPicture coords(photo.pic.width, photo.pic.height, left - 20, top, right + 20, bottom + 20);
    Picture out(photo.pic.width, photo.pic.height);
    f.MorphEyesAndFace(&coords.pic.desc, &out.desc, 0.0f, 1.0f);
    // Along the lower cheeks, between the mouth and the chin, the image-left side moves right
    // and the image-right side moves left: each pixel shows content from further out.
    const float faceW = right - left;
    double leftShift = 0, rightShift = 0;
    int n = 0;
    for (int y = (int)p[10].y; y < (int)(p[10].y + 0.6f * (bottom - p[10].y)); ++y) {
        for (int x = (int)(left + 0.05f * faceW); x < (int)(left + 0.2f * faceW); ++x)
            leftShift += coords.srcX(out, x, y) - x, ++n;
        for (int x = (int)(right - 0.2f * faceW); x < (int)(right - 0.05f * faceW); ++x)
            rightShift += coords.srcX(out, x, y) - x;
    }
    ASSERT_GT(n, 10);
    EXPECT_LT(leftShift / n, -0.4) << photo.name;
    EXPECT_GT(rightShift / n, 0.4) << photo.name;
    // Far from the face nothing moves.
    EXPECT_EQ(std::memcmp(out.at(0, 0), coords.pic.at(0, 0), 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Lfpw, SkinPhoto, ::testing::ValuesIn(kPhotos));

// The whole chain on one face, with the masks, as pictures to look at.
TEST(SkinPhotoPictures, BeforeAndAfter) {
    Photo photo;
    if (!skintest::loadPhoto("image_0001", &photo)) GTEST_SKIP() << "shared photos not available";
    std::filesystem::create_directories(skintest::outDir());
    Picture before = photo.pic;
    CSkinFilter f;
    ASSERT_EQ(f.Init(&photo.pic.desc, photo.pts), 1);
    ASSERT_EQ(f.PrepareSFData(&photo.pic.desc), 1);
    skintest::writePng(before, "skin_0_before.png");
    skintest::writeMaskPng(f, "skin_mask_bytes.png");
    for (int b = 0; b < 4; ++b) skintest::writeOverlayPng(f, before, b, "skin_mask_overlay_byte" + std::to_string(b) + ".png");
    float t = 40, s = 35, tone = 30;
    int mode = 1;
    unsigned char colour[3];
    EXPECT_EQ(f.SkinDeGloss(&photo.pic.desc, t, s, mode), 1);
    skintest::writePng(photo.pic, "skin_1_degloss.png");
    EXPECT_EQ(f.SkinTone(&photo.pic.desc, colour, tone, kSkinToneLighter), 1);
    skintest::writePng(photo.pic, "skin_2_tone.png");
    EXPECT_EQ(f.SkinSmooth(&photo.pic.desc, autoRadius(photo.pts), 1.0f), 1);
    skintest::writePng(photo.pic, "skin_3_smooth.png");
    f.ReleaseObjMask();
    Picture morphed(photo.pic.width, photo.pic.height);
    f.MorphEyesAndFace(&photo.pic.desc, &morphed.desc, 1.0f, 1.0f);
    skintest::writePng(morphed, "skin_4_morph.png");
    Picture eyesOnly(before.width, before.height), thinOnly(before.width, before.height);
    f.MorphEyesAndFace(&before.desc, &eyesOnly.desc, 1.0f, 0.0f);
    f.MorphEyesAndFace(&before.desc, &thinOnly.desc, 0.0f, 1.0f);
    skintest::writePng(eyesOnly, "skin_5_bigeye_only.png");
    skintest::writePng(thinOnly, "skin_6_thinface_only.png");
    EXPECT_NE(morphed.pixels, photo.pic.pixels);
    // Face crops side by side at twice the size: before, after smoothing, after the morph.
    const int x0 = std::max(0, (int)photo.pts[13].x - 10), y0 = std::max(0, (int)photo.pts[12].y);
    const int cw = std::min(before.width - x0, (int)(photo.pts[12].x - photo.pts[13].x) + 20);
    const int ch = std::min(before.height - y0, (int)(photo.pts[14].y - photo.pts[12].y) + 10);
    Picture side(cw * 6, ch * 2);
    const Picture* views[3] = {&before, &photo.pic, &morphed};
    for (int v = 0; v < 3; ++v)
        for (int y = 0; y < ch * 2; ++y)
            for (int x = 0; x < cw * 2; ++x) {
                const std::uint8_t* q = views[v]->at(x0 + x / 2, y0 + y / 2);
                side.set(v * cw * 2 + x, y, q[0], q[1], q[2]);
            }
    skintest::writePng(side, "skin_face_before_smooth_morph.png");
}

// Where the face mesh reaches the photo's border, big eyes alone must leave the border as it
// was: the spans there run over the photo's edge and read its own edge pixels.
TEST(SkinPhotoMorph, BigEyesLeaveThePhotoBorderAsItWas) {
    int tried = 0;
    for (const char* name : {"image_0001", "image_0007", "image_0045"}) {
        Photo photo;
        if (!skintest::loadPhoto(name, &photo)) continue;
        ++tried;
        CSkinFilter f;
        ASSERT_EQ(f.Init(&photo.pic.desc, photo.pts), 1);
        Picture out = photo.pic;  // the bridge hands the morph a copy of the photo
        f.MorphEyesAndFace(&photo.pic.desc, &out.desc, 1.0f, 0.0f);
        ASSERT_NE(out.pixels, photo.pic.pixels) << name << ": the eyes were enlarged";
        const int w = photo.pic.width, h = photo.pic.height;
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x >= 5 && x < w - 5 && y >= 5 && y < h - 5) continue;
                changed += std::memcmp(out.at(x, y), photo.pic.at(x, y), 4) != 0;
            }
        EXPECT_EQ(changed, 0) << name << ": pixels changed in the outer five columns and rows";
    }
    if (tried == 0) GTEST_SKIP() << "shared photos not available";
}
