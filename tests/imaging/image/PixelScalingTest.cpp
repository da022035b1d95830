/*
 * Tests the pixel movers on small numbered images whose results can be written out by hand:
 * turning by orientation, nearest-pixel sampling in the RGBA and planar layouts, and fitting a
 * planar image into a box. Sampling divides the destination index by the ratio and drops the
 * fraction, which explains most of the expected values. The fitting function allocates its output,
 * and the test that receives it must free it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "imaging/image/QZImage.h"

namespace {

// Pixels as 32-bit values so that a whole pixel compares at once.
using Pixels = std::vector<std::uint32_t>;

Pixels numbered(int count) {
    Pixels p(count);
    // All four bytes are equal, so the values do not depend on byte order. This holds up to 255
    // pixels; beyond that the bytes of one pixel would differ.
    for (int i = 0; i < count; ++i) p[i] = 0x01010101u * std::uint32_t(i + 1);
    return p;
}

unsigned char* bytes(Pixels& p) { return reinterpret_cast<unsigned char*>(p.data()); }

struct RotateCase {
    int width, height, orientation;
    Pixels expected;  // destination pixels, row by row
};

void PrintTo(const RotateCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " orientation " << c.orientation;
}

class RotateBufferCases : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateBufferCases, TurnsByOrientation) {
    const RotateCase& c = GetParam();
    Pixels src = numbered(c.width * c.height);
    // The pixel count stays the same when a turn swaps width and height, so the source's size fits
    // every orientation.
    Pixels dst(src.size(), 0);
    RotateBuffer(bytes(src), c.width, c.height, c.orientation, bytes(dst));
    EXPECT_EQ(dst, c.expected);
}

constexpr std::uint32_t A = 0x01010101u, B = 0x02020202u, C = 0x03030303u, D = 0x04040404u, E = 0x05050505u,
                        F = 0x06060606u;

// Orientation 1 reverses the pixel order. 2 reads columns from the last to the first, each from
// the top down; 3 reads them from the first to the last, each from the bottom up.
INSTANTIATE_TEST_SUITE_P(Orientations, RotateBufferCases,
                         ::testing::Values(
                             // A B: left gives B over A, right A over B, down B A, others a copy.
                             RotateCase{2, 1, 0, {A, B}}, RotateCase{2, 1, 1, {B, A}},
                             RotateCase{2, 1, 2, {B, A}}, RotateCase{2, 1, 3, {A, B}},
                             RotateCase{2, 1, 7, {A, B}},
                             // 3 x 2:  A B C / D E F
                             RotateCase{3, 2, 1, {F, E, D, C, B, A}},
                             RotateCase{3, 2, 2, {C, F, B, E, A, D}},    // 2 wide: C F / B E / A D
                             RotateCase{3, 2, 3, {D, A, E, B, F, C}}));  // D A / E B / F C

TEST(RotateBuffer, NullBuffersDoNothing) {
    Pixels src = numbered(4), dst(4, 0);
    RotateBuffer(nullptr, 2, 2, 1, bytes(dst));
    RotateBuffer(bytes(src), 2, 2, 1, nullptr);
    EXPECT_EQ(dst, Pixels(4, 0));
}

// Destination column 1 reads source column 1 / 0.5 = 2, and rows work alike, giving source pixels
// 0, 2, 8 and 10.
TEST(ScaleBySampleRGBA, HalvingTakesEveryOtherRowAndColumn) {
    Pixels src = numbered(16);
    Pixels dst(4, 0);
    scalebySampleRGBA(bytes(src), 4, 4, bytes(dst), 2, 2, 0.5, 0.5);
    EXPECT_EQ(dst, (Pixels{src[0], src[2], src[8], src[10]}));
}

// Indexes 0 and 1 divided by 2 give 0, and 2 and 3 give 1, so each source pixel fills a 2 x 2
// block.
TEST(ScaleBySampleRGBA, DoublingRepeatsPixels) {
    Pixels src = numbered(4);  // A B / C D
    Pixels dst(16, 0);
    scalebySampleRGBA(bytes(src), 2, 2, bytes(dst), 4, 4, 2.0, 2.0);
    EXPECT_EQ(dst, (Pixels{A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}));
}

TEST(ScaleBySampleRGBA, RatioTooSmallForTheSizesStaysInsideTheSource) {
    // 0.25 would reach source columns and rows up to 28 of a 4 x 4 image.
    Pixels src = numbered(16);
    Pixels dst(64, 0);
    scalebySampleRGBA(bytes(src), 4, 4, bytes(dst), 8, 8, 0.25, 0.25);
    // Row and column 7 would read 7 / 0.25 = 28; both are held at 3, the last source pixel.
    EXPECT_EQ(dst[63], src[15]);
    EXPECT_EQ(dst[0], src[0]);
}

TEST(ScaleBySampleRGB, SamplesEachPlaneAndStepsWholeRows) {
    // 4 x 4 planar: value = plane * 100 + row * 10 + column.
    std::vector<unsigned char> src(4 * 4 * 3);
    // A row is 12 bytes, three planes of 4. Row 2, plane 1, column 2 sits at byte 30 and holds
    // 122; the largest value, 233, still fits a byte.
    for (int r = 0; r < 4; ++r)
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 4; ++c)
                src[r * 12 + p * 4 + c] = static_cast<unsigned char>(p * 100 + r * 10 + c);
    std::vector<unsigned char> half(2 * 2 * 3);
    scalebySampleRGB(src.data(), 4, 4, half.data(), 2, 2, 0.5, 0.5);
    EXPECT_EQ(half, (std::vector<unsigned char>{0, 2, 100, 102, 200, 202, 20, 22, 120, 122, 220, 222}));

    // 1 / 0.75 is not whole: one source row per destination row, so row 3 is never sampled.
    std::vector<unsigned char> three(3 * 3 * 3);
    scalebySampleRGB(src.data(), 4, 4, three.data(), 3, 3, 0.75, 0.75);
    EXPECT_EQ(three[0], 0);
    // Destination rows are 9 bytes long, so bytes 9 and 18 start rows 1 and 2.
    EXPECT_EQ(three[9], 10);
    EXPECT_EQ(three[18], 20);
    EXPECT_EQ(three[2], 2);  // column int(2 / 0.75) = 2
}

struct ZoomCase {
    int width, height;
    // Selects the target size: 0 is 640 x 480, 1 is 320 x 240 and 2 is 1024 x 768.
    long box;
    unsigned percentage;
    int outWidth, outHeight;
};

void PrintTo(const ZoomCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " box " << c.box; }

class ZoomASMCases : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomASMCases, PercentageAndSize) {
    const ZoomCase& c = GetParam();
    std::vector<unsigned char> planar(std::size_t(c.width) * c.height * 3);
    for (std::size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<unsigned char>(i * 7);
    // The three planes share one buffer: each pointer starts one row width after the last, and the
    // pitch of three widths leads to the same colour in the next row.
    QZASMImg in{c.width,
                c.height,
                1,
                3 * c.width,
                planar.data(),
                planar.data() + c.width,
                planar.data() + 2 * c.width};
    QZASMImg out{};
    EXPECT_EQ(CreateZoomASMImgByBrScalingLib(&in, &out, c.box), c.percentage);
    EXPECT_EQ(out.width, c.outWidth);
    EXPECT_EQ(out.height, c.outHeight);
    // Stops here on null, because the checks below read through the pointers.
    ASSERT_NE(out.red, nullptr);
    EXPECT_EQ(out.type, 1);
    EXPECT_EQ(out.pitch, 3 * c.outWidth);
    EXPECT_EQ(out.green, out.red + c.outWidth);
    EXPECT_EQ(out.blue, out.red + 2 * c.outWidth);
    // The first pixel of each plane is the source's.
    EXPECT_EQ(out.red[0], planar[0]);
    EXPECT_EQ(out.green[0], planar[c.width]);
    EXPECT_EQ(out.blue[0], planar[2 * c.width]);
    // Green and blue point into the block that starts at red, so this one call releases all three.
    std::free(out.red);
}

// For 2592 x 1936, 640 / 2592 is 24.69 %, cut to 24, giving 622 x 464. The upright 1936 x 2592
// also gets 24 %, so the box turns with the image. For 65000 x 4 the share is below 1 % and is
// raised to 1; the height would then be 0 and is kept at 1.
INSTANTIATE_TEST_SUITE_P(Boxes, ZoomASMCases,
                         ::testing::Values(ZoomCase{2592, 1936, 0, 24, 622, 464},
                                           ZoomCase{1936, 2592, 0, 24, 464, 622},
                                           ZoomCase{320, 240, 0, 100, 320, 240},
                                           ZoomCase{160, 120, 0, 100, 160, 120},  // never enlarged
                                           ZoomCase{640, 480, 1, 50, 320, 240},
                                           ZoomCase{2048, 1536, 2, 50, 1024, 768},
                                           ZoomCase{2592, 1936, 9, 24, 622, 464},  // unknown box: 640 x 480
                                           // more than 100 times the box: 1 %, one row kept
                                           ZoomCase{65000, 4, 0, 1, 650, 1}));

TEST(ZoomASM, EmptyInputAllocatesNothing) {
    unsigned char px[3] = {1, 2, 3};
    QZASMImg in{0, 5, 1, 0, px, px, px};
    // Filled with non-zero values beforehand, so the checks show that the call itself clears the
    // pointer and the width.
    QZASMImg out{7, 7, 7, 7, px, px, px};
    EXPECT_EQ(CreateZoomASMImgByBrScalingLib(&in, &out, 0), 0u);
    EXPECT_EQ(out.red, nullptr);
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(CreateZoomASMImgByBrScalingLib(nullptr, &out, 0), 0u);
}

}  // namespace
