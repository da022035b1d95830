// The image object's exposure and backlight glue on synthetic pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include <thread>
#include <vector>

#include "imaging/backlight/BandPrinter.h"
#include "imaging/backlight/QZASMEnhancer.h"
#include "imaging/image/QZImage.h"
#include "support/QuietConsole.h"

namespace {
// Armed, the next nothrow array allocations of this thread fail: the only such allocation of a
// layout switch is its row buffer, so a switch to the planar layout can be made to fail.
thread_local int g_failingRowBuffers = 0;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failingRowBuffers > 0) {
        --g_failingRowBuffers;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

plat::ImagePtr solid(int w, int h, int r, int g, int b) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4)
        px[i] = std::uint8_t(r), px[i + 1] = std::uint8_t(g), px[i + 2] = std::uint8_t(b), px[i + 3] = 255;
    return plat::Image::fromRGBA(w, h, std::move(px));
}

// A dark skin-coloured square face on a grey background.
plat::ImagePtr darkFace(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool face = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = face ? 130 : 90, p[1] = face ? 70 : 90, p[2] = face ? 40 : 90, p[3] = 255;
        }
    return plat::Image::fromRGBA(w, h, std::move(px));
}

std::vector<std::vector<plat::Point>> squareFace(float w, float h) {
    return {{{0.75f * w, 0.25f * h}, {0.5f * w, 0.75f * h - 1}, {0.25f * w, 0.25f * h}}};
}

std::vector<std::uint8_t> pixels(CQZImage& img) {
    const _tmpQZSFImage* d = img.toQZImage();
    return std::vector<std::uint8_t>(d->pBuffer, d->pBuffer + img.bufferSize());
}

// Band printers for the glue: each fails in its own way after the real print has (or has not)
// written into the output.
bool printRefusedAtOnce(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in, QZASMEImg* out,
                        const QZASMEImg* whole, long mode) {
    QZASMEImg badWhole = *whole;
    badWhole.type = 0;  // every print call refuses it
    return doScanlinePrinting(ctx, obj, scan, in, out, &badWhole, mode);
}

bool printTopHalfOnly(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in, QZASMEImg* out,
                      const QZASMEImg* whole, long mode) {
    QZASMEImg top = *in;
    top.height = in->height / 2;  // the bands stop before the print sees its last row
    return doScanlinePrinting(ctx, obj, scan, &top, out, whole, mode);
}

bool printSucceedsThenOneCallFails(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in,
                                   QZASMEImg* out, const QZASMEImg* whole, long mode) {
    // The whole print runs and fills out, then a last band call is refused.
    if (!doScanlinePrinting(ctx, obj, scan, in, out, whole, mode)) return false;
    QZASMEArea area{}, outArea{};
    int status = 0;
    return QZASME_Print(ctx, obj, scan, in, out, whole, &area, &outArea, &status, 99) == 1;
}

bool printNeverReachesTheLastRow(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in, QZASMEImg* out,
                                 const QZASMEImg* whole, long mode) {
    QZASMEImg taller = *whole;
    taller.height = whole->height + 40;  // the print waits for rows that never come
    return doScanlinePrinting(ctx, obj, scan, in, out, &taller, mode);
}

bool printAsUsual(void* ctx, void* obj, std::uint8_t* scan, const QZASMEImg* in, QZASMEImg* out,
                  const QZASMEImg* whole, long mode) {
    return doScanlinePrinting(ctx, obj, scan, in, out, whole, mode);
}

struct BandPrinterSwap {
    explicit BandPrinterSwap(BacklightBandPrinter p) { setBacklightBandPrinter(p); }
    ~BandPrinterSwap() { setBacklightBandPrinter(nullptr); }
};

