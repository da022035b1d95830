/*
 * Checks that images looked up by name in a bundle folder are decoded once and shared, even
 * between threads, and that a failed load can succeed later. Each test fills a temporary folder
 * and points the environment variable at it before the first lookup.
 */
#include "platform/graphics/NamedImages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <thread>

#include "TestImages.h"
#include "platform/base/TestEnv.h"

using namespace testimg;

namespace {

// Points OMBRIX_BUNDLE_DIR at the folder for one test.
struct ScopedBundleDir : testenv::ScopedEnv {
    explicit ScopedBundleDir(const std::string& dir) : testenv::ScopedEnv("OMBRIX_BUNDLE_DIR", dir.c_str()) {}
};

Picture solid(int w, int h, Rgb c) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, c);
    return p;
}

}  // namespace

TEST(ImageNamed, TwoWorkersLoadMasksAtTheSameTime) {
    TempDir dir;
    writeBytes(dir.file("Mask_P.jpg"), encodeJpeg(solid(480, 640, {200, 100, 50})));
    writeBytes(dir.file("Mask_L.jpg"), encodeJpeg(solid(640, 480, {50, 100, 200})));
    // Declared after dir, so it is destroyed before the folder object.
    ScopedBundleDir bundle(dir.path.string());

    constexpr int kRounds = 50;
    plat::ImagePtr seen[2][2][kRounds];
    auto worker = [&](int w) {
        for (int i = 0; i < kRounds; ++i) {
            // The parity of i + w sets the workers on opposite names: at i = 0 worker 0 asks for
            // Mask_L first and worker 1 for Mask_P. Each writes only its own seen[w], so the array
            // needs no lock.
            seen[w][0][i] = plat::imageNamed((i + w) % 2 ? "Mask_P.jpg" : "Mask_L.jpg");
            seen[w][1][i] = plat::imageNamed((i + w) % 2 ? "Mask_L.jpg" : "Mask_P.jpg");
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    // Both joins must come before seen is read below.
    a.join();
    b.join();
    plat::ImagePtr portrait = plat::imageNamed("Mask_P.jpg"), landscape = plat::imageNamed("Mask_L.jpg");
    ASSERT_TRUE(portrait && landscape);
    EXPECT_EQ(portrait->pixelWidth(), 480);
    EXPECT_EQ(landscape->pixelWidth(), 640);
    for (auto& perWorker : seen)
        for (auto& perSlot : perWorker)
            for (auto& img : perSlot) EXPECT_TRUE(img == portrait || img == landscape);  // one decode each
}

TEST(ImageNamed, MissingAndBadFiles) {
    TempDir dir;
    // Only half of the 8-byte PNG signature.
    writeBytes(dir.file("focus.png"), {0x89, 'P', 'N', 'G'});
    ScopedBundleDir bundle(dir.path.string());
    EXPECT_FALSE(plat::imageNamed("nothing.jpg"));
    EXPECT_FALSE(plat::imageNamed("focus"));  // ".png" assumed; the file is cut short
    EXPECT_FALSE(plat::imageNamed("../focus.png"));
    // a failed decode is not remembered
    auto png = [] {
        auto img = plat::Image::fromRGBA(2, 2, std::vector<std::uint8_t>(16, 255));
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(img->encodePNG(&out));
        return out;
    }();
    writeBytes(dir.file("focus.png"), png);
    plat::ImagePtr focus = plat::imageNamed("focus");
    ASSERT_TRUE(focus);
    // Pointer equality: the short and the full name must lead to the same shared image.
    EXPECT_EQ(plat::imageNamed("focus.png"), focus);
}
