/*
 * Checks drawing images into plain RGBA buffers: orientation, transforms, pixel coverage,
 * blending, interpolation and resizing. Most tests draw a tiny image with known colours onto a
 * Canvas and compare single pixels with values worked out by hand. User coordinates grow upwards
 * while row 0 of a buffer is the top, so expected positions have to be flipped. The last two tests
 * compare a real photo with OpenCV's result and write sheets to look at; they are skipped when the
 * photo is not there.
 */
#include "platform/graphics/Drawing.h"

#include <gtest/gtest.h>

#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "TestImages.h"

using namespace testimg;
using plat::AffineTransform;
using plat::BitmapTarget;
using plat::Image;
using plat::ImagePtr;
using plat::Interpolation;
using plat::Rect;

namespace {

// Copies the four bytes into one word, as a cast would break the aliasing rules. Red is the lowest
// byte on a little-endian machine, so opaque red reads 0xFF0000FF.
std::uint32_t px(const std::uint8_t* rgba, int w, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, rgba + (std::size_t(y) * w + x) * 4, 4);
    return v;
}

// Takes one word per stored pixel, row by row from the top, so the list must hold w * h entries.
ImagePtr pixelsImage(int w, int h, const std::vector<std::uint32_t>& colours,
                     plat::ImageOrientation o = plat::kOrientationUp) {
    std::vector<std::uint8_t> rgba(colours.size() * 4);
    std::memcpy(rgba.data(), colours.data(), rgba.size());
    return Image::fromRGBA(w, h, std::move(rgba), o);
}

// Owns the pixels of a drawing target. The fill goes into all four channels, alpha included: 7
// gives 0x07070707, and the default 0 is fully transparent.
struct Canvas {
    int w, h;
    std::vector<std::uint8_t> rgba;
    Canvas(int width, int height, std::uint8_t fill = 0) : w(width), h(height), rgba(std::size_t(w) * h * 4, fill) {}
    // The target only points into rgba, so it is valid as long as the canvas lives and the vector
    // is not resized.
    BitmapTarget target() { return {rgba.data(), w, h, std::size_t(w) * 4}; }
    std::uint32_t at(int x, int y) const { return px(rgba.data(), w, x, y); }
    const std::uint8_t* p(int x, int y) const { return &rgba[(std::size_t(y) * w + x) * 4]; }
};

// Opaque colours as little-endian RGBA words.
constexpr std::uint32_t A = 0xFF0000FFu, B = 0xFF00FF00u, C = 0xFFFF0000u, D = 0xFFFFFFFFu;

// Wraps the image's bytes without copying them. The image must outlive the matrix and the matrix
// must not be written to; the cast is there only because OpenCV's constructor takes a non-const
// pointer.
cv::Mat matOf(const Image& img) {
    return cv::Mat(img.pixelHeight(), img.pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(img.pixels()),
                   img.bytesPerRow());
}

// The mean difference in levels of 0 to 255 over the three colour channels; alpha is left out.
// Both pictures must have the same size and type.
double meanAbsDiff(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::Scalar m = cv::mean(d);
    return (m[0] + m[1] + m[2]) / 3;
}

}  // namespace

