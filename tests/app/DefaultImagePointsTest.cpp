// The sample portrait's stored points: well-formed texts in the sample's fitting copy, where the
// shipped model finds the face.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mainscreen/DefaultImagePoints.h"
#include "fitting/facade/CQZZEVFITAPI.h"
#include "platform/graphics/Drawing.h"
#include "platform/graphics/PointText.h"

namespace {

const std::string kBundle = OMBRIX_BUNDLE_DIR;

std::vector<plat::Point> storedPoints() {
    std::vector<plat::Point> out(kDefaultImgPointCount);
    for (int i = 0; i < kDefaultImgPointCount; ++i) {
        EXPECT_TRUE(plat::pointFromString(g_pstrDefaultImgPoints[i], &out[i])) << g_pstrDefaultImgPoints[i];
    }
    return out;
}

// The sample's fitting copy: its longer side is 320, so it is the sample itself.
plat::ImagePtr sampleFittingCopy() {
    const plat::ImagePtr sample = plat::Image::decodeFile(kBundle + "/Default_Tamsio.jpg");
    if (!sample) return nullptr;
    const plat::Size size = sample->size();
    const float r = 320.0f / std::max(size.width, size.height);
    return plat::resizeImage(sample, {size.width * r, size.height * r}, plat::Interpolation::Low);
}

TEST(DefaultImagePoints, AreSixDecimalTextsInsideTheFittingCopy) {
    const plat::ImagePtr copy = sampleFittingCopy();
    if (!copy) GTEST_SKIP() << "no sample portrait in " << kBundle;
    const std::vector<plat::Point> points = storedPoints();
    for (int i = 0; i < kDefaultImgPointCount; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "{%.6f, %.6f}", double(points[i].x), double(points[i].y));
        EXPECT_STREQ(g_pstrDefaultImgPoints[i], text) << i;
        EXPECT_GE(points[i].x, 0.0f) << i;
        EXPECT_GE(points[i].y, 0.0f) << i;
        EXPECT_LT(points[i].x, float(copy->pixelWidth())) << i;
        EXPECT_LT(points[i].y, float(copy->pixelHeight())) << i;
    }
    // The skin filter's and the manual fit's landmarks in their places.
    EXPECT_LT(points[12].x, points[16].x);  // image-left eye: outer corner left of inner
    EXPECT_LT(points[16].x, points[20].x);
    EXPECT_LT(points[20].x, points[24].x);
    EXPECT_LT(points[35].x, points[39].x);  // mouth corners
    EXPECT_LT(points[37].y, points[49].y);  // upper lip above lower lip
    EXPECT_LT(points[9].y, points[24].y);   // eyebrow above eye
    EXPECT_LT(points[59].x, points[12].x);  // face contour outside the eyes
    EXPECT_GT(points[51].x, points[24].x);
    EXPECT_GT(points[55].y, points[49].y);  // chin below the mouth
}

// The stored points were fitted with the shipped model and corrected by eye; the model's fit of
// the sample stays close to them.
TEST(DefaultImagePoints, AgreeWithTheShippedModelsFit) {
    const plat::ImagePtr copy = sampleFittingCopy();
    if (!copy || !std::filesystem::exists(kBundle + "/Model.zev")) GTEST_SKIP() << "no bundle in " << kBundle;
    CQZZEVFITAPI api;
    api.initZEV(kBundle + "/Model.zev", kBundle + "/HaarCascade.xml", kBundle + "/Setting.ini");
    std::vector<std::string> texts;
    ASSERT_EQ(api.fitZEV(copy, texts), 1);
    ASSERT_EQ(texts.size(), std::size_t(kDefaultImgPointCount));

    const std::vector<plat::Point> stored = storedPoints();
    const double eyes = std::hypot(stored[24].x - stored[12].x, stored[24].y - stored[12].y);
    double sum = 0;
    for (int i = 0; i < kDefaultImgPointCount; ++i) {
        plat::Point p;
        ASSERT_TRUE(plat::pointFromString(texts[i], &p));
        const double d = std::hypot(p.x - stored[i].x, p.y - stored[i].y);
        EXPECT_LT(d, 0.2 * eyes) << "point " << i;
        sum += d;
    }
    EXPECT_LT(sum / kDefaultImgPointCount, 0.06 * eyes);
}

}  // namespace
