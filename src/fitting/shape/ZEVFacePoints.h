#pragma once
// The face shape: an ordered list of 2-D points in the shape model's point order, in pixels of
// the image being worked on (x to the right, y downwards). Arithmetic is done in double on the
// widened float coordinates and stored back as floats unless a comment says otherwise.
#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

class ZEVFacePoints {
public:
    ZEVFacePoints() = default;
    explicit ZEVFacePoints(std::size_t count) : m_vPoints(count, cv::Point2f(0.f, 0.f)) {}

    // Container access. Points added by a resize are (0, 0).
    std::size_t size() const { return m_vPoints.size(); }
    bool empty() const { return m_vPoints.empty(); }
    void Resize(std::size_t count) { m_vPoints.resize(count, cv::Point2f(0.f, 0.f)); }
    void Clear() { m_vPoints.clear(); }
    cv::Point2f& operator[](std::size_t i) { return m_vPoints[i]; }
    const cv::Point2f& operator[](std::size_t i) const { return m_vPoints[i]; }
    const std::vector<cv::Point2f>& Points() const { return m_vPoints; }

    // Extremes over all points; an empty shape gives 1.7e308 for a minimum, -1.7e308 for a maximum.
    double MinX() const;
    double MaxX() const;
    double MinY() const;
    double MaxY() const;

    // x of point j minus x of point i (single precision); with i or j -1, MaxX() - MinX().
    double GetWidth(int i, int j) const;

    // x' = m00*x + m01*y, y' = m10*x + m11*y.
    void Transform(double m00, double m01, double m10, double m11);
    void Translate(double dx, double dy);
    // x' = a*x - b*y + tx, y' = b*x + a*y + ty.
    void TransformPose(double a, double b, double tx, double ty);

    ZEVFacePoints& operator*=(double s);
    // s must not be 0 (asserted).
    ZEVFacePoints& operator/=(double s);
    // Point by point, single precision; both shapes have the same point count.
    ZEVFacePoints& operator+=(const ZEVFacePoints& other);

    // Unit normal at point i from its neighbours prev and next: the tangent is the sum of the two
    // unit edge directions and the normal is (-uy, ux) normalised. Lengths below 1e-6 count as 1.
    cv::Point2f GetBisector(int prev, int i, int next) const;
    // GetBisector with cyclic neighbours over all points.
    void GetTemplateStepSize(double& dx, double& dy, int i) const;

    // Row matrix (CV_64F) laid out x0, y0, x1, y1, ...; cols / 2 points are written or read.
    void Point2Mat(cv::Mat& row) const;
    void Mat2Point(const cv::Mat& row);

    // Least-squares similarity (a, b, tx, ty) carrying this shape onto target, in the form of
    // TransformPose. Method 2 is the closed form for a shape centred on the origin; any other
    // method solves the 4 x 4 normal equations with cv::solve using the method as its flag
    // (1 = cv::DECOMP_SVD, which every caller passes).
    void AlignTransformation(const ZEVFacePoints& target, double& a, double& b, double& tx, double& ty,
                             int method) const;

private:
    std::vector<cv::Point2f> m_vPoints;
};