// Only a print whose every call succeeded and which reached its last row replaces the photo;
// any other ending leaves it byte for byte as it was and reports 0.
TEST(FlashGlue, FailedPrintLeavesThePhotoUnchanged) {
    const struct {
        const char* what;
        BacklightBandPrinter printer;
        int level;
    } cases[] = {
        {"refused at the first band", printRefusedAtOnce, 0},
        {"stopped half-way", printTopHalfOnly, 0},
        {"one call refused after a whole print", printSucceedsThenOneCallFails, 0},
        {"never reaches the last row", printNeverReachesTheLastRow, 0},
        {"preview refused the strength", printAsUsual, 60},
    };
    for (int mode : {3, 4, 5}) {
        for (const auto& c : cases) {
            CQZImage img(darkFace(41, 29));
            const auto before = pixels(img);
            BandPrinterSwap swap(c.printer);
            EXPECT_EQ(img.enhancerBase2(mode, c.level), 0) << c.what << ", mode " << mode;
            EXPECT_EQ(pixels(img), before) << c.what << ", mode " << mode;
        }
        // The same photo through the usual printer does change: the failures above were real.
        CQZImage img(darkFace(41, 29));
        const auto before = pixels(img);
        BandPrinterSwap swap(printAsUsual);
        EXPECT_EQ(img.enhancerBase2(mode, 0), 1) << mode;
        EXPECT_NE(pixels(img), before) << mode;
    }
}

TEST(FlashGlue, GreyFaceIsLeftAlone) {
    CQZImage img(solid(64, 48, 128, 128, 128));
    const auto before = pixels(img);
    EXPECT_EQ(testsupport::quietly(
                  [&] { return img.enhancerSmartPortrait(25, solid(32, 24, 128, 128, 128), squareFace(32, 24), 1); }),
              1);
    EXPECT_FALSE(img.isRGBA());  // the result stays planar until its next RGBA use
    EXPECT_EQ(pixels(img), before);
    // No faces at all: the identity table, still a success.
    EXPECT_EQ(img.enhancerSmartPortrait(0, solid(32, 24, 128, 128, 128), {}, 1), 1);
    EXPECT_EQ(pixels(img), before);
}

TEST(FlashGlue, DarkFaceGetsBrighter) {
    CQZImage img(darkFace(80, 60));
    const auto before = pixels(img);
    EXPECT_EQ(testsupport::quietly(
                  [&] { return img.enhancerSmartPortrait(0, darkFace(40, 30), squareFace(40, 30), 1); }),
              1);
    const auto after = pixels(img);
    const std::size_t centre = (std::size_t(30) * 80 + 40) * 4;
    EXPECT_GT(after[centre], before[centre]);
    EXPECT_GT(after[centre + 1], before[centre + 1]);
    EXPECT_EQ(after[centre + 3], 255);
    // The first variant stretches the levels before its skin test; on this two-colour picture the
    // stretched face fails the test, so the photo is left as it was.
    CQZImage first(darkFace(80, 60));
    EXPECT_EQ(first.enhancerSmartPortrait(0, darkFace(40, 30), squareFace(40, 30), 0), 1);
    EXPECT_EQ(pixels(first), before);
}

