// Every colour effect once on a real portrait, written out as PNG to be looked at, with the
// masks and the grey pass the image-process bridge uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image/QZImage.h"
#include "support/QuietConsole.h"

namespace {

// One table row: which effect to run, with what mask and level, and whether enhancerGray() comes
// first.
struct RealEffect {
    const char* name;
    int type;
    const char* mask;  // bundle mask, or null for the default
    int level;
    bool greyFirst;
};

// The order here is also the order on the contact sheet, after the original. Twelve effects and
// the original use 13 of its 16 cells; beyond 15 effects sheetRows must grow, or the copy runs
// past the end of the sheet.
const RealEffect kEffects[] = {
    {"lomo1", kLomoEffectLomo1, "Lomo_Mask_Multiply2.jpg", 10, false},
    {"lomo2", kLomoEffectLomo2, "Lomo_Mask_Multiply2.jpg", 0, false},
    {"lomo3", kLomoEffectLomo3, "LRmask.bmp", 0, false},
    {"lomo4", kLomoEffectLomo4, "TBmask.bmp", 0, false},
    {"cold", kLomoEffectCold, nullptr, 0, false},
    {"warm", kLomoEffectWarm, nullptr, 0, false},
    {"sepia_red", kLomoEffectSepiaRed, nullptr, 0, true},
    {"sepia_green", kLomoEffectSepiaGreen, nullptr, 0, true},
    {"sepia_blue", kLomoEffectSepiaBlue, nullptr, 0, true},
    {"bw", kLomoEffectBW, nullptr, 0, true},
    {"vivid", kLomoEffectVivid, nullptr, 0, false},
    {"adj_light", kLomoEffectAdjLight, nullptr, 0, false},
};

// Mean brightness of the rectangle from (x0, y0) up to but not including (x1, y1). The weights add
// up to 1, so white gives 255. The image must be in RGBA form and the rectangle must not be empty,
// as the sum is divided by its area.
double meanLuma(const CQZImage& img, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = img.buffer() + (std::size_t(y) * img.width() + x) * 4;
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    return sum / ((x1 - x0) * (y1 - y0));
}

TEST(RealPhotoEffects, EachEffectOnAPortrait) {
    const std::string path = std::string(OMBRIX_SHARED_DATA_DIR) + "/sample/astronaut.png";
    // The sample photo is optional data, so its absence skips the test instead of failing it.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared data at " << path;
    std::string error;
    plat::ImagePtr photo = plat::Image::decodeFile(path, &error);
    ASSERT_NE(photo, nullptr) << error;
    const std::filesystem::path outDir = std::filesystem::path(OMBRIX_TEST_OUTPUT_DIR) / "colour_effects";
    std::filesystem::create_directories(outDir);

    // Left unchanged throughout, as the base that the brightness ratios below are divided by.
    CQZImage original(photo);
    const int w = original.width(), h = original.height();
    // A contact sheet of the original and every effect at half size, 4 to a row.
    const int cell = 256, columns = 4, sheetRows = 4;
    // Filled with 255, so cells that get no picture stay opaque white.
    std::vector<std::uint8_t> sheet(std::size_t(cell) * columns * cell * sheetRows * 4, 255);
    auto addToSheet = [&](const plat::ImagePtr& img, int index) {
        plat::ImagePtr small = CQZImage::resizeTo(img, cell, cell, kScaleQualityHigh);
        // A fatal assertion leaves just the lambda, so the test goes on and that cell stays white.
        ASSERT_NE(small, nullptr);
        // Index 5 is column 1 of row 1, so its top left corner is (256, 256).
        const int cx = (index % columns) * cell, cy = (index / columns) * cell;
        for (int y = 0; y < cell; ++y)
            std::copy_n(small->pixels() + std::size_t(y) * cell * 4, cell * 4,
                        sheet.begin() + (std::size_t(cy + y) * cell * columns + cx) * 4);
    };
    addToSheet(photo, 0);
    int sheetIndex = 1;
    for (const RealEffect& e : kEffects) {
        SCOPED_TRACE(e.name);
        // Effects change the pixels in place, so each one starts from a new object made from the
        // photo.
        CQZImageWrapperPtr wrapper = CQZImage::CreateImage(photo);
        CQZImage& image = *wrapper->m_pQZImage;
        if (e.greyFirst) {
            ASSERT_EQ(image.enhancerGray(), 1);
        }
        // Stays null for effects without a named mask, which makes the effect use its default.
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

        // Masked effects darken the corners against the centre more than the curves alone.
        if (e.type <= kLomoEffectLomo4) {
            // Dividing by the same area of the original cancels the photo's own light and dark
            // parts. A corner going from 100 to 40 gives 0.4, a centre going from 150 to 120 gives
            // 0.8.
            const double corner =
                meanLuma(image, 0, 0, w / 8, h / 8) / meanLuma(original, 0, 0, w / 8, h / 8);
            const double centre = meanLuma(image, w * 3 / 8, h * 3 / 8, w * 5 / 8, h * 5 / 8) /
                                  meanLuma(original, w * 3 / 8, h * 3 / 8, w * 5 / 8, h * 5 / 8);
            EXPECT_LT(corner, centre);
        }
        if (e.greyFirst) {  // grey stays grey through the black-and-white curve
            const unsigned char* p = image.buffer() + (std::size_t(h / 2) * w + w / 2) * 4;
            // The sepia effects start from grey too but tint it, so equal channels are expected
            // for black and white alone.
            if (e.type == kLomoEffectBW) {
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
            }
        }
    }
    // The sheet's bytes are moved into the image, so no cell can be added after this.
    plat::ImagePtr contact = plat::Image::fromRGBA(cell * columns, cell * sheetRows, std::move(sheet));
    ASSERT_NE(contact, nullptr);
    EXPECT_TRUE(contact->writePNG((outDir / "all_effects.png").string(), &error)) << error;
}

}  // namespace