TEST(OrientationTransform, TurnsLikeTheImageObjectsRotation) {
    // a 2 x 1 bitmap A B: left gives B over A, right A over B, down B A
    struct Case {
        plat::ImageOrientation o;
        int w, h;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {{plat::kOrientationUp, 2, 1, {A, B}},
                          {plat::kOrientationDown, 2, 1, {B, A}},
                          {plat::kOrientationLeft, 1, 2, {B, A}},
                          {plat::kOrientationRight, 1, 2, {A, B}}};
    for (const Case& c : cases) {
        ImagePtr img = pixelsImage(2, 1, {A, B}, c.o);
        ASSERT_EQ(img->size(), (plat::Size{float(c.w), float(c.h)}));
        // A turn without scaling puts each source pixel exactly on one target pixel, so even the
        // smoothing qualities must give the colours unchanged.
        for (auto q : {Interpolation::None, Interpolation::Low, Interpolation::High}) {
            Canvas canvas(c.w, c.h);
            ASSERT_TRUE(plat::drawImageUpright(canvas.target(), *img, q));
            for (int i = 0; i < c.w * c.h; ++i)
                EXPECT_EQ(canvas.at(i % c.w, i / c.w), c.want[i]) << "orientation " << c.o << " pixel " << i;
        }
    }
    // The rectangle is the one to draw into before the turn, so for an upright 30 x 20 area a
    // quarter turn needs 20 x 30.
    EXPECT_EQ(plat::orientationDrawRect(plat::kOrientationLeft, 30, 20), Rect(0, 0, 20, 30));
    EXPECT_EQ(plat::orientationDrawRect(plat::kOrientationDown, 30, 20), Rect(0, 0, 30, 20));
    // Orientation 6 gets no turn at all.
    EXPECT_TRUE(plat::orientationTransform(plat::ImageOrientation(6), 3, 4).isIdentity());
}

TEST(DrawImage, IdentityCopiesExactly) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> colours(13 * 7);
    // Full alpha makes blending replace the target, which is what allows a byte-for-byte
    // comparison; the fixed seed keeps the picture the same in each run.
    for (auto& c : colours) c = rng() | 0xFF000000u;
    ImagePtr img = pixelsImage(13, 7, colours);
    for (auto q : {Interpolation::None, Interpolation::Low, Interpolation::High}) {
        Canvas canvas(13, 7);
        ASSERT_TRUE(plat::drawImage(canvas.target(), {}, Rect(0, 0, 13, 7), *img, q));
        EXPECT_EQ(std::memcmp(canvas.rgba.data(), img->pixels(), canvas.rgba.size()), 0) << int(q);
    }
}

TEST(DrawImage, CoversOnlyPixelsWhoseCentresAreInside) {
    ImagePtr img = pixelsImage(1, 1, {A});
    Canvas canvas(6, 6, 7);
    // user y grows upwards: rect (1, 1) .. (3.6, 2.4) covers columns 1..3 and, counted from the
    // top, rows 6-2.4=3.6 .. 5: rows 4 and 5 (centres 4.5, 5.5)... only centres inside count
    ASSERT_TRUE(plat::drawImage(canvas.target(), {}, Rect(1, 1, 2.6f, 1.4f), *img, Interpolation::None));
    // Row 4 has its centre at 5.5 - 4 = 1.5 and is inside; row 3 at 2.5 is above 2.4 and row 5 at
    // 0.5 is below 1. Column 3 at 3.5 is just left of 3.6. So a height of 1.4 fills one row here,
    // and all other pixels must keep the fill.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            bool inside = x >= 1 && x <= 3 && y == 4;  // device centres x+0.5 in [1, 3.6), 5.5-y in [1, 2.4)
            EXPECT_EQ(canvas.at(x, y), inside ? A : 0x07070707u) << x << "," << y;
        }
}

TEST(DrawImage, RefusesWhatCannotBeDrawn) {
    ImagePtr img = pixelsImage(1, 1, {A});
    Canvas canvas(4, 4, 9);
    const auto before = canvas.rgba;
    // A scale of 0 flattens the picture to a line and has no inverse to find source pixels with.
    EXPECT_FALSE(plat::drawImage(canvas.target(), AffineTransform::scale(0, 1), Rect(0, 0, 4, 4), *img,
                                 Interpolation::None));
    EXPECT_FALSE(plat::drawImage(canvas.target(), {}, Rect(0, 0, 0, 4), *img, Interpolation::None));
    EXPECT_FALSE(plat::drawImage(canvas.target(), {}, Rect(0, 0, std::nanf(""), 4), *img, Interpolation::None));
    // Four pixels need 16 bytes a row, so a stride of 8 would make the rows overlap.
    EXPECT_FALSE(plat::drawImage({canvas.rgba.data(), 4, 4, 8}, {}, Rect(0, 0, 4, 4), *img, Interpolation::None));
    EXPECT_FALSE(plat::drawImage({nullptr, 4, 4, 16}, {}, Rect(0, 0, 4, 4), *img, Interpolation::None));
    EXPECT_EQ(canvas.rgba, before);
    // far outside the target, straight or turned, shrunk or not: nothing drawn, no fault
    for (auto q : {Interpolation::None, Interpolation::Low, Interpolation::High})
        for (float angle : {0.0f, 1.0f})
            for (float scale : {1.0f, 1e-6f}) {
                // Such coordinates do not fit an int, and converting them would be undefined, so
                // they have to be clipped while still floating point. A valid request with nothing
                // visible counts as success, unlike the refusals above.
                AffineTransform far = AffineTransform::translation(1e12f, -1e12f).rotated(angle).scaled(scale, scale);
                EXPECT_TRUE(plat::drawImage(canvas.target(), far, Rect(0, 0, 4, 4), *img, q));
                EXPECT_TRUE(plat::drawImage(canvas.target(), {}, Rect(-1e12f, 3e11f, 4, 4), *img, q));
            }
    EXPECT_EQ(canvas.rgba, before);
}

