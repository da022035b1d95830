#pragma once
// How fits are judged against annotations, shared by the fitting-accuracy benchmark and the
// cross-validation tool: point errors over the outer-eye distance, whether a detection covers the
// annotated face, the ceilings of the search (the third-size copy's pixel grid, what the shape
// model can express at all, and what the search would reach if every point's match were
// perfect), and the search started from the annotation.
//
// Header only, like FaceAnnotations.h.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FaceAnnotations.h"
#include "fitting/engine/ZEVTracking.h"
#include "fitting/search/SearchLevels.h"
#include "fitting/search/SearchLoop.h"

namespace face_data {

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

inline double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

inline double distance(const Point2& a, const Point2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Mean error of the given points (all when indices is empty) over the outer-eye distance.
inline double shapeError(const std::vector<Point2>& fit, const std::vector<Point2>& truth,
                         const std::vector<int>& indices) {
    const double unit = distance(truth[kLeftEyeOuter], truth[kRightEyeOuter]);
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        if (!indices.empty() && std::find(indices.begin(), indices.end(), int(i)) == indices.end()) continue;
        sum += distance(fit[i], truth[i]);
        ++count;
    }
    return sum / count / unit;
}

inline const std::vector<int>& skinPoints() {
    static const std::vector<int> points(kSkinFilterPoints.begin(), kSkinFilterPoints.end());
    return points;
}

inline Point2 centroid(const std::vector<Point2>& shape) {
    Point2 c;
    for (const auto& p : shape) {
        c.x += p.x;
        c.y += p.y;
    }
    return {c.x / double(shape.size()), c.y / double(shape.size())};
}

// Root-mean-square distance of the points from their centroid.
inline double shapeSize(const std::vector<Point2>& shape) {
    const Point2 c = centroid(shape);
    double sum = 0;
    for (const auto& p : shape) sum += (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y);
    return std::sqrt(sum / double(shape.size()));
}

struct Bounds {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
};

inline Bounds boundsOf(const std::vector<Point2>& shape) {
    Bounds b;
    for (const auto& p : shape) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// The detection covers the annotated face when the face's centre lies inside the rectangle and
// the rectangle is neither far smaller nor far larger than the face.
inline bool coversFace(const cv::Rect& r, const std::vector<Point2>& truth) {
    const Point2 c = centroid(truth);
    const double cx = c.x, cy = c.y;
    const Bounds b = boundsOf(truth);
    const double faceWidth = b.maxX - b.minX;
    return cx >= r.x && cx <= r.x + r.width && cy >= r.y && cy <= r.y + r.height &&
           r.width >= 0.5 * faceWidth && r.width <= 2.5 * faceWidth;
}

inline ZEVFacePoints toFacePoints(const std::vector<Point2>& s) {
    ZEVFacePoints out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = cv::Point2f(float(s[i].x), float(s[i].y));
    return out;
}

inline std::vector<Point2> toPoints(const ZEVFacePoints& s) {
    std::vector<Point2> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = {s[i].x, s[i].y};
    return out;
}

// The annotation as the search's copy can hold it: every point divided by 3 into the third-size
// copy the search works on, rounded to that copy's nearest pixel, and multiplied back, as the
// search does with its result. A search that finds each point to the nearest pixel of the copy it
// sees can do no better.
inline std::vector<Point2> thirdSizeGrid(const std::vector<Point2>& truth) {
    std::vector<Point2> out(truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const float x = std::round(float(truth[i].x) / 3.0f), y = std::round(float(truth[i].y) / 3.0f);
        out[i] = {x * 3.0f, y * 3.0f};
    }
    return out;
}

// The annotation carried into the model's shape space: the nearest shape the loaded model allows
// (pose, then clamped parameters, refined a few times), as the search's constraint makes it.
inline std::vector<Point2> modelProjection(ZEVTracking& engine, const std::vector<Point2>& truth) {
    const ZEVFacePoints target = toFacePoints(truth);
    ZEVFacePoints shape;
    engine.m_pParams.setTo(0.0);
    for (int k = 0; k < 10; ++k) shape = engine.Conform(engine.m_pParams, target);
    return toPoints(shape);
}

// The point matcher that knows the answer: every point takes the offset, within the search's
// range and the level's edges, that brings it nearest its annotated position.
class PerfectMatcher {
public:
    // `goal` is the annotation in pixels of the image the search is given.
    explicit PerfectMatcher(const ZEVFacePoints& goal, bool bilinear) : m_goal(goal), m_bilinear(bilinear) {}

    void beginLevel(double s, double f) {
        m_level = m_goal;
        m_level *= s;
        m_level /= f;
    }

    int operator()(double& dx, double& dy, int i, const ZEVFacePoints& shape, int range, int,
                   const cv::Mat& levelImage) {
        ZEVTemplate::PrepareTemplate(levelImage, shape, i, 0, 0, m_bilinear, &dx, &dy);
        const float x = shape[i].x, y = shape[i].y;
        int first = 0, last = 0;
        ZEVTracking::OffsetRange(x, y, levelImage.cols, levelImage.rows, range, first, last);
        int best = 0;
        double least = 1e300;
        for (int j = first; j <= last; ++j) {
            const double d = std::hypot(x + j * dx - m_level[i].x, y + j * dy - m_level[i].y);
            if (d < least || (d == least && j <= 0)) {
                least = d;
                best = j;
            }
        }
        return best;
    }

private:
    ZEVFacePoints m_goal, m_level;
    bool m_bilinear;
};

// The still-image search with a perfect matcher: the engine's own search (the same start shape,
// third-size copy, scale, pyramid levels, iterations, passes, steps, shape constraint and level
// bounds) with PerfectMatcher in place of the profile match. What is left is the error that the
// copies, the steps and the shape model allow. `start` is the engine's start shape (InitFace)
// of the fitting copy `pixels`; the result is in the copy's pixels.
inline std::vector<Point2> perfectSearch(ZEVTracking& engine, const cv::Mat& pixels,
                                         const ZEVFacePoints& start, const std::vector<Point2>& truth) {
    const cv::Mat third = ThirdSizeCopy(pixels);
    ZEVFacePoints shape = start;
    shape /= 3.0f;
    ZEVFacePoints goal = toFacePoints(truth);
    goal /= 3.0f;
    PerfectMatcher match(goal, engine.m_bBilinear);
    if (third.empty() || !engine.PyramidSearchWith(shape, third, match)) return toPoints(start);
    shape *= 3.0f;
    return toPoints(shape);
}

// The engine's own search (third-size copy, levels, passes) started from the annotation instead of
// the detection's start shape: what the matching alone does to a perfect start.
inline std::vector<Point2> searchFromAnnotation(ZEVTracking& engine, const cv::Mat& pixels,
                                                const std::vector<Point2>& truth) {
    const cv::Mat third = ThirdSizeCopy(pixels);
    ZEVFacePoints shape = toFacePoints(truth);
    shape /= 3.0f;
    if (third.empty() || !engine.PyramidSearch(shape, third)) return truth;
    shape *= 3.0f;
    return toPoints(shape);
}

}  // namespace face_data
