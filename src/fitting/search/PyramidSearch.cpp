// The multi-resolution active shape model search and the shape constraint.
#include <cmath>
#include <iterator>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/search/SearchLevels.h"
#include "fitting/search/SearchLoop.h"

namespace {
// The points whose best distances make the quality measure: points with strong edges.
constexpr int kQualityPoints[] = {0, 1, 7, 8, 12, 14, 16, 18, 20, 22, 24, 26, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49};

// The engine's matcher: the point's profiles against the model's.
struct ProfileMatcher {
    ZEVTracking& engine;
    void beginLevel(double, double) {}
    int operator()(double& dx, double& dy, int i, const ZEVFacePoints& shape, int range, int level,
                   const cv::Mat& levelImage) {
        return engine.FindBestMatching(dx, dy, i, shape, range, level, levelImage);
    }
};
}  // namespace

// With seq 0 the incoming shape is ignored and the search starts from face detection; otherwise
// the shape is the starting point, in the image's own pixels.
bool ZEVTracking::ZEVSearchSeq(ZEVFacePoints& shape, const cv::Mat& image, int seq) {
    if (!HasModel() || image.empty()) return false;
    if (seq != 0) {
        const ZEVFacePoints previous = shape;
        if (!PyramidSearch(shape, image)) return false;
        FaceStability(previous, shape, image);
        return true;
    }
    if (!ZEVSearch(shape, image)) return false;
    // ZEVSearch leaves the shape in pixels of the third-size copy; this brings it back to the
    // image's pixels.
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
    ProfileMatcher match{*this};
    return PyramidSearchWith(shape, image, match);
}

void ZEVTracking::PyramidFit(ZEVFacePoints& shape, const cv::Mat& levelImage, int level) {
    ProfileMatcher match{*this};
    PyramidFitWith(shape, levelImage, level, match);
}

int ZEVTracking::Update(ZEVFacePoints& newShape, const ZEVFacePoints& shape, int range, int level,
                        const cv::Mat& image) {
    ProfileMatcher match{*this};
    return UpdateWith(newShape, shape, range, level, image, match);
}

ZEVFacePoints ZEVTracking::Conform(cv::Mat& params, const ZEVFacePoints& shape) {
    // Model shape for the current parameters: mean + b * modes.
    cv::gemm(params, m_pEigenVectors, 1.0, m_pMean, 1.0, m_pShapeRow);
    ZEVFacePoints model;
    model.Mat2Point(m_pShapeRow);

    double a = 0, b = 0, tx = 0, ty = 0;
    model.AlignTransformation(shape, a, b, tx, ty, 1);
    // The squared scale of the pose, needed to invert it below.
    const double q = a * a + b * b;
    // A pose without scale (all points of the shape at one place) has no inverse.
    if (!(q > 1e-300) || !std::isfinite(q)) return shape;

    ZEVFacePoints y = shape;
    // Applies the inverse pose, bringing the points into the model's frame. For a = 2, b = 0, tx =
    // 10, ty = 4 the arguments are 0.5, 0, -5, -2, which take x = 16 back to 3.
    y.TransformPose(a / q, -b / q, -(a * tx + b * ty) / q, (b * tx - a * ty) / q);
    y.Point2Mat(m_pShapeRow);
    m_pShapeRow -= m_pMean;
    // Projects the deviation from the mean onto each mode; the modes are rows, hence the
    // transpose. This is the closest fit when the rows are orthonormal.
    cv::gemm(m_pShapeRow, m_pEigenVectors, 1.0, cv::noArray(), 0.0, params, cv::GEMM_2_T);
    Clamp(params);

    cv::gemm(params, m_pEigenVectors, 1.0, m_pMean, 1.0, m_pShapeRow);
    ZEVFacePoints result;
    result.Mat2Point(m_pShapeRow);
    result.TransformPose(a, b, tx, ty);
    return result;
}

// The allowed interval need not be centred on zero: centre 1 and half-range 2 allow -1 to 3, so
// 3.7 becomes 3.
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

// Lower is better. The distances come from the latest FindBestMatching calls, before the final
// Conform moved the points. A point with no offset to try holds 1.7e300 and so dominates the mean.
// The indices reach 49, which the loader's minimum of 60 points covers.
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
    // A negative threshold turns the check off.
    if (m_dQuality < 0) return true;
    return FitQuality() < m_dQuality;
}
