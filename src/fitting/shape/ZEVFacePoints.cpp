/*
 * Measures, moves and aligns face shapes held as one list of float points. Transforms, scalings
 * and sums change the points in place, so float rounding adds up over successive calls.
 * AlignTransformation only reads both shapes and hands back the four numbers in the form
 * TransformPose applies, while Point2Mat and Mat2Point carry coordinates to and from rows of
 * doubles. Apart from the -1 of GetWidth, point indices must be ones the shape holds.
 */
#include "fitting/shape/ZEVFacePoints.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {
// Lies beyond the largest finite float, so the first finite coordinate compared replaces it as the
// running extreme.
constexpr double kHuge = 1.7e308;
constexpr double kTiny = 1e-6;
}  // namespace

double ZEVFacePoints::MinX() const {
    double v = kHuge;
    for (const auto& p : m_vPoints)
        if (p.x < v) v = p.x;
    return v;
}

double ZEVFacePoints::MaxX() const {
    double v = -kHuge;
    for (const auto& p : m_vPoints)
        if (p.x > v) v = p.x;
    return v;
}

double ZEVFacePoints::MinY() const {
    double v = kHuge;
    for (const auto& p : m_vPoints)
        if (p.y < v) v = p.y;
    return v;
}

double ZEVFacePoints::MaxY() const {
    double v = -kHuge;
    for (const auto& p : m_vPoints)
        if (p.y > v) v = p.y;
    return v;
}

double ZEVFacePoints::GetWidth(int i, int j) const {
    if (i == -1 || j == -1) return MaxX() - MinX();
    // The result is signed: it is negative when point j lies to the left of point i.
    return static_cast<float>(m_vPoints[j].x - m_vPoints[i].x);
}

void ZEVFacePoints::Transform(double m00, double m01, double m10, double m11) {
    for (auto& p : m_vPoints) {
        // Both old coordinates are read first, because p.y still needs the x that the next
        // assignment overwrites.
        const double x = p.x, y = p.y;
        p.x = static_cast<float>(m00 * x + m01 * y);
        p.y = static_cast<float>(m10 * x + m11 * y);
    }
}

void ZEVFacePoints::Translate(double dx, double dy) {
    for (auto& p : m_vPoints) {
        p.x = static_cast<float>(p.x + dx);
        p.y = static_cast<float>(p.y + dy);
    }
}

void ZEVFacePoints::TransformPose(double a, double b, double tx, double ty) {
    // Turning and scaling come before the shift, so tx and ty are not turned with the points. With
    // a = 0 and b = 1, (1, 0) goes to (0, 1) and is then shifted.
    Transform(a, -b, b, a);
    Translate(tx, ty);
}

ZEVFacePoints& ZEVFacePoints::operator*=(double s) {
    for (auto& p : m_vPoints) {
        p.x = static_cast<float>(p.x * s);
        p.y = static_cast<float>(p.y * s);
    }
    return *this;
}

ZEVFacePoints& ZEVFacePoints::operator/=(double s) {
    assert(s != 0 && "value != 0");
    for (auto& p : m_vPoints) {
        p.x = static_cast<float>(p.x / s);
        p.y = static_cast<float>(p.y / s);
    }
    return *this;
}

ZEVFacePoints& ZEVFacePoints::operator+=(const ZEVFacePoints& other) {
    const std::size_t n = std::min(m_vPoints.size(), other.m_vPoints.size());
    for (std::size_t i = 0; i < n; ++i) {
        m_vPoints[i].x += other.m_vPoints[i].x;
        m_vPoints[i].y += other.m_vPoints[i].y;
    }
    return *this;
}

cv::Point2f ZEVFacePoints::GetBisector(int prev, int i, int next) const {
    const cv::Point2f& P = m_vPoints[prev];
    const cv::Point2f& C = m_vPoints[i];
    const cv::Point2f& Q = m_vPoints[next];
    const double d1x = static_cast<float>(C.x - P.x), d1y = static_cast<float>(C.y - P.y);
    double l1 = std::sqrt(d1x * d1x + d1y * d1y);
    // Coinciding points leave a zero edge, and dividing by 1 keeps it zero, so the other edge
    // alone sets the direction.
    if (l1 < kTiny) l1 = 1.0;
    const double d2x = static_cast<float>(Q.x - C.x), d2y = static_cast<float>(Q.y - C.y);
    double l2 = std::sqrt(d2x * d2x + d2y * d2y);
    if (l2 < kTiny) l2 = 1.0;
    const double ux = d1x / l1 + d2x / l2;
    const double uy = d1y / l1 + d2y / l2;
    double l3 = std::sqrt(ux * ux + uy * uy);
    // Edges that cancel out, as when Q equals P, give a zero vector instead of a unit normal.
    if (l3 < kTiny) l3 = 1.0;
    // For P (0, 0), C (1, 0) and Q (2, 0) the edge sum is (2, 0) and the normal (0, 1).
    return {static_cast<float>(-uy / l3), static_cast<float>(ux / l3)};
}

