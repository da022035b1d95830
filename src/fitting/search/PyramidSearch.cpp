// The multi-resolution active shape model search and the shape constraint.
#include <cmath>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/search/SearchLevels.h"

namespace {
constexpr int kSearchRange = 3;
// Largest work image the search makes; a larger one means a scale no real face gives.
constexpr double kMaxWorkPixels = double(1 << 28);

// The points whose best distances make the quality measure: points with strong edges.
constexpr int kQualityPoints[] = {0, 1, 7, 8, 12, 14, 16, 18, 20, 22, 24, 26, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49};
}  // namespace

bool ZEVTracking::ZEVSearchSeq(ZEVFacePoints& shape, const cv::Mat& image, int seq) {
    if (!HasModel() || image.empty()) return false;
    if (seq != 0) {
        const ZEVFacePoints previous = shape;
        if (!PyramidSearch(shape, image)) return false;
        FaceStability(previous, shape, image);
        return true;
    }
    if (!ZEVSearch(shape, image)) return false;
    shape *= 3.0f;
    return true;
}

bool ZEVTracking::ZEVSearch(ZEVFacePoints& shape, const cv::Mat& image) {
    // With no face the search still runs, from the start shape on the image's corner; the
    // caller tells that case by isFaceFound() and discards the outcome.
    shape = InitFace(image);
    const cv::Mat third = ThirdSizeCopy(image);
    if (third.empty()) return false;
    shape /= 3.0f;
    return PyramidSearch(shape, third);
}

bool ZEVTracking::PyramidSearch(ZEVFacePoints& shape, const cv::Mat& image) {
    if (!HasModel() || image.empty() || static_cast<int>(shape.size()) != m_nPoints) return false;
    const int L = m_nLevels;
    ZEVFacePoints sum;
    for (int pass = 0; pass < m_nPassNum; ++pass) {
        const cv::Mat grey = GreyImage(image);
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
            PyramidFit(shape, region, level);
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

void ZEVTracking::PyramidFit(ZEVFacePoints& shape, const cv::Mat& levelImage, int level) {
    m_pParams.setTo(0.0);
    m_kSuggested = shape;
    const int limit = static_cast<int>(m_nPoints * m_dLmProportion);
    const double W = levelImage.cols, H = levelImage.rows;
    for (int iteration = 0; iteration < m_nMaxIteration; ++iteration) {
        const int good = Update(m_kSuggested, shape, kSearchRange, level, levelImage);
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

int ZEVTracking::Update(ZEVFacePoints& newShape, const ZEVFacePoints& shape, int range, int level,
                        const cv::Mat& image) {
    const int half = range / 2;
    int count = 0;
    newShape.Resize(shape.size());
    for (int i = 0; i < static_cast<int>(shape.size()); ++i) {
        double dx = 0, dy = 0;
        const int j = FindBestMatching(dx, dy, i, shape, range, level, image);
        newShape[i] = cv::Point2f(static_cast<float>(shape[i].x + j * dx), static_cast<float>(shape[i].y + j * dy));
        if (std::abs(j) <= half) ++count;
    }
    return count;
}

ZEVFacePoints ZEVTracking::Conform(cv::Mat& params, const ZEVFacePoints& shape) {
    // Model shape for the current parameters: mean + b * modes.
    cv::gemm(params, m_pEigenVectors, 1.0, m_pMean, 1.0, m_pShapeRow);
    ZEVFacePoints model;
    model.Mat2Point(m_pShapeRow);

    double a = 0, b = 0, tx = 0, ty = 0;
    model.AlignTransformation(shape, a, b, tx, ty, 1);
    const double q = a * a + b * b;
    // A pose without scale (all points of the shape at one place) has no inverse.
    if (!(q > 1e-300) || !std::isfinite(q)) return shape;

    ZEVFacePoints y = shape;
    y.TransformPose(a / q, -b / q, -(a * tx + b * ty) / q, (b * tx - a * ty) / q);
    y.Point2Mat(m_pShapeRow);
    m_pShapeRow -= m_pMean;
    cv::gemm(m_pShapeRow, m_pEigenVectors, 1.0, cv::noArray(), 0.0, params, cv::GEMM_2_T);
    Clamp(params);

    cv::gemm(params, m_pEigenVectors, 1.0, m_pMean, 1.0, m_pShapeRow);
    ZEVFacePoints result;
    result.Mat2Point(m_pShapeRow);
    result.TransformPose(a, b, tx, ty);
    return result;
}

void ZEVTracking::Clamp(cv::Mat& params) const {
    double* p = params.ptr<double>(0);
    const double* c = m_pParamCenter.ptr<double>(0);
    const double* r = m_pParamRange.ptr<double>(0);
    for (int k = 0; k < m_nEigens; ++k) {
        if (p[k] < c[k] - r[k])
            p[k] = c[k] - r[k];
        else if (p[k] > c[k] + r[k])
            p[k] = c[k] + r[k];
    }
}

void ZEVTracking::EstimateBestPosition(int i, double& distance) const { distance = m_vBestDistance[i]; }

double ZEVTracking::FitQuality() const {
    double sum = 0;
    for (int i : kQualityPoints) {
        double d = 0;
        EstimateBestPosition(i, d);
        sum += d;
    }
    return sum / static_cast<double>(std::size(kQualityPoints));
}

bool ZEVTracking::FitQualityVerify() const {
    if (m_dQuality < 0) return true;
    return FitQuality() < m_dQuality;
}
