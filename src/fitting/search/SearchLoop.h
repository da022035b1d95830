#pragma once
// The passes, pyramid levels and iterations of the search, written once for any point matcher:
// the engine's own (the profile match of FindBestMatching, in PyramidSearch.cpp) and the
// perfect matcher with which the fitting-accuracy tools measure what the copies, the steps and
// the shape model allow.
//
// A matcher has two members:
//   void beginLevel(double s, double f): a level starts; its pixels are the searched image's
//       multiplied by s and divided by f.
//   int operator()(double& dx, double& dy, int i, const ZEVFacePoints& shape, int range, int level,
//                  const cv::Mat& levelImage): the best whole-step offset of point i, the step
//       (dx, dy) it is counted in.
// The loops are templates, so the engine's matcher is called directly, not through a pointer.
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/search/SearchLevels.h"

template <class Matcher>
bool ZEVTracking::PyramidSearchWith(ZEVFacePoints& shape, const cv::Mat& image, Matcher& match) {
    // Largest work image the search makes; a larger one means a scale no real face gives.
    constexpr double kMaxWorkPixels = double(1 << 28);
    if (!HasModel() || image.empty() || static_cast<int>(shape.size()) != m_nPoints) return false;
    const int L = m_nLevels;
    const cv::Mat grey = GreyImage(image);
    ZEVFacePoints sum;
    for (int pass = 0; pass < m_nPassNum; ++pass) {
        const double s = SearchScale(shape, m_dRefWidth, m_nRefIndexA, m_nRefIndexB);
        // Every level must have pixels, the coarsest being the smallest.
        if (!std::isfinite(s) || s <= 0 || double(grey.cols) * s * double(grey.rows) * s > kMaxWorkPixels)
            return false;
        const cv::Size coarsest = LevelSize(grey.size(), s, L - 1);
        if (coarsest.width <= 0 || coarsest.height <= 0) return false;
        shape *= s;
        const cv::Size full = LevelSize(grey.size(), s, 0);
        cv::Mat work(full, CV_8UC1);
        double f = std::ldexp(1.0, L - 1);
        shape /= f;
        for (int level = L - 1; level >= 0; --level) {
            const int w = static_cast<int>(full.width / f), h = static_cast<int>(full.height / f);
            // The level is a region of the one work image; its reads clamp to the region.
            cv::Mat region = work(cv::Rect(0, 0, w, h));
            cv::resize(grey, region, region.size(), 0, 0, cv::INTER_LINEAR);
            match.beginLevel(s, f);
            PyramidFitWith(shape, region, level, match);
            if (level > 0) {
                f *= 0.5;
                shape *= 2.0;
            }
        }
        shape /= s;
        if (pass == 0)
            sum = shape;
        else
            sum += shape;
    }
    sum /= static_cast<double>(m_nPassNum);
    shape = sum;
    return true;
}

template <class Matcher>
void ZEVTracking::PyramidFitWith(ZEVFacePoints& shape, const cv::Mat& levelImage, int level, Matcher& match) {
    m_pParams.setTo(0.0);
    m_kSuggested = shape;
    const int limit = static_cast<int>(m_nPoints * m_dLmProportion);
    const double W = levelImage.cols, H = levelImage.rows;
    for (int iteration = 0; iteration < m_nMaxIteration; ++iteration) {
        const int good = UpdateWith(m_kSuggested, shape, kSearchRange, level, levelImage, match);
        shape = Conform(m_pParams, m_kSuggested);
        double dx = 0, dy = 0;
        if (shape.MinX() < 0) dx = -shape.MinX();
        if (shape.MaxX() > W) dx = W - shape.MaxX();
        if (shape.MinY() < 0) dy = -shape.MinY();
        if (shape.MaxY() > H) dy = H - shape.MaxY();
        shape.TransformPose(1, 0, dx, dy);
        if (good > limit) break;
    }
}

template <class Matcher>
int ZEVTracking::UpdateWith(ZEVFacePoints& newShape, const ZEVFacePoints& shape, int range, int level,
                            const cv::Mat& image, Matcher& match) {
    const int half = range / 2;
    int count = 0;
    newShape.Resize(shape.size());
    for (int i = 0; i < static_cast<int>(shape.size()); ++i) {
        double dx = 0, dy = 0;
        const int j = match(dx, dy, i, shape, range, level, image);
        newShape[i] =
            cv::Point2f(static_cast<float>(shape[i].x + j * dx), static_cast<float>(shape[i].y + j * dy));
        if (std::abs(j) <= half) ++count;
    }
    return count;
}
