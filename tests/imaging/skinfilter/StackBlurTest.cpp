#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "imaging/skinfilter/BoxBlurKernels.h"
#include "imaging/skinfilter/StackBlur.h"

namespace {

struct Pic {
    Pic(int w, int h, int format, int pb) : px(static_cast<size_t>(w) * h * pb) {
        d = {};
        d.Width = w;
        d.Height = h;
        d.PixelBytes = pb;
        d.Format = format;
        d.MemPitch = w * pb;
        d.pBuffer = reinterpret_cast<char*>(px.data());
    }
    Pic(const Pic& o) : px(o.px), d(o.d) { d.pBuffer = reinterpret_cast<char*>(px.data()); }
    Pic& operator=(const Pic&) = delete;
    unsigned char* at(int x, int y) { return px.data() + (static_cast<size_t>(y) * d.Width + x) * d.PixelBytes; }
    std::vector<unsigned char> px;
    _tmpQZSFImage d;
};

void randomFill(Pic& p, unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& b : p.px) b = static_cast<unsigned char>(rng());
}

// Box mean of byte c over the (2r + 1)^2 window centred on (x, y), as the blur computes it.
unsigned bruteMean(Pic& p, int x, int y, int r, int c) {
    std::uint32_t sum = 0;
    for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx) sum += p.at(xx, yy)[c];
    const std::uint32_t K = 2 * r + 1, F = ((1u << 24) + K * K - 1) / (K * K);
    return (sum * F) >> 24;
}

_tmpSFObject faceBox(int top, int left, int right) {
    _tmpSFObject s{};
    s.m_nFacePosTop = top;
    s.m_nFacePosLeft = left;
    s.m_nFacePosRight = right;
    s.m_nFacePosBottom = 0;
    return s;
}

// Expected result of BoxBlur over a copy, pixel by pixel, from the rule: windows with lower-right
// corner (x, y), y from max(top, K) to H - 2, x from max(left, K) below right, written to the
// centre where mask byte 0 is above the threshold.
Pic expectBlur(Pic src, Pic& mask, int radius, const _tmpSFObject& s, const std::vector<int>& w, int threshold) {
    const int r = std::clamp(radius, 1, 100), K = 2 * r + 1;
    Pic out = src;
    for (int y = std::max(s.m_nFacePosTop, K); y <= src.d.Height - 2; ++y)
        for (int x = std::max(s.m_nFacePosLeft, K); x < std::min(s.m_nFacePosRight, src.d.Width); ++x) {
            const int cx = x - r, cy = y - r;
            const unsigned mv = mask.at(cx, cy)[0];
            if (static_cast<int>(mv) <= threshold) continue;
            for (int c = 0; c < 3; ++c) {
                const unsigned mean = bruteMean(src, cx, cy, r, c);
                if (src.d.Format == 7) {
                    const long long v = (static_cast<long long>(src.at(cx, cy)[c]) * (65536 - w[mv]) + mean * static_cast<long long>(w[mv])) >> 16;
                    out.at(cx, cy)[c] = static_cast<unsigned char>(std::clamp(v, 0LL, 255LL));
                } else {
                    out.at(cx, cy)[c] = static_cast<unsigned char>(mean);
                }
            }
            if (src.d.Format == 7) out.at(cx, cy)[3] = 255;
        }
    return out;
}

std::vector<int> ramp() {
    std::vector<int> w(256);
    for (int i = 0; i < 256; ++i) w[i] = i * 61681 / 255;
    return w;
}

}  // namespace

