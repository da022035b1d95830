/*
 * Checks plane geometry helpers, Base64 encoding and the free-memory reader against small inputs
 * whose results can be worked out by hand. The tests share no state, so each one can be read or
 * run alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/util/Geometry.h"
#include "app/util/Utility.h"

using plat::Point;

// The sign tells which way round the corners were given: 1 for a, b, c, d and -1 for the same
// square listed backwards, with 0 for outside. Points on the border count as inside, as the corner
// {0, 0} and the edge point {10, 5} show.
TEST(Geometry, PointInQuadrilateralByWinding) {
    Point a{0, 0}, b{10, 0}, c{10, 10}, d{0, 10};
    struct Case {
        Point pt;
        bool reversed;
        long expected;
    } cases[] = {{{5, 5}, false, 1}, {{5, 5}, true, -1}, {{15, 5}, false, 0}, {{0, 0}, false, 1}, {{10, 5}, true, -1}};
    for (const Case& k : cases) {
        long r = k.reversed ? isPointInRect(k.pt, d, c, b, a) : isPointInRect(k.pt, a, b, c, d);
        EXPECT_EQ(r, k.expected) << k.pt.x << "," << k.pt.y << (k.reversed ? " reversed" : "");
    }
}

TEST(Geometry, AnglesAndRotation) {
    EXPECT_FLOAT_EQ(distanceBetweenPoints({3, 4}, {3, 4}), 0.f);
    EXPECT_FLOAT_EQ(distanceBetweenPoints({0, 0}, {3, 4}), 5.f);
    // The line rising to the right on screen (y down) has a positive angle.
    EXPECT_NEAR(angleBetweenPoints({0, 10}, {10, 0}), 45.f, 1e-4);
    // Left eye right of and below the right eye: -45 becomes 135.
    EXPECT_NEAR(angleBetweenEyes({10, 10}, {0, 0}), 135.f, 1e-4);
    // With y pointing down, a positive turn goes counterclockwise on screen, so a point right of
    // the centre ends up above it.
    Point r = rotatePointByDegrees({1, 0}, {0, 0}, 90);
    EXPECT_NEAR(r.x, 0.f, 1e-6);
    EXPECT_NEAR(r.y, -1.f, 1e-6);
    Point same = rotatePointByDegrees({3, 7}, {1, 1}, 0);
    EXPECT_EQ(same, (Point{3, 7}));
    Point x = intersectPoint({0, 0}, {10, 10}, {0, 10}, {10, 0});
    EXPECT_NEAR(x.x, 5.f, 1e-5);
    EXPECT_NEAR(x.y, 5.f, 1e-5);
}

TEST(Utility, Base64PaddingAndLineBreaks) {
    const std::uint8_t three[] = {'M', 'a', 'n'};
    const std::uint8_t one[] = {'M'};
    const std::uint8_t five[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(utiliy::base64EncodingWithLineLength(4, three, 3), "TWFu\n");
    EXPECT_EQ(utiliy::base64EncodingWithLineLength(0, three, 3), "TWFu");
    EXPECT_EQ(utiliy::base64EncodingWithLineLength(0, one, 1), "TQ==");
    EXPECT_EQ(utiliy::base64EncodingWithLineLength(0, five, 5), "aGVsbG8=");
    // A line length of 6 holds two groups (8 characters) a line.
    EXPECT_EQ(utiliy::base64EncodingWithLineLength(6, five, 5), "aGVsbG8=\n");
    EXPECT_EQ(utiliy::base64EncodingWithLineLength(4, nullptr, 0), "");
}

TEST(Utility, FreeMemoryReadsLargeCountsAndRefusesGarbage) {
    // 8 TiB of free memory does not fit 32 bits of bytes.
    EXPECT_DOUBLE_EQ(availableMemoryFromMeminfo("MemTotal: 1 kB\nMemFree:  8589934592 kB\n"), 8589934592.0 / 1024);
    // Text without a readable MemFree number gives this fallback. Real readings are kB divided by
    // 1024.
    EXPECT_DOUBLE_EQ(availableMemoryFromMeminfo("nothing here"), 2147483647.0);
    EXPECT_DOUBLE_EQ(availableMemoryFromMeminfo("MemFree: lots\n"), 2147483647.0);
    EXPECT_GT(availableMemory(), 0.0);
}
