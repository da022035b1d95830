// Every colour effect once on a real portrait, written out as PNG to be looked at, with the
// masks and the grey pass the image-process bridge uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image/QZImage.h"
#include "support/QuietConsole.h"

namespace {

// Original and result of one effect, RGBA, with the grey value the grey pass gives each pixel.
struct Views {
    const unsigned char* before;
    const unsigned char* after;
    int w, h;
    const unsigned char* px(const unsigned char* base, int x, int y) const {
        return base + (std::size_t(y) * w + x) * 4;
    }
};

// grey = int(0.1 R + 0.6 G + 0.3 B): each product taken in double and rounded to single, the sum
// in single precision.
int greyOf(const unsigned char* p) {
    const float r = float(0.1 * p[0]), g = float(0.6 * p[1]), b = float(0.3 * p[2]);
    return int(r + g + b);
}

double luma(const unsigned char* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// Mean and spread of one channel (0..2, or 3 for luma) over a rectangle.
struct Spread {
    double mean, sd;
};
Spread spreadOf(const Views& v, const unsigned char* base, int channel, int x0, int y0, int x1, int y1) {
    double sum = 0, sq = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = v.px(base, x, y);
            const double c = channel == 3 ? luma(p) : p[channel];
            sum += c;
            sq += c * c;
        }
    const double n = double(x1 - x0) * (y1 - y0), mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, sq / n - mean * mean))};
}
Spread whole(const Views& v, const unsigned char* base, int channel) { return spreadOf(v, base, channel, 0, 0, v.w, v.h); }
Spread centre(const Views& v, const unsigned char* base, int channel) {
    return spreadOf(v, base, channel, v.w * 3 / 8, v.h * 3 / 8, v.w * 5 / 8, v.h * 5 / 8);
}

// The masked effects darken the corners against the centre more than the curves alone.
void expectVignette(const Views& v) {
    const int w = v.w, h = v.h;
    const double corner = spreadOf(v, v.after, 3, 0, 0, w / 8, h / 8).mean / spreadOf(v, v.before, 3, 0, 0, w / 8, h / 8).mean;
    const double middle = centre(v, v.after, 3).mean / centre(v, v.before, 3).mean;
    EXPECT_LT(corner, middle * 0.8) << "vignette";
}

// Every pixel: the untouched channel keeps the grey value, and lifted >= grey >= lowered.
void expectTint(const Views& v, int kept, int higher, int lower, int bias) {
    int wrong = 0;
    for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x) {
            const unsigned char* a = v.px(v.after, x, y);
            const int g = greyOf(v.px(v.before, x, y));
            wrong += a[kept] != g || a[higher] < g || a[lower] > g;
        }
    EXPECT_EQ(wrong, 0) << "pixels off the tint of their grey";
    EXPECT_GT(whole(v, v.after, higher).mean - whole(v, v.after, lower).mean, bias) << "tint strength";
}

// Blue through the flattened curve (input 192 gives 160, shadows lifted), weighted by a mask
// that only darkens: nothing of 192 or below ends above 160, and the shadows of the middle of
// the picture come out lighter.
void expectFlattenedBlue(const Views& v) {
    int tooBright = 0, shadows = 0;
    double shadowGain = 0;
    for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x) {
            const int b = v.px(v.before, x, y)[2], a = v.px(v.after, x, y)[2];
            tooBright += b <= 192 && a > 160;
            const bool middle = x >= v.w * 3 / 8 && x < v.w * 5 / 8 && y >= v.h * 3 / 8 && y < v.h * 5 / 8;
            if (middle && b <= 48) ++shadows, shadowGain += a - b;
        }
    EXPECT_EQ(tooBright, 0);
    ASSERT_GT(shadows, 100);
    EXPECT_GT(shadowGain / shadows, 3) << "blue shadows lifted, where the mask alone darkens";
}

// Mean of (channel a - channel b) over the pixels whose three channels are mid-tones.
double midToneDifference(const Views& v, const unsigned char* base, int a, int b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x) {
            const unsigned char* o = v.px(v.before, x, y);
            if (*std::min_element(o, o + 3) < 40 || *std::max_element(o, o + 3) > 180) continue;
            const unsigned char* p = v.px(base, x, y);
            sum += p[a] - p[b];
            ++n;
        }
    EXPECT_GT(n, v.w * v.h / 20);
    return n ? sum / n : 0;
}