TEST(DrawImage, CompositesPremultipliedSourceOver) {
    // half-transparent red (premultiplied 128, 0, 0, 128) over opaque white
    ImagePtr img = Image::fromRGBA(1, 1, {128, 0, 0, 128});
    Canvas canvas(1, 1, 255);
    ASSERT_TRUE(plat::drawImage(canvas.target(), {}, Rect(0, 0, 1, 1), *img, Interpolation::None));
    // The white keeps 1 - 128 / 255 of its 255, which is 127. Red is 128 + 127 = 255, green and
    // blue are 0 + 127. Multiplying the source by its alpha once more would give a red of about
    // 191.
    EXPECT_EQ(canvas.p(0, 0)[0], 255);
    EXPECT_NEAR(canvas.p(0, 0)[1], 127, 1);
    EXPECT_NEAR(canvas.p(0, 0)[2], 127, 1);
    EXPECT_EQ(canvas.p(0, 0)[3], 255);
}

TEST(DrawImage, InterpolationLevels) {
    // a one-pixel checkerboard shrunk to a quarter: nearest keeps one phase, high averages it
    Picture checker(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t v = (x + y) % 2 ? 255 : 0;
            checker.set(x, y, {v, v, v});
        }
    ImagePtr img = Image::fromRGBA(64, 64, checker.rgba);
    ImagePtr nearest = plat::resizeImage(*img, {16, 16}, Interpolation::None);
    ImagePtr high = plat::resizeImage(*img, {16, 16}, Interpolation::High);
    ASSERT_TRUE(nearest && high);
    // Each target pixel stands for a block of 4 x 4. Nearest takes one of its pixels, so it is
    // black or white; high averages eight of each to 127.5.
    for (int i = 0; i < 16 * 16; ++i) {
        EXPECT_TRUE(nearest->pixels()[i * 4] == 0 || nearest->pixels()[i * 4] == 255);
        EXPECT_NEAR(high->pixels()[i * 4], 128, 1) << i;
    }
    // blocks of 2 x 2 average exactly
    ImagePtr blocks = pixelsImage(4, 2, {0xFF000000u, 0xFF000004u, 0xFF000010u, 0xFF000010u,   //
                                         0xFF000008u, 0xFF00000Cu, 0xFF000020u, 0xFF000030u});
    ImagePtr halved = plat::resizeImage(*blocks, {2, 1}, Interpolation::High);
    // Red only: (0 + 4 + 8 + 12) / 4 = 6 on the left, (16 + 16 + 32 + 48) / 4 = 28 = 0x1C on the
    // right.
    EXPECT_EQ(px(halved->pixels(), 2, 0, 0), 0xFF000006u);
    EXPECT_EQ(px(halved->pixels(), 2, 1, 0), 0xFF00001Cu);
    // enlarging 0 | 200 four times: nearest steps, low ramps between the pixel centres
    ImagePtr pair = Image::fromRGBA(2, 1, {0, 0, 0, 255, 200, 200, 200, 255});
    ImagePtr step = plat::resizeImage(*pair, {8, 1}, Interpolation::None);
    ImagePtr ramp = plat::resizeImage(*pair, {8, 1}, Interpolation::Low);
    const int wantStep[8] = {0, 0, 0, 0, 200, 200, 200, 200};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(step->pixels()[k * 4], wantStep[k]) << k;
        // pixel k's centre lies at u = (k + 0.5) / 4; the ramp runs between the centres 0.5 and 1.5
        int rampWant = k < 2 ? 0 : k >= 6 ? 200 : int(std::lround(200 * ((k + 0.5) / 4 - 0.5)));
        // For k = 3 the centre is at 3.5 / 4 = 0.875, so the ramp gives 200 * 0.375 = 75. Outside
        // the two centres the edge colour goes on, which gives the flat pair at each end.
        EXPECT_NEAR(ramp->pixels()[k * 4], rampWant, 1) << k;
    }
    EXPECT_EQ(plat::interpolationFromQuality(1), Interpolation::Low);
    EXPECT_EQ(plat::interpolationFromQuality(2), Interpolation::High);
    // A number that names no quality falls back to the plainest one.
    EXPECT_EQ(plat::interpolationFromQuality(7), Interpolation::None);
}

