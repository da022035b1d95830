/*
 * Checks that transform steps compose in the platform's order and that a transform followed by its
 * inverse gives the point back.
 */
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>

using plat::AffineTransform;
using plat::Point;

TEST(AffineTransform, StepsApplyInPlatformOrder) {
    // translate then rotate a context: points are rotated first, then translated
    AffineTransform t = AffineTransform::identity().translated(10, 0).rotated(std::numbers::pi_v<float> / 2);
    // The quarter turn takes (1, 0) to (0, 1) and the shift then gives (10, 1); the opposite order
    // would give (0, 11).
    Point p = t.apply({1, 0});
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
}

TEST(AffineTransform, InverseRoundTrips) {
    AffineTransform t = AffineTransform::rotation(0.3f).concat(AffineTransform::scale(2, 3)).translated(5, -7);
    Point p = t.inverted().apply(t.apply({4.5f, -2.25f}));
    EXPECT_NEAR(p.x, 4.5f, 1e-4f);
    EXPECT_NEAR(p.y, -2.25f, 1e-4f);
}
