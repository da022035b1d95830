// Sequence tracking: region by region, points where the frame has hardly changed go back to the
// previous frame's positions, so that still parts of the face do not jitter.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fitting/engine/ZEVTracking.h"
#include "fitting/search/SearchLevels.h"

void ZEVTracking::FaceStability(const ZEVFacePoints& prev, ZEVFacePoints& current, const cv::Mat& image) {
    if (m_pPrevImage.empty()) {
        m_pPrevImage = image.clone();
        return;
    }
    // A frame of another size cannot be compared pixel by pixel: everything counts as moved.
    if (m_pPrevImage.size() == image.size()) {
        const cv::Mat prevGrey = GreyImage(m_pPrevImage);
        const cv::Mat curGrey = GreyImage(image);
        struct Region {
            const std::vector<int>& index;
            int threshold;
            double proportion;
        };
        const Region regions[] = {{m_vEyebrowIndex, m_nEyebrowThreshold, m_dEyebrowProportion},
                                  {m_vEyeballIndex, m_nEyeballThreshold, m_dEyeballProportion},
                                  {m_vNoseIndex, m_nNoseThreshold, m_dNoseProportion},
                                  {m_vMouthIndex, m_nMouthThreshold, m_dMouthProportion},
                                  {m_vCheekIndex, m_nCheekThreshold, m_dCheekProportion}};
        const int count = static_cast<int>(std::min(prev.size(), current.size()));
        for (const Region& region : regions) {
            for (std::size_t k = 0; k + 1 < region.index.size(); k += 2) {
                const int first = region.index[k], last = region.index[k + 1];
                if (FaceMoveDetection(first, last, region.threshold, region.proportion, prev, prevGrey, curGrey))
                    continue;
                // Only indices the shapes hold are put back.
                for (int i = std::max(first, 0); i <= last && i < count; ++i) current[i] = prev[i];
            }
        }
    }
    m_pPrevImage = image.clone();
}

bool ZEVTracking::FaceMoveDetection(int first, int last, int threshold, double proportion, ZEVFacePoints shape,
                                    const cv::Mat& prevGrey, const cv::Mat& curGrey) const {
    const double width = shape.GetWidth(-1, -1);
    // A shape without width (or without points) gives no window: count the range as moved.
    if (!(width > 0) || !std::isfinite(width)) return true;
    const double halfWidth = curGrey.cols * 0.35 / width * 5;
    if (!(halfWidth < 1e6)) return true;
    const int half = static_cast<int>(halfWidth) / 2;
    const long long area = 4LL * half * half;
    if (area <= 0) return true;
    if (prevGrey.size() != curGrey.size()) return true;

    // The share is of the whole range as given; only the indices the shape holds are looked at.
    const long long need = static_cast<long long>((static_cast<long long>(last) - first + 1) * proportion);
    const int W = curGrey.cols, H = curGrey.rows;
    const int points = static_cast<int>(shape.size());
    long long count = 0;
    for (int i = std::max(first, 0), end = std::min(last, points - 1); i <= end; ++i) {
        const float px = shape[i].x, py = shape[i].y;
        if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e8f || std::fabs(py) > 1e8f) continue;
        const int xi = static_cast<int>(px), yi = static_cast<int>(py);
        long long sum = 0;
        for (int y = yi - half; y <= yi + half; ++y) {
            const int cy = y < 0 ? 0 : (y > H - 1 ? H - 1 : y);
            const unsigned char* p = prevGrey.ptr<unsigned char>(cy);
            const unsigned char* c = curGrey.ptr<unsigned char>(cy);
            for (int x = xi - half; x <= xi + half; ++x) {
                const int cx = x < 0 ? 0 : (x > W - 1 ? W - 1 : x);
                sum += std::abs(int(p[cx]) - int(c[cx]));
            }
        }
        const long long change = sum / area;
        if (change > threshold) ++count;
        if (count >= need) return true;
    }
    return false;
}