struct RealEffect {
    const char* name;
    int type;
    const char* mask;  // bundle mask, or null for the default
    int level;
    bool greyFirst;
    void (*check)(const Views&);  // what the effect must do to the portrait
};

const RealEffect kEffects[] = {
    {"lomo1", kLomoEffectLomo1, "Lomo_Mask_Multiply2.jpg", 10, false,
     [](const Views& v) {  // strong S curve and more saturation: more contrast in the face
         expectVignette(v);
         EXPECT_GT(centre(v, v.after, 3).sd, centre(v, v.before, 3).sd * 1.1);
     }},
    {"lomo2", kLomoEffectLomo2, "Lomo_Mask_Multiply2.jpg", 0, false,
     [](const Views& v) {  // steep red S curve, flattened blue
         expectVignette(v);
         EXPECT_GT(centre(v, v.after, 0).sd, centre(v, v.before, 0).sd * 1.2);
         expectFlattenedBlue(v);
     }},
    {"lomo3", kLomoEffectLomo3, "LRmask.bmp", 0, false,
     [](const Views& v) {  // flattened blue; red and green S curves
         expectVignette(v);
         expectFlattenedBlue(v);
         EXPECT_GT(centre(v, v.after, 0).sd, centre(v, v.before, 0).sd);
     }},
    {"lomo4", kLomoEffectLomo4, "TBmask.bmp", 0, false,
     [](const Views& v) {  // red shadows crushed to 0 up to input 61, green capped at 223
         expectVignette(v);
         int wrong = 0, crushed = 0;
         for (int y = 0; y < v.h; ++y)
             for (int x = 0; x < v.w; ++x) {
                 const unsigned char *b = v.px(v.before, x, y), *a = v.px(v.after, x, y);
                 wrong += a[1] > 223 || (b[0] <= 61 && a[0] != 0);
                 crushed += b[0] <= 61;
             }
         EXPECT_EQ(wrong, 0);
         EXPECT_GT(crushed, v.w * v.h / 20);
         EXPECT_LT(whole(v, v.after, 2).mean, whole(v, v.before, 2).mean - 20);  // blue darkened
     }},
    {"cold", kLomoEffectCold, nullptr, 0, false,
     [](const Views& v) {  // blue up against red in the mid-tones (the blue is capped above)
         EXPECT_GT(midToneDifference(v, v.after, 2, 0), midToneDifference(v, v.before, 2, 0) + 10);
     }},
    {"warm", kLomoEffectWarm, nullptr, 0, false,
     [](const Views& v) {  // red up against blue
         EXPECT_GT(midToneDifference(v, v.after, 0, 2), midToneDifference(v, v.before, 0, 2) + 10);
     }},
    {"sepia_red", kLomoEffectSepiaRed, nullptr, 0, true, [](const Views& v) { expectTint(v, 1, 0, 2, 20); }},
    {"sepia_green", kLomoEffectSepiaGreen, nullptr, 0, true, [](const Views& v) { expectTint(v, 0, 1, 2, 20); }},
    {"sepia_blue", kLomoEffectSepiaBlue, nullptr, 0, true,
     [](const Views& v) {  // green lifted, blue lifted more
         expectTint(v, 0, 2, 0, 20);
         int wrong = 0;
         for (int y = 0; y < v.h; ++y)
             for (int x = 0; x < v.w; ++x) wrong += v.px(v.after, x, y)[2] < v.px(v.after, x, y)[1];
         EXPECT_EQ(wrong, 0);
         EXPECT_GT(whole(v, v.after, 1).mean, whole(v, v.after, 0).mean + 10);
     }},
    {"bw", kLomoEffectBW, nullptr, 0, true,
     [](const Views& v) {  // grey, with more contrast than the plain grey pass
         int colour = 0;
         double sum = 0, sq = 0;
         for (int y = 0; y < v.h; ++y)
             for (int x = 0; x < v.w; ++x) {
                 const unsigned char* a = v.px(v.after, x, y);
                 colour += a[0] != a[1] || a[1] != a[2];
                 const double g = greyOf(v.px(v.before, x, y));
                 sum += g;
                 sq += g * g;
             }
         EXPECT_EQ(colour, 0);
         const double n = double(v.w) * v.h, mean = sum / n, greySd = std::sqrt(sq / n - mean * mean);
         EXPECT_GT(whole(v, v.after, 0).sd, greySd * 1.05);
     }},
    {"vivid", kLomoEffectVivid, nullptr, 0, false,
     [](const Views& v) {  // S curve on all three: more contrast, shadows deeper
         EXPECT_GT(whole(v, v.after, 3).sd, whole(v, v.before, 3).sd * 1.05);
         int wrong = 0;
         for (int y = 0; y < v.h; ++y)
             for (int x = 0; x < v.w; ++x)
                 for (int c = 0; c < 3; ++c) {
                     const int b = v.px(v.before, x, y)[c], a = v.px(v.after, x, y)[c];
                     wrong += (b >= 8 && b <= 64 && a >= b) || (b >= 192 && b <= 240 && a <= b);
                 }
         EXPECT_EQ(wrong, 0);
     }},
    {"adj_light", kLomoEffectAdjLight, nullptr, 0, false,
     [](const Views& v) {  // strong shadow lift: nothing darker, shadows much lighter
         int darker = 0;
         for (int y = 0; y < v.h; ++y)
             for (int x = 0; x < v.w; ++x)
                 for (int c = 0; c < 3; ++c) darker += v.px(v.after, x, y)[c] < v.px(v.before, x, y)[c];
         EXPECT_EQ(darker, 0);
         EXPECT_GT(whole(v, v.after, 3).mean, whole(v, v.before, 3).mean + 15);
     }},
};