TEST(DrawImage, ArbitraryTurnFillsTheInside) {
    std::vector<std::uint32_t> colours(200 * 100, B);
    ImagePtr img = pixelsImage(200, 100, colours);
    for (auto q : {Interpolation::None, Interpolation::Low, Interpolation::High}) {
        Canvas canvas(60, 60);
        // a third of the size, turned by 30 degrees about the canvas centre
        AffineTransform ctm = AffineTransform::translation(30, 30)
                                  .rotated(std::numbers::pi_v<float> / 6)
                                  .scaled(1 / 3.0f, 1 / 3.0f)
                                  .translated(-100, -50);
        // The last call acts first: the image centre (100, 50) goes to the origin, is shrunk,
        // turned and moved to (30, 30). The result is about 67 x 33, so its corners lie about 37
        // pixels from the centre, while canvas pixel (0, 0) is almost 42 away and stays empty.
        ASSERT_TRUE(plat::drawImage(canvas.target(), ctm, Rect(0, 0, 200, 100), *img, q));
        EXPECT_EQ(canvas.at(30, 30), B) << int(q);
        EXPECT_EQ(canvas.at(0, 0), 0u) << int(q);
    }
}

TEST(ResizeImage, TruncatesTheSizeAndRefusesEmptyOnes) {
    ImagePtr img = pixelsImage(2, 1, {A, B}, plat::kOrientationRight);
    // Both sides are cut off, not rounded: 10.9 gives 10 and 20.99 gives 20.
    ImagePtr r = plat::resizeImage(img, {10.9f, 20.99f}, Interpolation::Low);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pixelWidth(), 10);
    EXPECT_EQ(r->pixelHeight(), 20);
    // The turn is now in the pixels themselves; keeping the old orientation would turn the picture
    // twice.
    EXPECT_EQ(r->orientation(), plat::kOrientationUp);
    // Rows 2 and 17 lie outside the ramp between the two source centres, at 0.25 and 1.75 against
    // 0.5 and 1.5, so the colours are exact even with low quality.
    EXPECT_EQ(px(r->pixels(), 10, 5, 2), A);  // right: A on top
    EXPECT_EQ(px(r->pixels(), 10, 5, 17), B);
    // 0.5 is cut to 0, which leaves no picture.
    EXPECT_FALSE(plat::resizeImage(img, {0.5f, 10}, Interpolation::Low));
    EXPECT_FALSE(plat::resizeImage(img, {std::nanf(""), 10}, Interpolation::Low));
    EXPECT_FALSE(plat::resizeImage(img, {1e9f, 1e9f}, Interpolation::Low));
    EXPECT_FALSE(plat::resizeImage(ImagePtr(), {4, 4}, Interpolation::Low));
}