TEST(StackBlur, BoxBlurMatchesABruteForceBoxMean) {
    struct Case { int format, pb, radius, top, left, right, threshold; bool wild = false; } cases[] = {
        {7, 4, 2, 0, 0, 41, 40},     // whole image, gated by the mask
        {7, 4, 3, 12, 9, 30, 0},     // face box starting lower and further right than K
        {1, 3, 1, 0, 0, 41, 100},    // format 1: replaced by the mean
        {7, 4, 0, 0, 0, 41, -1},     // radius 0 behaves as 1
        {7, 4, -7, 0, 0, 41, -1},    // and so does a negative one
        {7, 4, 5, -20, -20, 500, 128},  // face box reaching outside the image
        {7, 4, 2, 0, 0, 41, 10, true},  // weights outside 0..65536: results limited to 0..255
    };
    for (const Case& c : cases) {
        std::vector<int> w = ramp();
        if (c.wild)
            for (int i = 0; i < 256; ++i) w[i] = (i % 3 == 0) ? 90000 + 300 * i : -4000 * i;
        Pic img(41, 33, c.format, c.pb), mask(41, 33, 7, 4);
        randomFill(img, 1);
        randomFill(mask, 2);
        const _tmpSFObject s = faceBox(c.top, c.left, c.right);
        Pic expect = expectBlur(img, mask, c.radius, s, w, c.threshold);
        _tmpSFObject state = s;
        CStackBlur().BoxBlur(&img.d, c.radius, &mask.d, &state, w.data(), c.threshold);
        EXPECT_EQ(img.px, expect.px) << "radius " << c.radius << " format " << c.format;
    }
}

TEST(StackBlur, RadiusAbove100BehavesAs100) {
    Pic a(240, 230, 7, 4), mask(240, 230, 7, 4);
    randomFill(a, 3);
    std::fill(mask.px.begin(), mask.px.end(), 255);
    Pic b = a;
    const std::vector<int> w(256, 65536);
    _tmpSFObject s = faceBox(0, 0, 240);
    CStackBlur().BoxBlur(&a.d, 150, &mask.d, &s, w.data(), 0);
    CStackBlur().BoxBlur(&b.d, 100, &mask.d, &s, w.data(), 0);
    EXPECT_EQ(a.px, b.px);
}

// The radius cap of both blurs just below, at and just above 100, against the brute-force mean
// of the radius that must act. The pictures are just large enough for a window of radius 101.
TEST(StackBlur, RadiusCapBoundaries) {
    const struct {
        int radius, acting;
    } cases[] = {{99, 99}, {100, 100}, {101, 100}};
    const std::vector<int> w = ramp();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius);
        Pic img(212, 210, 7, 4), mask(212, 210, 7, 4);
        randomFill(img, 51);
        std::fill(mask.px.begin(), mask.px.end(), 255);
        const _tmpSFObject s = faceBox(0, 0, 212);
        const Pic expect = expectBlur(img, mask, c.acting, s, w, 40);
        _tmpSFObject state = s;
        CStackBlur().BoxBlur(&img.d, c.radius, &mask.d, &state, w.data(), 40);
        EXPECT_EQ(img.px, expect.px);

        const int r = c.acting, K = 2 * r + 1, W = 410, H = 210;
        Pic chan(W, H, 7, 4);
        randomFill(chan, 52);
        Pic src = chan;
        CStackBlur().BoxBlurRGBAWithChannel(&chan.d, c.radius, 1);
        Pic want = src;
        for (int y = K - r; y <= H - 2 - r; ++y)
            for (int x = K - r; x < W - K - r; ++x) want.at(x, y)[1] = static_cast<unsigned char>(bruteMean(src, x, y, r, 1));
        EXPECT_EQ(chan.px, want.px) << "channel blur";
    }
}

TEST(StackBlur, BadArgumentsLeaveThePixels) {
    Pic img(20, 20, 7, 4), mask(20, 20, 7, 4), small(10, 20, 7, 4);
    randomFill(img, 4);
    std::fill(mask.px.begin(), mask.px.end(), 255);
    const auto before = img.px;
    const std::vector<int> w = ramp();
    _tmpSFObject s = faceBox(0, 0, 20);
    CStackBlur blur;
    blur.BoxBlur(&img.d, 2, nullptr, &s, w.data(), 0);
    blur.BoxBlur(&img.d, 2, &small.d, &s, w.data(), 0);
    blur.BoxBlur(&img.d, 2, &mask.d, nullptr, w.data(), 0);
    blur.BoxBlur(&img.d, 2, &mask.d, &s, nullptr, 0);
    blur.BoxBlur(nullptr, 2, &mask.d, &s, w.data(), 0);
    blur.BoxBlurRGBAWithChannel(&img.d, 2, 4);  // beyond the pixel's bytes
    blur.BoxBlurRGBAWithChannel(nullptr, 2, 0);
    img.d.Format = 5;
    blur.BoxBlur(&img.d, 2, &mask.d, &s, w.data(), 0);  // other formats are left alone
    EXPECT_EQ(img.px, before);
}

