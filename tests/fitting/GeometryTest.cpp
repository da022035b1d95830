/*
 * Pins down the arithmetic of ZEVFacePoints: extremes and widths, the pose transform, element-wise
 * operators, conversion to and from a matrix row, point normals and alignment. Most expected
 * values are exact, since the inputs are small numbers that float holds without rounding;
 * tolerances appear where roots, trigonometry or a fit come in. TransformPose is checked against
 * hand-worked poses and then used to judge AlignTransformation, so read an alignment failure
 * together with the transform test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fitting/shape/ZEVFacePoints.h"

namespace {
ZEVFacePoints shapeOf(std::initializer_list<cv::Point2f> points) {
    ZEVFacePoints s(points.size());
    std::size_t i = 0;
    for (const auto& p : points) s[i++] = p;
    return s;
}
}  // namespace

TEST(FacePoints, ExtremesAndWidths) {
    // The extremes of an empty list are the start values of the search, so the minimum lies above
    // the maximum instead of reading as zero.
    ZEVFacePoints empty;
    EXPECT_EQ(empty.MinX(), 1.7e308);
    EXPECT_EQ(empty.MaxX(), -1.7e308);
    EXPECT_EQ(empty.MinY(), 1.7e308);
    EXPECT_EQ(empty.MaxY(), -1.7e308);
    // -1.7e308 - 1.7e308 is beyond the double range.
    EXPECT_EQ(empty.GetWidth(-1, -1), -HUGE_VAL);

    ZEVFacePoints s(8);
    for (int i = 0; i < 8; ++i) s[i] = cv::Point2f(10.f * i, 3.f - i);
    // Pulling the last point back from 70 to 5 leaves point 6, at 60, as the rightmost, so the
    // full extent differs from last minus first.
    s[7].x = 5.f;
    EXPECT_DOUBLE_EQ(s.GetWidth(3, 7), 5.0 - 30.0);
    // One negative index, in either place, switches from the signed difference between two points
    // to the full extent: 60 - 0.
    EXPECT_DOUBLE_EQ(s.GetWidth(-1, 5), 60.0);
    EXPECT_DOUBLE_EQ(s.GetWidth(2, -1), 60.0);
    EXPECT_DOUBLE_EQ(s.MinY(), -4.0);
    EXPECT_DOUBLE_EQ(s.MaxY(), 3.0);

    ZEVFacePoints grown = s;
    grown.Resize(10);
    EXPECT_EQ(grown[9], cv::Point2f(0, 0));
    EXPECT_EQ(grown[7], s[7]);
}

TEST(FacePoints, TransformsAndArithmetic) {
    ZEVFacePoints s = shapeOf({{1, 2}, {-3, 4}});
    ZEVFacePoints shifted = s;
    shifted.TransformPose(1, 0, 5, -1);
    EXPECT_EQ(shifted[0], cv::Point2f(6, 1));
    EXPECT_EQ(shifted[1], cv::Point2f(2, 3));

    ZEVFacePoints doubled = s;
    doubled.TransformPose(2, 0, 0, 0);
    EXPECT_EQ(doubled[1], cv::Point2f(-6, 8));

    // A quarter turn: (x, y) -> (-y, x).
    ZEVFacePoints turned = s;
    turned.TransformPose(0, 1, 0, 0);
    EXPECT_EQ(turned[0], cv::Point2f(-2, 1));

    ZEVFacePoints t = s;
    t *= 3;
    t /= 2;
    EXPECT_EQ(t[0], cv::Point2f(1.5f, 3.f));
    t += s;
    EXPECT_EQ(t[1], cv::Point2f(-7.5f, 10.f));

    cv::Mat row(1, 4, CV_64F);
    // Coordinates are interleaved as x0, y0, x1, y1, so column 2 is the x of point 1. On the way
    // back the four columns give two points, replacing the seven the list started with.
    s.Point2Mat(row);
    EXPECT_EQ(row.at<double>(0, 2), -3.0);
    ZEVFacePoints back(7);
    back.Mat2Point(row);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], cv::Point2f(-3, 4));
}

TEST(FacePoints, NormalsFromNeighbours) {
    const ZEVFacePoints line = shapeOf({{0, 0}, {1, 0}, {2, 0}});
    const cv::Point2f n = line.GetBisector(0, 1, 2);
    EXPECT_EQ(n.x, 0.f);
    // EXPECT_EQ treats -0 and 0 as equal, so the sign is tested apart: the tangent (1, 0) turns
    // into the normal (-0, 1).
    EXPECT_TRUE(std::signbit(n.x));
    EXPECT_EQ(n.y, 1.f);

    const ZEVFacePoints same = shapeOf({{4, 4}, {4, 4}, {4, 4}});
    EXPECT_EQ(same.GetBisector(0, 1, 2), cv::Point2f(0, 0));

    // A right angle: the normal bisects it.
    const ZEVFacePoints corner = shapeOf({{0, 0}, {10, 0}, {10, 10}});
    const cv::Point2f c = corner.GetBisector(0, 1, 2);
    EXPECT_NEAR(c.x, -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(c.y, std::sqrt(0.5), 1e-6);

    // Cyclic neighbours: point 0 uses 59 and 1, point 59 uses 58 and 0.
    ZEVFacePoints ring(60);
    for (int i = 0; i < 60; ++i) ring[i] = cv::Point2f(float(i * i % 17), float(i * 7 % 13));
    double dx = 0, dy = 0;
    ring.GetTemplateStepSize(dx, dy, 0);
    EXPECT_EQ(cv::Point2f(float(dx), float(dy)), ring.GetBisector(59, 0, 1));
    ring.GetTemplateStepSize(dx, dy, 59);
    EXPECT_EQ(cv::Point2f(float(dx), float(dy)), ring.GetBisector(58, 59, 0));
}

TEST(FacePoints, AlignmentFindsTheSimilarity) {
    // Two points onto two points: exact.
    const ZEVFacePoints from = shapeOf({{0, 0}, {10, 0}});
    const ZEVFacePoints to = shapeOf({{5, 5}, {5, 25}});
    double a, b, tx, ty;
    // The length grows from 10 to 20 and the direction makes a quarter turn, so the pose is a = 0,
    // b = 2, tx = ty = 5: (10, 0) goes to (5, 2 * 10 + 5).
    from.AlignTransformation(to, a, b, tx, ty, 1);
    ZEVFacePoints moved = from;
    moved.TransformPose(a, b, tx, ty);
    EXPECT_NEAR(moved[0].x, 5, 1e-4);
    EXPECT_NEAR(moved[0].y, 5, 1e-4);
    EXPECT_NEAR(moved[1].x, 5, 1e-4);
    EXPECT_NEAR(moved[1].y, 25, 1e-4);

    // A centred source: the closed form equals the solver.
    ZEVFacePoints centred(6), target(6);
    for (int i = 0; i < 6; ++i) {
        const double t = i * M_PI / 3;
        centred[i] = cv::Point2f(float(3 * std::cos(t)), float(2 * std::sin(t)));
        // The target is not an exact similarity of the source, so a residual remains and both
        // methods have to settle on the same compromise.
        target[i] = cv::Point2f(float(40 + 5 * std::cos(t + 0.3) + 0.1 * i), float(-7 + 4 * std::sin(t + 0.2)));
    }
    double a1, b1, tx1, ty1, a2, b2, tx2, ty2;
    centred.AlignTransformation(target, a1, b1, tx1, ty1, 1);
    centred.AlignTransformation(target, a2, b2, tx2, ty2, 2);
    EXPECT_NEAR(a1, a2, 1e-6);
    EXPECT_NEAR(b1, b2, 1e-6);
    EXPECT_NEAR(tx1, tx2, 1e-5);
    EXPECT_NEAR(ty1, ty2, 1e-5);

    // A known pose is recovered from a general shape.
    ZEVFacePoints general(5);
    for (int i = 0; i < 5; ++i) general[i] = cv::Point2f(float(i * 3 + 1), float(i * i - 2));
    ZEVFacePoints posed = general;
    posed.TransformPose(1.5, -0.4, 12, 7);
    general.AlignTransformation(posed, a, b, tx, ty, 1);
    EXPECT_NEAR(a, 1.5, 1e-5);
    EXPECT_NEAR(b, -0.4, 1e-5);
    EXPECT_NEAR(tx, 12, 1e-4);
    EXPECT_NEAR(ty, 7, 1e-4);
}