TEST(ResizeImage, MatchesOpenCVOnARealPhoto) {
    std::string path = std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared data";
    ImagePtr photo = Image::decodeFile(path);
    ASSERT_TRUE(photo);
    cv::Mat src = matOf(*photo), ref;
    // shrinking: high is area averaging
    ImagePtr small = plat::resizeImage(*photo, {190, 190}, Interpolation::High);
    cv::resize(src, ref, {190, 190}, 0, 0, cv::INTER_AREA);
    // One level of mean difference leaves room for rounding but not for a shift of the sampling
    // grid.
    EXPECT_LT(meanAbsDiff(matOf(*small), ref), 1.0);
    // enlarging: low and high are bilinear
    for (auto q : {Interpolation::Low, Interpolation::High}) {
        ImagePtr big = plat::resizeImage(*photo, {800, 700}, q);
        cv::resize(src, ref, {800, 700}, 0, 0, cv::INTER_LINEAR);
        EXPECT_LT(meanAbsDiff(matOf(*big), ref), 1.0) << int(q);
    }
    ImagePtr nearest = plat::resizeImage(*photo, {190, 190}, Interpolation::None);
    // The exact variant picks by pixel centres, as drawing does here; OpenCV's plain INTER_NEAREST
    // chooses slightly different pixels.
    cv::resize(src, ref, {190, 190}, 0, 0, cv::INTER_NEAREST_EXACT);
    EXPECT_LT(meanAbsDiff(matOf(*nearest), ref), 0.5);
    // for a look: none, low and high side by side
    ImagePtr low = plat::resizeImage(*photo, {190, 190}, Interpolation::Low);
    cv::Mat sheet;
    cv::hconcat(std::vector<cv::Mat>{matOf(*nearest), matOf(*low), matOf(*small)}, sheet);
    // imwrite expects blue first, so without this red and blue would be swapped in the file.
    cv::cvtColor(sheet, sheet, cv::COLOR_RGBA2BGR);
    cv::imwrite(outputDir() + "/astronaut_qualities.png", sheet);
}

TEST(ResizeImage, AstronautInEveryOrientation) {
    // Writes, for a look by eye, the pixels stored in each orientation (top row) and what the
    // upright drawing makes of them (bottom row).
    std::string path = std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared data";
    ImagePtr photo = Image::decodeFile(path);
    ASSERT_TRUE(photo);
    cv::Mat upright;
    cv::cvtColor(matOf(*photo), upright, cv::COLOR_RGBA2BGR);
    // Two rows of 256 and five columns: the first column holds the reference, the others one
    // orientation each.
    cv::Mat sheet(512, 256 * 5, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat small;
    cv::resize(upright, small, {256, 256}, 0, 0, cv::INTER_AREA);
    small.copyTo(sheet(cv::Rect(0, 0, 256, 256)));
    // store the pixels the way a camera would for each orientation, then undo it by drawing
    const struct {
        plat::ImageOrientation o;
        int rotateCode;  // OpenCV turn that makes the stored pixels from the upright picture
    } cases[] = {{plat::kOrientationUp, -1},
                 {plat::kOrientationDown, cv::ROTATE_180},
                 {plat::kOrientationLeft, cv::ROTATE_90_CLOCKWISE},
                 {plat::kOrientationRight, cv::ROTATE_90_COUNTERCLOCKWISE}};
    int slot = 1;
    for (const auto& c : cases) {
        // A copy is needed because matOf points into the photo, and turning in place could
        // overwrite it for the later cases. The copy also has no gaps between rows, which reading
        // total() * 4 bytes in one go relies on.
        cv::Mat stored = matOf(*photo).clone();
        if (c.rotateCode >= 0) cv::rotate(stored, stored, c.rotateCode);
        std::vector<std::uint8_t> bytes(stored.data, stored.data + stored.total() * 4);
        // After a quarter turn cols and rows have changed places, so the size is taken from the
        // stored matrix and not from the photo.
        ImagePtr img = Image::fromRGBA(stored.cols, stored.rows, bytes, c.o);
        ImagePtr drawn = plat::resizeImage(*img, {256, 256}, Interpolation::High);
        ASSERT_TRUE(drawn);
        cv::Mat bgr;
        cv::cvtColor(matOf(*drawn), bgr, cv::COLOR_RGBA2BGR);
        // Whatever turn was stored, drawing has to undo it and arrive at the same upright
        // reference; a wrong turn would differ by far more than 1.5 levels.
        EXPECT_LT(meanAbsDiff(bgr, small), 1.5) << "orientation " << c.o;
        bgr.copyTo(sheet(cv::Rect(256 * slot, 256, 256, 256)));
        cv::Mat storedSmall;
        cv::resize(stored, storedSmall, {256, 256}, 0, 0, cv::INTER_AREA);
        cv::cvtColor(storedSmall, storedSmall, cv::COLOR_RGBA2BGR);
        // The slot moves on only here, so the stored pixels land right above the drawing made from
        // them.
        storedSmall.copyTo(sheet(cv::Rect(256 * slot++, 0, 256, 256)));
    }
    cv::imwrite(outputDir() + "/astronaut_orientations.png", sheet);
}
