// The desktop window's size and scale: the first size on common screens, the screen fitted and
// letterboxed in any window, and mouse positions mapped back to points.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/render/ScreenFit.h"

using namespace plat;

TEST(ScreenFit, FirstWindowFillsMostOfTheUsableHeightInTheScreensShape) {
    struct Case {
        int usableW, usableH;
        float width, height;
    } cases[] = {
        {1366, 768, 435, 653},    // 85 % of the height
        {1920, 1080, 612, 918},
        {1920, 1053, 597, 895},   // a desktop with a panel
        {3840, 2160, 1224, 1836}, // a high-density screen whose desktop does not scale windows
        {600, 1000, 510, 765},    // portrait: the width is what limits
        {200, 150, 160, 240},     // never below half the screen's points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.usableW) + "x" + std::to_string(c.usableH));
        Size s = initialWindowSize(c.usableW, c.usableH);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_NEAR(s.width / s.height, 2.0 / 3.0, 0.003);
        if (c.usableW >= 320) {
            EXPECT_LE(s.height, 0.851f * float(c.usableH));
            EXPECT_LE(s.width, 0.851f * float(c.usableW));
        }
    }
}

TEST(ScreenFit, ScreenIsScaledToFitAndCentredInAnyWindow) {
    struct Case {
        int windowW, windowH, pixelW, pixelH;
        float scale, originX, originY;
    } cases[] = {
        {320, 480, 320, 480, 1, 0, 0},
        {612, 918, 612, 918, 1.9125f, 0, 0},
        {800, 918, 800, 918, 1.9125f, 94, 0},     // wider: bars left and right
        {612, 1200, 612, 1200, 1.9125f, 0, 141},  // taller: bars above and below
        {612, 918, 1224, 1836, 3.825f, 0, 0},     // a desktop that scales windows by two
        {160, 240, 160, 240, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH));
        ScreenFit fit(c.windowW, c.windowH, c.pixelW, c.pixelH);
        EXPECT_FLOAT_EQ(fit.scale(), c.scale);
        EXPECT_EQ(fit.origin().x, c.originX);
        EXPECT_EQ(fit.origin().y, c.originY);
        // The screen lies inside the pixels.
        EXPECT_LE(fit.origin().x + 320 * fit.scale(), float(c.pixelW) + 0.01f);
        EXPECT_LE(fit.origin().y + 480 * fit.scale(), float(c.pixelH) + 0.01f);
    }
}

// A mouse position comes back to the point drawn under it; the letterbox takes no touches.
TEST(ScreenFit, MousePositionsMapBackToThePointsDrawnThere) {
    const ScreenFit wide(800, 918, 800, 918), dense(612, 918, 1224, 1836);
    struct Case {
        const ScreenFit* fit;
        float x, y;  // window units
        bool onScreen;
        Point point;
    } cases[] = {
        {&wide, 94, 0, true, {0, 0}},
        {&wide, 94 + 160 * 1.9125f, 240 * 1.9125f, true, {160, 240}},
        {&wide, 93, 400, false, {}},                      // the left bar
        {&wide, 94 + 320 * 1.9125f + 1, 400, false, {}},  // the right bar
        {&wide, 200, 918, false, {}},                     // below the screen
        {&dense, 306, 459, true, {160, 240}},            // window units, not pixels
        {&dense, 611, 917, true, {611 * 2 / 3.825f, 917 * 2 / 3.825f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Point p{-1, -1};
        EXPECT_EQ(c.fit->pointAt(c.x, c.y, &p), c.onScreen);
        if (!c.onScreen) continue;
        EXPECT_NEAR(p.x, c.point.x, 0.01);
        EXPECT_NEAR(p.y, c.point.y, 0.01);
    }
    // A finger already down stays on the screen's edge when the mouse leaves it.
    Point held = wide.clampedPointAt(10, 2000);
    EXPECT_EQ(held.x, 0);
    EXPECT_LT(held.y, 480);
    EXPECT_GT(held.y, 479.9f);
}

// The pixels that a rectangle of points covers, as the window uploads them after a paint.
TEST(ScreenFit, PointRectanglesCoverWholePixels) {
    const ScreenFit fit(800, 918, 800, 918);
    PixelRect r = fit.pixelsFor(Rect(10, 20, 30, 40));
    EXPECT_EQ(r.x, int(std::floor(94 + 10 * 1.9125f)));
    EXPECT_EQ(r.y, int(std::floor(20 * 1.9125f)));
    EXPECT_EQ(r.x + r.width, int(std::ceil(94 + 40 * 1.9125f)));
    EXPECT_EQ(r.y + r.height, int(std::ceil(60 * 1.9125f)));
    EXPECT_EQ(fit.pixelsFor(Rect(-50, -50, 1000, 1000)), (PixelRect{0, 0, 800, 918}));
}
