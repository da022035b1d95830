/*
 * Checks how CQZImage turns a platform image into upright RGBA pixels and moves them between RGBA,
 * planar rows, descriptors and new platform images. The source pixels are numbered or seeded, so a
 * pixel in the wrong place changes the compared bytes. RotateBuffer serves as the reference for
 * orientation: the tests turn the raw bytes with it and expect the constructors to agree. The
 * later tests cover crop zoom, the owning wrapper, resizing and the free functions, whose results
 * the caller must release with std::free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <vector>

#include "imaging/image/ImageTestSupport.h"
#include "imaging/image/QZImage.h"

namespace {

using imagetest::makeImage;
using imagetest::numberedRGBA;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out, so the result stays valid when the image is a temporary, as in
// bufferOf(CQZImage(source)).
Bytes bufferOf(const CQZImage& image) { return Bytes(image.buffer(), image.buffer() + image.bufferSize()); }

// Width and height are those of the raw picture, before the turn. A quarter turn swaps the sides
// but keeps the pixel count, so the output needs the same number of bytes.
Bytes rotated(const Bytes& raw, int width, int height, int orientation) {
    Bytes out(raw.size());
    RotateBuffer(raw.data(), width, height, orientation, out.data());
    return out;
}

class DrawingConstructor : public ::testing::TestWithParam<int> {};

TEST_P(DrawingConstructor, DrawsUprightPixels) {
    const int o = GetParam();
    const Bytes raw = numberedRGBA(3, 2);
    CQZImage image(makeImage(3, 2, raw, plat::ImageOrientation(o)));
    // Left and right are quarter turns, so 3 x 2 raw pixels become 2 x 3 and a row shrinks from 12
    // bytes to 8.
    const bool across = o == plat::kOrientationLeft || o == plat::kOrientationRight;
    EXPECT_EQ(image.width(), across ? 2 : 3);
    EXPECT_EQ(image.height(), across ? 3 : 2);
    EXPECT_EQ(image.bytesPerRow(), 4 * image.width());
    EXPECT_TRUE(image.isRGBA());
    EXPECT_EQ(bufferOf(image), rotated(raw, 3, 2, o));
}

INSTANTIATE_TEST_SUITE_P(Orientations, DrawingConstructor, ::testing::Values(0, 1, 2, 3));

TEST(QZImage, NullImageGivesAnEmptyObjectThatDoesNoWork) {
    CQZImage image(nullptr);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 0);
    EXPECT_TRUE(image.isRGBA());
    EXPECT_EQ(image.toUIImage(), nullptr);
    // The descriptor pointer is not null even for an empty object, so a caller has to look at
    // pBuffer to learn whether there are pixels.
    _tmpQZSFImage* d = image.toQZImage();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pBuffer, nullptr);
    EXPECT_EQ(d->Width, 0);
    EXPECT_EQ(image.enhancerGray(), 0);
    // The effect reports 1 on an empty object while enhancerGray reports 0, so a 1 from it does
    // not prove that pixels were changed.
    EXPECT_EQ(image.enhancerLomoEffect(nullptr, 10, kLomoEffectLomo1), 1);
    EXPECT_EQ(image.setSaturation(0.5f), nullptr);
    EXPECT_EQ(image.adjustChannelWithMask({nullptr, 0, 0}, nullptr, 1), nullptr);
    // With no pixels to convert, the layout flag must stay on RGBA; on a filled image the same
    // call turns isRGBA() to false.
    image.GenerateRGBbuffer();
    EXPECT_TRUE(image.isRGBA());
}

TEST(QZImage, DescriptorIsTheObjectsOwnAndRefilled) {
    const Bytes raw = imagetest::randomRGBA(5, 3, 7);
    CQZImage image(makeImage(5, 3, raw));
    _tmpQZSFImage* first = image.toQZImage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Width, 5);
    EXPECT_EQ(first->Height, 3);
    EXPECT_EQ(first->PixelBytes, 4);
    EXPECT_EQ(first->Format, 7);
    // 5 pixels of 4 bytes give 20, with no padding at the end of a row.
    EXPECT_EQ(first->MemPitch, 20);
    EXPECT_EQ(first->XResolution, 0);
    EXPECT_EQ(first->MemType, 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(first->pBuffer), image.buffer());

    // Spoils the descriptor and switches the pixels to planar, so the next toQZImage() has to
    // restore both: the fields from the object and the buffer to RGBA.
    first->Width = 99;
    first->Format = 1;
    image.GenerateRGBbuffer();
    EXPECT_FALSE(image.isRGBA());
    _tmpQZSFImage* second = image.toQZImage();
    // The address is the same, so a second call overwrites what is seen through the first pointer.
    // Values needed later have to be copied out before it.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->Width, 5);
    EXPECT_EQ(second->Format, 7);
    EXPECT_TRUE(image.isRGBA());
    EXPECT_EQ(bufferOf(image), raw);  // back in RGBA, unchanged
}

TEST(QZImage, PlanarLayoutAndBackToPlatformImage) {
    const Bytes raw = numberedRGBA(3, 2);
    CQZImage image(makeImage(3, 2, raw));
    image.GenerateRGBbuffer();
    // Each row holds its reds, then its greens, then its blues. Pixels (1,2,3), (4,5,6), (7,8,9)
    // of row 0 become 1 4 7, 2 5 8, 3 6 9, and row 1 begins at byte 3 * 3 = 9.
    const Bytes planar = {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 13, 16, 11, 14, 17, 12, 15, 18};
    EXPECT_EQ(Bytes(image.buffer(), image.buffer() + 18), planar);
    image.GenerateRGBbuffer();  // already planar: unchanged
    EXPECT_EQ(Bytes(image.buffer(), image.buffer() + 18), planar);

    // Called while the buffer is planar, so toUIImage() has to bring the channels back together.
    // The comparison with raw includes the alpha bytes, which the planar rows do not carry.
    plat::ImagePtr back = image.toUIImage();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixelWidth(), 3);
    EXPECT_EQ(back->orientation(), plat::kOrientationUp);
    EXPECT_EQ(imagetest::pixelsOf(*back), raw);
}

struct CropCase {
    const char* name;
    float zoom;
    int targetWidth, targetHeight;  // upright target
};

// GoogleTest finds this through the argument's type and prints the case name instead of the bytes
// of the struct.
void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class CropZoomClamped : public ::testing::TestWithParam<CropCase> {};

// Zooms below 1 (and 0, NaN) mean no crop: the same pixels as zoom 1.
TEST_P(CropZoomClamped, BehavesAsZoomOne) {
    const CropCase& c = GetParam();
    auto source = makeImage(8, 4, numberedRGBA(8, 4));
    CQZImage expected(source, 1.0f, c.targetWidth, c.targetHeight);
    CQZImage image(source, c.zoom, c.targetWidth, c.targetHeight);
    // Without this check two empty objects would compare equal below and the test would pass on
    // nothing.
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width(), c.targetWidth);
    EXPECT_EQ(image.height(), c.targetHeight);
    EXPECT_EQ(bufferOf(image), bufferOf(expected));
}

// The targets differ on purpose: 8 x 4 keeps the size, 4 x 2 shrinks and 16 x 8 enlarges. NaN
// needs its own case because each ordered comparison with it is false, so a plain "zoom < 1" test
// lets it through.
INSTANTIATE_TEST_SUITE_P(Zooms, CropZoomClamped,
                         ::testing::Values(CropCase{"Half", 0.5f, 8, 4}, CropCase{"Zero", 0.0f, 8, 4},
                                           CropCase{"Negative", -3.0f, 4, 2},
                                           CropCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 16, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

class CropZoomTurns : public ::testing::TestWithParam<int> {};

TEST_P(CropZoomTurns, ZoomOneAtRawSizeOnlyTurns) {
    const int o = GetParam();
    const Bytes raw = numberedRGBA(5, 3);
    auto source = makeImage(5, 3, raw, plat::ImageOrientation(o));
    const bool across = o == 2 || o == 3;
    // The target is given upright, so a quarter turn of 5 x 3 asks for 3 x 5. Passing 5 x 3 there
    // would bring in scaling, and the result would no longer be a pure turn.
    CQZImage image(source, 1.0f, across ? 3 : 5, across ? 5 : 3);
    EXPECT_EQ(image.width(), across ? 3 : 5);
    EXPECT_EQ(image.height(), across ? 5 : 3);
    EXPECT_EQ(bufferOf(image), rotated(raw, 5, 3, o));
    EXPECT_EQ(bufferOf(image), bufferOf(CQZImage(source)));
}

INSTANTIATE_TEST_SUITE_P(Orientations, CropZoomTurns, ::testing::Values(0, 1, 2, 3));

TEST(CropZoom, ZoomTwoKeepsTheCentreHalf) {
    const Bytes raw = numberedRGBA(8, 4);
    auto source = makeImage(8, 4, raw);
    // Target = crop size: no scaling. Crop starts at column 2, row 1.
    CQZImage crop(source, 2.0f, 4, 2);
    Bytes expected;
    // Row 1 contributes pixels 10 to 13, bytes 40 up to but not including 56; row 2 contributes
    // pixels 18 to 21.
    for (int r = 1; r <= 2; ++r)
        expected.insert(expected.end(), raw.begin() + (r * 8 + 2) * 4, raw.begin() + (r * 8 + 6) * 4);
    EXPECT_EQ(bufferOf(crop), expected);

    // Enlarged back to the full size: every centre pixel doubled.
    CQZImage enlarged(source, 2.0f, 8, 4);
    ASSERT_EQ(enlarged.width(), 8);
    // Halving the coordinates finds the source pixel: (5, 3) must equal crop pixel (2, 1). Exact
    // equality leaves no room for blended values between neighbours.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(enlarged.buffer()[(y * 8 + x) * 4 + b], expected[((y / 2) * 4 + x / 2) * 4 + b]);
}

TEST(CropZoom, TurnedImageGetsTheRequestedUprightSize) {
    auto source = makeImage(8, 4, numberedRGBA(8, 4), plat::kOrientationRight);  // upright 4 x 8
    // The raw crop of 4 x 2 is 2 x 4 once upright, and is then doubled to 4 x 8.
    CQZImage image(source, 2.0f, 4, 8);
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 8);
    // Same as cropping the upright picture.
    auto upright = makeImage(4, 8, rotated(numberedRGBA(8, 4), 8, 4, plat::kOrientationRight));
    EXPECT_EQ(bufferOf(image), bufferOf(CQZImage(upright, 2.0f, 4, 8)));
}

TEST(CropZoom, ImpossibleSizesGiveAnEmptyObject) {
    auto source = makeImage(8, 4, numberedRGBA(8, 4));
    // The two large sizes fail at different points: 100000 x 100000 is 1e10 pixels, too many for a
    // 32-bit int, while 30000 x 30000 is 9e8 pixels, which fit, but 3.6e9 bytes, which do not.
    for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {100000, 100000}, {30000, 30000}}) {
        CQZImage image(source, 1.5f, w, h);
        EXPECT_TRUE(image.empty()) << w << " x " << h;
        EXPECT_EQ(image.width(), 0);
    }
    // A huge zoom crops to one pixel and still fills the target.
    CQZImage tiny(source, 1e9f, 3, 3);
    ASSERT_FALSE(tiny.empty());
    EXPECT_EQ(tiny.width(), 3);
    EXPECT_EQ(CQZImage(nullptr, 2.0f, 4, 4).empty(), true);
}

TEST(QZImageWrapper, OwnsItsImageUnlessToldOtherwise) {
    auto source = makeImage(2, 2, numberedRGBA(2, 2));
    CQZImageWrapperPtr wrapper = CQZImage::CreateImage(source);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->m_bHasImage);
    ASSERT_NE(wrapper->m_pQZImage, nullptr);
    EXPECT_EQ(wrapper->m_pQZImage->width(), 2);

    auto* kept = new CQZImage(source);
    {
        CQZImageWrapperPtr borrowed = CQZImageWrapper::imageWithCPPImage(kept);
        // m_bHasImage decides ownership. It has to be cleared before the closing brace, or the
        // wrapper would delete the image there and the delete below would free it a second time.
        borrowed->m_bHasImage = false;
    }
    EXPECT_EQ(kept->width(), 2);  // still alive (the sanitizer build would catch a use after free)
    delete kept;

    CQZImageWrapperPtr zoomed = CQZImage::CreateImageWithCropZoom(source, 2.0f, 2, 2);
    ASSERT_NE(zoomed->m_pQZImage, nullptr);
    EXPECT_EQ(zoomed->m_pQZImage->width(), 2);
}

TEST(FreeFunctions, RawPixelsAndKakouImage) {
    const Bytes raw = numberedRGBA(3, 2);
    auto source = makeImage(3, 2, raw, plat::kOrientationLeft);
    unsigned char* pixels = getPixelDataFromUIImage(source);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Bytes(pixels, pixels + raw.size()), raw);  // orientation not undone
    std::free(pixels);
    EXPECT_EQ(getPixelDataFromUIImage(nullptr), nullptr);

    KakouImg k = UIImgToKakouImg(source);
    ASSERT_NE(k.red, nullptr);
    EXPECT_EQ(k.width, 2);
    EXPECT_EQ(k.height, 3);
    EXPECT_EQ(k.bytesPerPixel, 3);
    EXPECT_EQ(k.colorFormat, 0);
    EXPECT_EQ(k.planeLayout, 1);
    // Green lies one row width after red, not one whole plane, because the three channels
    // alternate row by row: with width 2 a full line takes 6 bytes.
    EXPECT_EQ(k.green, k.red + 2);
    EXPECT_EQ(k.blue, k.red + 4);
    Bytes planar = rotated(raw, 3, 2, plat::kOrientationLeft);
    // Converts in place: the buffer keeps its 24 bytes, but the planar colours fill just the first
    // 2 * 3 * 3 = 18, so the comparison stops there.
    ConvertRGBAToSpecRGB(planar.data(), 2, 3);
    EXPECT_EQ(Bytes(k.red, k.red + 18), Bytes(planar.begin(), planar.begin() + 18));
    // Red is the start of the single block that green and blue point into, so this one call
    // releases the three of them.
    std::free(k.red);

    KakouImg none = UIImgToKakouImg(nullptr);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_EQ(none.red, nullptr);
    EXPECT_EQ(none.green, nullptr);
    EXPECT_EQ(none.blue, nullptr);
}

TEST(QZImage, ResizeToMakesAnUprightImageOfTheTargetSize) {
    auto source = makeImage(40, 30, imagetest::randomRGBA(40, 30, 5), plat::kOrientationRight);
    for (auto q : {kScaleQualityNone, kScaleQualityLow, kScaleQualityHigh}) {
        // The raw 40 x 30 is 30 x 40 upright, so 15 x 20 is an exact half in upright terms. The
        // result is marked up because the turn is already in its pixels.
        plat::ImagePtr small = CQZImage::resizeTo(source, 15, 20, q);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(small->pixelWidth(), 15);
        EXPECT_EQ(small->pixelHeight(), 20);
        EXPECT_EQ(small->orientation(), plat::kOrientationUp);
    }
    EXPECT_EQ(CQZImage::resizeTo(nullptr, 10, 10, kScaleQualityLow), nullptr);
    // Without interpolation at the same size, the resize is the upright picture itself.
    plat::ImagePtr same = CQZImage::resizeTo(source, 30, 40, kScaleQualityNone);
    EXPECT_EQ(imagetest::pixelsOf(*same), bufferOf(CQZImage(source)));
}

}  // namespace
