// End to end: a JPEG carrying each EXIF orientation decodes to the platform's value and the
// upright drawing puts each corner of the scene where it belongs.
#include <gtest/gtest.h>

#include "TestImages.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/Image.h"

using namespace testimg;

namespace {

// The scene as it is to be seen: 64 x 32, four solid quadrants.
constexpr int kW = 64, kH = 32;
const Rgb kTopLeft{230, 20, 20}, kTopRight{20, 200, 40}, kBottomLeft{30, 40, 220}, kBottomRight{240, 240, 240};

Rgb scene(int x, int y) {
    bool right = x >= kW / 2, bottom = y >= kH / 2;
    return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}

// The stored bitmap a camera would write for the scene with this EXIF value.
Picture storedFor(int exif) { return storedScene(exif, kW, kH, [](int x, int y) { return scene(x, y); }); }

void expectScene(const std::uint8_t* rgba, int w, int h, const std::string& what) {
    // sample the middle of each quadrant and the pixel next to each corner
    struct Probe {
        double fx, fy;
        Rgb want;
    };
    const Probe probes[] = {{0.25, 0.25, kTopLeft},  {0.75, 0.25, kTopRight}, {0.25, 0.75, kBottomLeft},
                            {0.75, 0.75, kBottomRight}, {0.02, 0.05, kTopLeft}, {0.98, 0.05, kTopRight},
                            {0.02, 0.95, kBottomLeft},  {0.98, 0.95, kBottomRight}};
    for (const Probe& pr : probes) {
        int x = int(pr.fx * w), y = int(pr.fy * h);
        const std::uint8_t* p = rgba + (std::size_t(y) * w + x) * 4;
        Rgb got{p[0], p[1], p[2]};
        EXPECT_LT(colourDistance(got, pr.want), 60)
            << what << " at (" << x << ", " << y << "): got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
        EXPECT_EQ(p[3], 255) << what;
    }
}

}  // namespace

TEST(ExifOrientation, EveryValueDrawsUpright) {
    const plat::ImageOrientation expected[9] = {plat::kOrientationUp,    plat::kOrientationUp,   plat::kOrientationUp,
                                                plat::kOrientationDown,  plat::kOrientationDown, plat::kOrientationLeft,
                                                plat::kOrientationRight, plat::kOrientationRight, plat::kOrientationLeft};
    for (int exif = 1; exif <= 8; ++exif) {
        for (bool bigEndian : {true, false}) {
            std::string what = "EXIF " + std::to_string(exif) + (bigEndian ? " MM" : " II");
            Picture stored = storedFor(exif);
            auto jpeg = withSegment(encodeJpeg(stored), exifOrientationSegment(exif, bigEndian));
            std::string error;
            plat::ImagePtr img = plat::Image::decodeData(jpeg.data(), jpeg.size(), &error);
            ASSERT_TRUE(img) << what << ": " << error;
            EXPECT_EQ(img->orientation(), expected[exif]) << what;
            EXPECT_EQ(img->pixelWidth(), stored.width) << what;  // mirroring keeps the stored size
            EXPECT_EQ(img->size(), (plat::Size{float(kW), float(kH)})) << what;

            // the image object's drawing constructor: the point size, zero-filled, no interpolation
            std::vector<std::uint8_t> upright(std::size_t(kW) * kH * 4, 0);
            ASSERT_TRUE(plat::drawImageUpright({upright.data(), kW, kH, std::size_t(kW) * 4}, *img,
                                               plat::Interpolation::None));
            expectScene(upright.data(), kW, kH, what + " drawn");

            for (auto q : {plat::Interpolation::Low, plat::Interpolation::High}) {
                plat::ImagePtr half = plat::resizeImage(*img, {kW / 2.0f, kH / 2.0f}, q);
                ASSERT_TRUE(half) << what;
                EXPECT_EQ(half->orientation(), plat::kOrientationUp);
                expectScene(half->pixels(), kW / 2, kH / 2, what + " resized");
            }

            // saved files carry the upright pixels
            std::vector<std::uint8_t> png;
            ASSERT_TRUE(img->encodePNG(&png)) << what;
            plat::ImagePtr back = plat::Image::decodeData(png.data(), png.size(), &error);
            ASSERT_TRUE(back) << error;
            EXPECT_EQ(back->orientation(), plat::kOrientationUp);
            ASSERT_EQ(back->pixelWidth(), kW);
            expectScene(back->pixels(), kW, kH, what + " encoded");
        }
    }
}

TEST(ExifOrientation, OddTagsReadAsUp) {
    Picture stored = storedFor(1);
    auto plain = encodeJpeg(stored);
    for (int value : {0, 9, 0xFFFF}) {
        auto jpeg = withSegment(plain, exifOrientationSegment(value, true));
        plat::ImagePtr img = plat::Image::decodeData(jpeg.data(), jpeg.size());
        ASSERT_TRUE(img) << value;
        EXPECT_EQ(img->orientation(), plat::kOrientationUp) << value;
    }
    // a cut-short EXIF segment (length says 10 bytes of TIFF data) is ignored, not a failure
    auto seg = exifOrientationSegment(6, true);
    seg.resize(4 + 6 + 10);
    seg[2] = 0, seg[3] = std::uint8_t(seg.size() - 2);
    plat::ImagePtr img = plat::Image::decodeData(withSegment(plain, seg).data(), plain.size() + seg.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->orientation(), plat::kOrientationUp);
}