void ZEVFacePoints::GetTemplateStepSize(double& dx, double& dy, int i) const {
    const int n = static_cast<int>(m_vPoints.size());
    // The ends wrap round: in a 60-point shape, point 0 has the neighbours 59 and 1.
    const int prev = (i == 0) ? n - 1 : i - 1;
    const int next = (i + 1 == n) ? 0 : i + 1;
    const cv::Point2f v = GetBisector(prev, i, next);
    dx = v.x;
    dy = v.y;
}

void ZEVFacePoints::Point2Mat(cv::Mat& row) const {
    // The row sets the count, so it must already be CV_64F and ask for no more points than the
    // shape has.
    const int count = row.cols / 2;
    double* d = row.ptr<double>(0);
    for (int k = 0; k < count; ++k) {
        d[2 * k] = m_vPoints[k].x;
        d[2 * k + 1] = m_vPoints[k].y;
    }
}

void ZEVFacePoints::Mat2Point(const cv::Mat& row) {
    const int count = row.cols / 2;
    if (static_cast<int>(m_vPoints.size()) != count) Resize(count);
    const double* d = row.ptr<double>(0);
    for (int k = 0; k < count; ++k) {
        m_vPoints[k].x = static_cast<float>(d[2 * k]);
        m_vPoints[k].y = static_cast<float>(d[2 * k + 1]);
    }
}

void ZEVFacePoints::AlignTransformation(const ZEVFacePoints& target, double& a, double& b, double& tx, double& ty,
                                        int method) const {
    double Sx = 0, Sy = 0, Z = 0, Sx1 = 0, Sy1 = 0, C1 = 0, C2 = 0;
    // Points are paired by index, so target needs at least as many points as this shape.
    const std::size_t count = m_vPoints.size();
    for (std::size_t i = 0; i < count; ++i) {
        const double x = m_vPoints[i].x, y = m_vPoints[i].y;
        const double x1 = target.m_vPoints[i].x, y1 = target.m_vPoints[i].y;
        Sx += x;
        Sy += y;
        Z += x * x + y * y;
        Sx1 += x1;
        Sy1 += y1;
        C1 += x * x1 + y * y1;
        C2 += x * y1 - y * x1;
    }
    const double n = static_cast<double>(count);
    // With Sx and Sy at 0 the four equations separate. Shape (1, 0), (-1, 0) and target (5, 3),
    // (5, 1) give Z = 2, C1 = 0 and C2 = 2, hence a = 0, b = 1, tx = 5, ty = 2. Z must not be 0,
    // so some point has to lie off the origin.
    if (method == 2) {
        a = C1 / Z;
        b = C2 / Z;
        tx = Sx1 / n;
        ty = Sy1 / n;
        return;
    }
    // The unknowns are a, b, tx, ty in that order. The first two rows sum the x and y equations
    // over the points; the last two come from the derivatives by a and b.
    const double A[16] = {Sx, -Sy, n, 0,  //
                          Sy, Sx,  0, n,  //
                          Z,  0,   Sx, Sy,  //
                          0,  Z,   -Sy, Sx};
    const double B[4] = {Sx1, Sy1, C1, C2};
    double X[4] = {0, 0, 0, 0};
    cv::Mat matA(4, 4, CV_64F, const_cast<double*>(A));
    cv::Mat matB(4, 1, CV_64F, const_cast<double*>(B));
    // This header wraps X and already has the size and type of the result, so cv::solve writes
    // straight into X.
    cv::Mat matX(4, 1, CV_64F, X);
    cv::solve(matA, matB, matX, method);
    a = X[0];
    b = X[1];
    tx = X[2];
    ty = X[3];
}