TEST(StackBlur, ChannelBlurMeansInsideAndKeepsItsBorder) {
    for (int r : {1, 3}) {
        Pic img(50, 40, 7, 4);
        randomFill(img, 5);
        Pic src = img;
        CStackBlur().BoxBlurRGBAWithChannel(&img.d, r, 1);
        const int K = 2 * r + 1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x) {
                for (int c : {0, 2, 3}) ASSERT_EQ(img.at(x, y)[c], src.at(x, y)[c]);
                // Written: centres of windows with lower-right corner (K.., K..) below (W - K, H - 1).
                const bool written = y >= K - r && y <= 40 - 2 - r && x >= K - r && x < 50 - K - r;
                const unsigned want = written ? bruteMean(src, x, y, r, 1) : src.at(x, y)[1];
                ASSERT_EQ(img.at(x, y)[1], want) << x << "," << y << " r " << r;
            }
        // The untouched border: r + 1 at top and left and bottom, 3r + 1 at the right.
        EXPECT_EQ(K - r, r + 1);
        EXPECT_EQ(50 - (50 - K - r), 3 * r + 1);
    }
    // A uniform channel keeps its value at every radius (the mean's multiplier rounds up).
    for (int r : {1, 7, 100}) {
        for (unsigned char v : {1, 77, 254, 255}) {
            Pic flat(2 * (2 * r + 1) + 8, 2 * r + 6, 7, 4);
            std::fill(flat.px.begin(), flat.px.end(), v);
            const auto before = flat.px;
            CStackBlur().BoxBlurRGBAWithChannel(&flat.d, r, 0);
            EXPECT_EQ(flat.px, before) << "r " << r << " value " << int(v);
        }
    }
}

TEST(StackBlur, SumsStayExactOnLargeImages) {
    // 4000 x 2100 white: the summed-area values pass 2^31 near the bottom right.
    Pic img(4000, 2100, 1, 3), mask(4000, 2100, 7, 4);
    std::fill(img.px.begin(), img.px.end(), 255);
    std::fill(mask.px.begin(), mask.px.end(), 255);
    _tmpSFObject s = faceBox(2100 - 12, 4000 - 40, 4000);
    const std::vector<int> w = ramp();
    CStackBlur().BoxBlur(&img.d, 2, &mask.d, &s, w.data(), 0);
    EXPECT_EQ(img.at(3990, 2095)[0], 255);  // the mean of a white window is white
    EXPECT_EQ(img.at(3990, 2095)[2], 255);
}

namespace {

std::vector<const BoxBlurKernels*> kernelSets() {
    std::vector<const BoxBlurKernels*> sets{&portableBoxBlurKernels()};
    if (const BoxBlurKernels* avx2 = avx2BoxBlurKernels()) sets.push_back(avx2);
    return sets;
}

}  // namespace

