// Face detection and the start shape of the search.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <opencv2/objdetect.hpp>

#include "fitting/engine/ZEVTracking.h"

namespace {
constexpr double kScaleFactor = 1.2;
constexpr int kMinNeighbours = 2;
constexpr int kMinFaceSize = 80;
}  // namespace

bool ZEVTracking::FaceDetection(ZEVFacePoints& box, const cv::Mat& image) {
    box.Clear();
    box.Resize(2);
    if (!m_pCascade || !m_pStorage || image.empty()) return false;

    std::vector<cv::Rect>& rects = *m_pStorage;
    rects.clear();
    try {
        m_pCascade->detectMultiScale(image, rects, kScaleFactor, kMinNeighbours,
                                     cv::CASCADE_DO_CANNY_PRUNING | cv::CASCADE_FIND_BIGGEST_OBJECT,
                                     cv::Size(kMinFaceSize, kMinFaceSize));
    } catch (const cv::Exception&) {
        // No result at all: the face count keeps its value.
        return false;
    }
    // The detector honours neither "biggest object only" nor Canny pruning, and it reports its
    // rectangles in an order that follows its threads. Put them in scan order (top to bottom,
    // then left to right) so that "the first" means the same on every run, and keep the largest
    // ones: at most one face is reported, chosen among equal ones by the right-edge rule below.
    if (rects.size() > 1) {
        std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) {
            return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
        });
        int largest = 0;
        for (const cv::Rect& r : rects) largest = std::max(largest, r.area());
        rects.erase(std::remove_if(rects.begin(), rects.end(), [&](const cv::Rect& r) { return r.area() != largest; }),
                    rects.end());
    }
    m_nFaceNum = rects.empty() ? 0 : 1;
    if (m_nFaceNum == 0) return false;

    // The rectangle whose right edge lies nearest the image's right edge; the first of equal ones.
    double nearest = 1e307;
    std::size_t chosen = 0;
    for (std::size_t k = 0; k < rects.size(); ++k) {
        const double d = std::fabs(static_cast<double>(rects[k].x + rects[k].width - image.cols));
        if (d < nearest) {
            nearest = d;
            chosen = k;
        }
    }
    const cv::Rect& r = rects[chosen];
    m_nFaceOriX = r.x;
    m_nFaceOriY = r.y;
    m_nFaceWidth = r.width;
    m_nFaceHeight = r.height;
    box[0] = cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y));
    box[1] = cv::Point2f(static_cast<float>(r.x) + static_cast<float>(r.width),
                         static_cast<float>(r.y) + static_cast<float>(r.height));
    return true;
}

ZEVFacePoints ZEVTracking::InitFace(const cv::Mat& image) {
    ZEVFacePoints box;
    m_bFaceFound = FaceDetection(box, image);
    if (!m_bFaceFound) {
        // A box around the image's top-left corner, as wide as the mean shape (at most the image).
        const double W = image.cols;
        double r = W > 0 ? m_kMeanShape.GetWidth(-1, -1) / W : 1.0;
        if (r > 1.0) r = 1.0;
        box[0] = cv::Point2f(static_cast<float>(-r * W), 0.f);
        box[1] = cv::Point2f(static_cast<float>(r * W), 0.f);
    }
    AdjustFaceScale(box);
    ZEVFacePoints result;
    AlignToFDResult(result, box);
    return result;
}

void ZEVTracking::AdjustFaceScale(ZEVFacePoints& box) {
    const double x1 = box[0].x, y1 = box[0].y, x2 = box[1].x, y2 = box[1].y;
    const double cx = (x1 + x2) * 0.5;
    const double w = (x2 - x1) * 0.8;
    const double cy = (y1 + y2) * 0.5 + (y2 - y1) * 0.15;
    const double h = (y2 - y1) * 0.8;
    box[0] = cv::Point2f(static_cast<float>(cx - 0.5 * w), static_cast<float>(cy - 0.5 * h));
    box[1] = cv::Point2f(static_cast<float>(cx + 0.5 * w), static_cast<float>(cy + 0.5 * h));
}

void ZEVTracking::AlignToFDResult(ZEVFacePoints& result, const ZEVFacePoints& box) const {
    const double midY = (m_kMeanShape.MinY() + m_kMeanShape.MaxY()) * 0.5;
    ZEVFacePoints reference(2), target(2);
    reference[0] = cv::Point2f(static_cast<float>(m_kMeanShape.MinX()), static_cast<float>(midY));
    reference[1] = cv::Point2f(static_cast<float>(m_kMeanShape.MaxX()), static_cast<float>(midY));
    const float mid = (box[0].y + box[1].y) * 0.5f;
    target[0] = cv::Point2f(box[0].x, mid);
    target[1] = cv::Point2f(box[1].x, mid);
    double a = 0, b = 0, tx = 0, ty = 0;
    reference.AlignTransformation(target, a, b, tx, ty, 1);
    result = m_kMeanShape;
    result.TransformPose(a, b, tx, ty);
}
