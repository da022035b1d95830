// The flash effect end to end on real photos: annotated LFPW faces and two backlit portraits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../tools/asm_trainer/FaceAnnotations.h"
#include "imaging/image/QZImage.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = OMBRIX_SHARED_DATA_DIR;

// The 68 iBUG points of an LFPW annotation (empty when the file cannot be read).
std::vector<plat::Point> readPts(const fs::path& path) {
    std::vector<face_data::Point2> read;
    std::vector<plat::Point> points;
    if (face_data::readPts(path.string(), read, nullptr))
        for (const face_data::Point2& p : read) points.push_back({float(p.x), float(p.y)});
    return points;
}

// The application's face contour: right temple, chin, left temple (iBUG 16, 8, 0), scaled.
std::vector<plat::Point> contourOf(const std::vector<plat::Point>& pts, float scale) {
    std::vector<plat::Point> c;
    for (int i : {16, 8, 0}) c.push_back({pts[i].x * scale, pts[i].y * scale});
    return c;
}

struct Box {
    int x0, y0, x1, y1;
};

Box boxOf(const std::vector<plat::Point>& contour, int w, int h) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (auto p : contour)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return {std::clamp(int(x0), 0, w - 1), std::clamp(int(y0), 0, h - 1), std::clamp(int(x1), 0, w - 1),
            std::clamp(int(y1), 0, h - 1)};
}

// Mean of (R + G + B) / 3 over a box of an RGBA image object.
double meanLuma(CQZImage& img, Box b) {
    const _tmpQZSFImage* d = img.toQZImage();
    double sum = 0;
    long n = 0;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const auto* p =
                reinterpret_cast<const std::uint8_t*>(d->pBuffer) + (std::size_t(y) * d->Width + x) * 4;
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++n;
        }
    return sum / double(n);
}

void expectOpaque(CQZImage& img) {
    const _tmpQZSFImage* d = img.toQZImage();
    const auto* p = reinterpret_cast<const std::uint8_t*>(d->pBuffer);
    for (std::size_t i = 3; i < img.bufferSize(); i += 4) ASSERT_EQ(p[i], 255);
}

void save(CQZImage& img, const std::string& name) {
    fs::create_directories(OMBRIX_TEST_OUTPUT_DIR);
    const plat::ImagePtr out = img.toUIImage();
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->writePNG((fs::path(OMBRIX_TEST_OUTPUT_DIR) / name).string()));
}

struct Photo {
    plat::ImagePtr image;
    std::vector<plat::Point> pts;
    std::string name;
};

Photo load(const fs::path& jpg, const fs::path& pts) {
    Photo p{plat::Image::decodeFile(jpg.string()), readPts(pts), jpg.stem().string()};
    return p;
}

// The fitting-size copy (longer side 320) and the contour in its pixels.
struct FittingCopy {
    plat::ImagePtr image;
    std::vector<std::vector<plat::Point>> faces;
};

FittingCopy fittingCopy(const Photo& p) {
    const int w = p.image->pixelWidth(), h = p.image->pixelHeight();
    const float scale = 320.0f / float(std::max(w, h));
    const int sw = std::max(1, int(w * scale)), sh = std::max(1, int(h * scale));
    return {CQZImage::resizeTo(p.image, sw, sh, kScaleQualityHigh), {contourOf(p.pts, scale)}};
}

// Runs the face-aware flash at both strengths and checks that the face moves towards the target.
void flashTowardsTarget(const Photo& p, bool writePictures) {
    ASSERT_TRUE(p.image) << p.name;
    ASSERT_EQ(p.pts.size(), 68u) << p.name;
    const FittingCopy copy = fittingCopy(p);
    ASSERT_TRUE(copy.image);
    double after[2];
    double before = 0;
    for (int k = 0; k < 2; ++k) {
        const int level = k == 0 ? 0 : 25;
        CQZImage img(p.image);
        const Box face = boxOf(contourOf(p.pts, 1.0f), img.width(), img.height());
        before = meanLuma(img, face);
        if (writePictures && k == 0) save(img, "flash_" + p.name + "_before.png");
        testing::internal::CaptureStdout();
        const int result = img.enhancerSmartPortrait(level, copy.image, copy.faces, 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 1) << p.name;
        EXPECT_NE(printed.find("luminosity"), std::string::npos);
        after[k] = meanLuma(img, face);
        expectOpaque(img);
        if (writePictures) save(img, "flash_" + p.name + "_level" + std::to_string(level) + ".png");
    }
    // A face darker than the target gets brighter, and more so with the strong flash.
    EXPECT_GT(after[0], before) << p.name;
    EXPECT_LT(std::abs(after[0] - 138.0), std::abs(before - 138.0)) << p.name;
    EXPECT_GT(after[1], after[0]) << p.name;
}

TEST(FlashOnPhotos, FaceAwareFlashOnAnnotatedFaces) {
    const fs::path dir = kData / "faces/lfpw/test";
    if (!fs::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
    // The first photos (in name order) whose face is clearly darker than the target.
    std::vector<fs::path> jpgs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".jpg") jpgs.push_back(e.path());
    std::sort(jpgs.begin(), jpgs.end());
    int tried = 0;
    for (const auto& jpg : jpgs) {
        Photo p = load(jpg, fs::path(jpg).replace_extension(".pts"));
        if (!p.image || p.pts.size() != 68) continue;
        CQZImage probe(p.image);
        if (meanLuma(probe, boxOf(contourOf(p.pts, 1.0f), probe.width(), probe.height())) > 115) continue;
        flashTowardsTarget(p, tried == 0);
        // The backlight correction (no face) lifts a dark photo too.
        CQZImage img(p.image);
        const Box face = boxOf(contourOf(p.pts, 1.0f), img.width(), img.height());
        const double before = meanLuma(img, face);
        EXPECT_EQ(img.enhancerBackLight(0), 1);
        EXPECT_GT(meanLuma(img, face), before) << p.name;
        if (tried == 0) save(img, "backlight_" + p.name + "_level0.png");
        if (++tried == 3) break;
    }
    EXPECT_EQ(tried, 3);
}

TEST(FlashOnPhotos, BacklitPortraits) {
    const fs::path dir = kData / "backlit";
    if (!fs::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
    for (const char* name : {"image_0043", "image_0317"}) {
        const fs::path pts = kData / "faces/lfpw/train" / (std::string(name) + ".pts");
        Photo p = load(dir / (std::string(name) + ".jpg"), pts);
        ASSERT_TRUE(p.image) << name;
        // With the face found: the face-aware flash.
        flashTowardsTarget(p, true);
        // Without a face: the backlight correction. The bright sky puts these photos' mean above
        // 180, where the correction's last curve darkens (through (128, 88 + level)); the strong
        // level is still the lighter one.
        const Box face = boxOf(contourOf(p.pts, 1.0f), p.image->pixelWidth(), p.image->pixelHeight());
        double byLevel[2] = {0, 0};
        double before = 0;
        for (int k = 0; k < 2; ++k) {
            const int level = k == 0 ? 0 : 25;
            CQZImage img(p.image);
            before = meanLuma(img, face);
            EXPECT_EQ(img.enhancerBackLight(level), 1) << name;
            byLevel[k] = meanLuma(img, face);
            expectOpaque(img);
            save(img, "backlight_" + p.name + "_level" + std::to_string(level) + ".png");
        }
        EXPECT_LT(byLevel[0], before) << name;
        EXPECT_GT(byLevel[1], byLevel[0] + 10) << name;
    }
}

}  // namespace