TEST(FlashGlue, ContoursOutsideThePictureAndManyFaces) {
    CQZImage img(darkFace(80, 60));
    std::vector<std::vector<plat::Point>> faces = {{{-500.f, -300.f}, {900.f, 700.f}}, {}};
    for (int i = 0; i < 50; ++i) faces.push_back(squareFace(40, 30)[0]);
    testing::internal::CaptureStdout();
    const int result = img.enhancerSmartPortrait(25, darkFace(40, 30), faces, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    int lines = 0;
    for (std::size_t at = 0; (at = printed.find("luminosity", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 32);  // the preview keeps 32 faces
}

// Contour points far beyond the picture (or infinite) frame the whole picture, as points just
// outside it do.
TEST(FlashGlue, ContourFarBeyondThePictureFramesTheWholePicture) {
    auto run = [](std::vector<plat::Point> contour) {
        CQZImage img(darkFace(80, 60));
        const std::vector<std::vector<plat::Point>> faces{contour};
        EXPECT_EQ(testsupport::quietly([&] { return img.enhancerSmartPortrait(25, darkFace(40, 30), faces, 1); }), 1);
        return pixels(img);
    };
    const auto justOutside = run({{-500.f, -300.f}, {900.f, 700.f}});
    CQZImage untouched(darkFace(80, 60));
    EXPECT_NE(justOutside, pixels(untouched));
    EXPECT_EQ(run({{-3e9f, -3e9f}, {3e9f, 3e9f}}), justOutside);
    EXPECT_EQ(run({{-INFINITY, -INFINITY}, {INFINITY, INFINITY}}), justOutside);
}

TEST(FlashGlue, EmptyImagesReportFailure) {
    CQZImage empty(nullptr);
    EXPECT_EQ(empty.enhancerSmartPortrait(0, darkFace(8, 8), squareFace(8, 8), 1), 0);
    EXPECT_EQ(empty.enhancerBackLight(0), 0);
    // A small copy that is missing only means no measurement.
    CQZImage img(darkFace(16, 12));
    const auto before = pixels(img);
    EXPECT_EQ(img.enhancerSmartPortrait(0, nullptr, squareFace(8, 6), 1), 1);
    EXPECT_EQ(pixels(img), before);
}

TEST(FlashGlue, BothSkipTheirTablesWhenThePlanarLayoutCannotBeHad) {
    // The switch to the planar layout fails: the photo stays as it was, in its own layout,
    // rather than getting tables meant for planes.
    for (bool face : {true, false}) {
        CQZImage img(darkFace(80, 60));
        const auto before = pixels(img);
        g_failingRowBuffers = 1;
        const int result = face ? img.enhancerSmartPortrait(25, darkFace(40, 30), squareFace(40, 30), 1)
                                : img.enhancerBackLight(25);
        g_failingRowBuffers = 0;
        EXPECT_EQ(result, 0) << (face ? "exposure" : "backlight");
        EXPECT_TRUE(img.isRGBA());
        EXPECT_EQ(pixels(img), before) << (face ? "exposure" : "backlight");
    }
}

TEST(FlashGlue, BacklightBrightensAndKeepsTheLayoutPlanar) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{700, 500}}) {
        CQZImage img(darkFace(w, h));
        const auto before = pixels(img);
        EXPECT_EQ(img.enhancerBackLight(0), 1) << w;
        EXPECT_FALSE(img.isRGBA());
        const auto after = pixels(img);
        long long sumBefore = 0, sumAfter = 0;
        for (std::size_t i = 0; i < before.size(); i += 4)
            sumBefore += before[i + 1], sumAfter += after[i + 1];
        EXPECT_GT(sumAfter, sumBefore) << w;
        EXPECT_EQ(after[3], 255);
    }
}

TEST(FlashGlue, BacklightRefusesSidesTheRecordsCannotHold) {
    // 21846 columns make a planar row of 65538 bytes.
    CQZImage img(solid(21846, 1, 50, 50, 50));
    ASSERT_FALSE(img.empty());
    const auto before = pixels(img);
    EXPECT_EQ(img.enhancerBackLight(25), 0);
    EXPECT_EQ(pixels(img), before);
    EXPECT_EQ(img.enhancerBase2(9, 0), 0);  // no such glue mode
}

TEST(FlashGlue, InkSavingPrintThroughTheBandLoop) {
    CQZImage white(solid(30, 23, 255, 255, 255));
    const auto before = pixels(white);
    EXPECT_EQ(white.enhancerBase2(5, 0), 1);
    EXPECT_EQ(pixels(white), before);
    CQZImage face(darkFace(41, 17));
    EXPECT_EQ(face.enhancerBase2(5, 0), 1);
    const auto sketch = pixels(face);
    long long ink = 0;
    for (std::size_t i = 0; i < sketch.size(); i += 4) ink += 255 - sketch[i + 1];
    EXPECT_LT(ink, 41LL * 17 * 255 / 4);  // mostly paper
    CQZImage landscape(darkFace(33, 9));
    EXPECT_EQ(landscape.enhancerBase2(4, 10), 1);
}

TEST(FlashGlue, TwoWorkersAtOnceGetTheSequentialResults) {
    // The preview and the full-size save worker may run the engines at the same time.
    auto run = [](int which) {
        CQZImage img(darkFace(120, 90));
        if (which == 0)
            img.enhancerSmartPortrait(25, darkFace(60, 45), squareFace(60, 45), 1);
        else
            img.enhancerBackLight(25);
        return pixels(img);
    };
    const auto face = testsupport::quietly([&] { return run(0); }), backlight = run(1);
    std::vector<std::uint8_t> a, b;
    for (int round = 0; round < 5; ++round) {
        testsupport::quietly([&] {
            std::thread t1([&] { a = run(0); });
            std::thread t2([&] { b = run(1); });
            t1.join();
            t2.join();
        });
        EXPECT_EQ(a, face);
        EXPECT_EQ(b, backlight);
    }
}

}  // namespace
