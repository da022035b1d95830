/*
 * Checks the in-place conversions between RGBA and a layout that keeps each row's reds, then
 * greens, then blues: once against written-out bytes, then as a round trip over random data, then
 * with arguments that must change nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "imaging/image/QZImage.h"

namespace {

std::vector<unsigned char> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

TEST(PixelLayouts, ThreeByTwoBecomesRowPlanar) {
    // Pixel 0 is 1, 2, 3, 4, so each multiple of 4 is an alpha and is missing from the expected
    // result.
    std::vector<unsigned char> buf(24);
    for (int i = 0; i < 24; ++i) buf[i] = static_cast<unsigned char>(i + 1);
    ConvertRGBAToSpecRGB(buf.data(), 3, 2);
    const std::vector<unsigned char> planar = {1,  5,  9,  2,  6,  10, 3,  7,  11,
                                               13, 17, 21, 14, 18, 22, 15, 19, 23};
    // Three bytes per pixel fill 18 of the 24; the rest is left unchecked.
    EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + 18), planar);
}

struct Size2 {
    int width, height;
};
void PrintTo(const Size2& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class PixelLayoutsRoundTrip : public ::testing::TestWithParam<Size2> {};

TEST_P(PixelLayoutsRoundTrip, KeepsColourAndMakesAlphaOpaque) {
    const auto [w, h] = GetParam();
    // Alpha is random too, so a 255 afterwards was written by the conversion back.
    const auto original = randomBytes(std::size_t(w) * h * 4, unsigned(w * 31 + h));
    auto buf = original;
    ConvertRGBAToSpecRGB(buf.data(), w, h);
    ConvertSpecRGBToRGBA(buf.data(), w, h);
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (i % 4 == 3)
            ASSERT_EQ(buf[i], 255) << i;
        else
            ASSERT_EQ(buf[i], original[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PixelLayoutsRoundTrip,
                         ::testing::Values(Size2{1, 1}, Size2{3, 2}, Size2{7, 5}, Size2{1, 9}, Size2{64, 3}));

// The buffer fits 4 x 4 pixels; the null calls only have to return.
TEST(PixelLayouts, BadArgumentsLeaveTheBufferAlone) {
    auto buf = randomBytes(64, 1);
    const auto copy = buf;
    ConvertRGBAToSpecRGB(nullptr, 4, 4);
    ConvertSpecRGBToRGBA(nullptr, 4, 4);
    for (auto [w, h] : {Size2{0, 4}, Size2{4, 0}, Size2{-1, 4}, Size2{4, -3}}) {
        ConvertRGBAToSpecRGB(buf.data(), w, h);
        ConvertSpecRGBToRGBA(buf.data(), w, h);
    }
    EXPECT_EQ(buf, copy);
}

}  // namespace