// Each instruction set against the brute-force mean: widths that leave every remainder of the
// vector steps, masks of one and four bytes a pixel, both formats and the limited blend.
TEST(StackBlur, EveryKernelSetMatchesTheBruteForceMean) {
    if (!avx2BoxBlurKernels()) std::printf("no AVX2 on this processor: portable kernels only\n");
    struct Case { int w, h, format, pb, maskBytes, radius, left, right, threshold; bool wild; } cases[] = {
        {37, 30, 7, 4, 4, 1, 0, 37, 40, false},  {38, 30, 7, 4, 1, 2, 5, 38, 0, false},
        {39, 41, 7, 4, 4, 4, 0, 32, -1, false},  {40, 33, 7, 4, 3, 3, 12, 40, 128, false},
        {10, 12, 7, 4, 4, 1, 0, 6, 0, false},    {61, 50, 7, 4, 4, 9, 0, 61, 10, true},
        {36, 29, 1, 3, 4, 2, 0, 36, 100, false}, {45, 44, 1, 3, 1, 5, 3, 40, -1, false},
        {60, 56, 7, 4, 4, 12, 0, 60, 0, false},
    };
    for (const BoxBlurKernels* set : kernelSets()) {
        for (const Case& c : cases) {
            std::vector<int> w = ramp();
            if (c.wild)
                for (int i = 0; i < 256; ++i) w[i] = (i % 3 == 0) ? 90000 + 300 * i : -4000 * i;
            Pic img(c.w, c.h, c.format, c.pb), mask(c.w, c.h, 7, c.maskBytes);
            randomFill(img, 11 + c.w);
            randomFill(mask, 12 + c.h);
            const _tmpSFObject s = faceBox(c.radius, c.left, c.right);
            Pic expect = expectBlur(img, mask, c.radius, s, w, c.threshold);
            _tmpSFObject state = s;
            boxBlurWith(*set, &img.d, c.radius, &mask.d, &state, w.data(), c.threshold);
            EXPECT_EQ(img.px, expect.px) << set->name << " " << c.w << "x" << c.h << " radius " << c.radius;
        }
        // The channel blur with pixels of one to six bytes.
        for (int pb : {1, 3, 4, 6}) {
            const int r = 2, W = 31, H = 23, K = 2 * r + 1;
            Pic img(W, H, 7, pb);
            randomFill(img, 20 + pb);
            Pic src = img;
            const unsigned char channel = static_cast<unsigned char>(pb - 1);
            channelBlurWith(*set, &img.d, r, channel);
            Pic expect = src;
            for (int y = K - r; y <= H - 2 - r; ++y)
                for (int x = K - r; x < W - K - r; ++x) expect.at(x, y)[channel] = bruteMean(src, x, y, r, channel);
            EXPECT_EQ(img.px, expect.px) << set->name << " channel blur, " << pb << " bytes a pixel";
        }
    }
}

// A full-size photo through every set: identical pixels, and the public class picks one of them.
TEST(StackBlur, KernelSetsAgreeOnALargeImage) {
    const int W = 1031, H = 517;
    Pic img(W, H, 7, 4), mask(W, H, 7, 4);
    randomFill(img, 31);
    randomFill(mask, 32);
    const std::vector<int> w = ramp();
    for (int radius : {1, 10, 100}) {
        _tmpSFObject s = faceBox(0, 0, W);
        Pic viaClass = img;
        CStackBlur().BoxBlur(&viaClass.d, radius, &mask.d, &s, w.data(), 40);
        for (const BoxBlurKernels* set : kernelSets()) {
            Pic out = img;
            boxBlurWith(*set, &out.d, radius, &mask.d, &s, w.data(), 40);
            EXPECT_EQ(out.px, viaClass.px) << set->name << " radius " << radius;
        }
    }
}

// The preview and the save worker blur at the same time: each call owns its scratch, so two
// threads give the pixels that one thread gives.
TEST(StackBlur, TwoThreadsBlurAtOnce) {
    const int W = 301, H = 203;
    Pic a(W, H, 7, 4), b(W, H, 1, 3), mask(W, H, 7, 4);
    randomFill(a, 41);
    randomFill(b, 42);
    randomFill(mask, 43);
    const std::vector<int> w = ramp();
    const _tmpSFObject s = faceBox(0, 0, W);
    auto blurA = [&](Pic& p) {
        _tmpSFObject st = s;
        for (int r : {1, 6, 30}) CStackBlur().BoxBlur(&p.d, r, &mask.d, &st, w.data(), 20);
        CStackBlur().BoxBlurRGBAWithChannel(&p.d, 4, 2);
    };
    auto blurB = [&](Pic& p) {
        _tmpSFObject st = s;
        for (int r : {2, 9, 40}) CStackBlur().BoxBlur(&p.d, r, &mask.d, &st, w.data(), 60);
    };
    Pic a1 = a, b1 = b;
    blurA(a1);
    blurB(b1);
    Pic a2 = a, b2 = b;
    std::thread t([&] { blurA(a2); });
    blurB(b2);
    t.join();
    EXPECT_EQ(a2.px, a1.px);
    EXPECT_EQ(b2.px, b1.px);
}