TEST(RealPhotoEffects, EachEffectOnAPortrait) {
    const std::string path = std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared data at " << path;
    std::string error;
    plat::ImagePtr photo = plat::Image::decodeFile(path, &error);
    ASSERT_NE(photo, nullptr) << error;
    const std::filesystem::path outDir = std::filesystem::path(OMBRIX_TEST_OUTPUT_DIR) / "colour_effects";
    std::filesystem::create_directories(outDir);

    CQZImage original(photo);
    const int w = original.width(), h = original.height();
    // A contact sheet of the original and every effect at half size, 4 to a row.
    const int cell = 256, columns = 4, sheetRows = 4;
    std::vector<std::uint8_t> sheet(std::size_t(cell) * columns * cell * sheetRows * 4, 255);
    auto addToSheet = [&](const plat::ImagePtr& img, int index) {
        plat::ImagePtr small = CQZImage::resizeTo(img, cell, cell, kScaleQualityHigh);
        ASSERT_NE(small, nullptr);
        const int cx = (index % columns) * cell, cy = (index / columns) * cell;
        for (int y = 0; y < cell; ++y)
            std::copy_n(small->pixels() + std::size_t(y) * cell * 4, cell * 4,
                        sheet.begin() + (std::size_t(cy + y) * cell * columns + cx) * 4);
    };
    addToSheet(photo, 0);
    int sheetIndex = 1;
    for (const RealEffect& e : kEffects) {
        SCOPED_TRACE(e.name);
        CQZImageWrapperPtr wrapper = CQZImage::CreateImage(photo);
        CQZImage& image = *wrapper->m_pQZImage;
        if (e.greyFirst) {
            ASSERT_EQ(image.enhancerGray(), 1);
        }
        plat::ImagePtr mask;
        if (e.mask) {
            mask = plat::Image::decodeFile(std::string(OMBRIX_BUNDLE_DIR) + "/" + e.mask, &error);
            ASSERT_NE(mask, nullptr) << error;
        }
        ASSERT_EQ(testsupport::quietly([&] { return image.enhancerLomoEffect(mask, e.level, e.type); }), 1);
        plat::ImagePtr result = image.toUIImage();
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->writePNG((outDir / (std::string(e.name) + ".png")).string(), &error)) << error;
        addToSheet(result, sheetIndex++);
        ASSERT_TRUE(image.isRGBA());
        e.check(Views{original.buffer(), image.buffer(), w, h});
    }
    plat::ImagePtr contact = plat::Image::fromRGBA(cell * columns, cell * sheetRows, std::move(sheet));
    ASSERT_NE(contact, nullptr);
    EXPECT_TRUE(contact->writePNG((outDir / "all_effects.png").string(), &error)) << error;
}

}  // namespace
