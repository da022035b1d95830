// Matching one point's profiles against the model along its normal.
#include <algorithm>
#include <cmath>

#include "fitting/engine/ZEVTracking.h"

double ZEVTracking::GetMatchResult(const cv::Mat& image, int i, int j, int level, const ZEVFacePoints& shape) {
    m_kMatchProfile.GetTemplate(image, shape, j);
    m_kMatchProfile -= m_vMeanProfile[level][i];
    return CalcDistance(m_kMatchProfile, m_vDistanceMatrix[level][i]);
}

double ZEVTracking::CalcDistance(const ZEVTemplate& g, const cv::Mat& S) {
    constexpr int n = ZEVTemplate::kLength;
    const double* v = g.Values().data();
    std::copy(v, v + n, m_dProfile);
    double diagonal = 0, upper = 0;
    for (int t = 0; t < n; ++t) {
        const double* row = S.ptr<double>(t);
        diagonal += v[t] * v[t] * row[t];
        double sum = 0;
        for (int u = t + 1; u < n; ++u) sum += row[u] * v[u];
        upper += v[t] * sum;
    }
    return diagonal + 2 * upper;
}

void ZEVTracking::OffsetRange(float x, float y, int W, int H, int range, int& first, int& last) {
    const float r = static_cast<float>(range);
    // Offsets beyond the range on either side are never tried, so clamping the bounds there
    // before the conversion to int changes no result (and keeps far-off points well defined).
    const float beyond = -(r + 1);
    float low = std::min(r, std::min(x, y));
    float high = std::min(r, std::min(static_cast<float>(W) - x, static_cast<float>(H) - y));
    if (!(low >= beyond)) low = beyond;
    if (!(high >= beyond)) high = beyond;
    first = -static_cast<int>(low);
    last = static_cast<int>(high);
    if (!std::isfinite(x) || !std::isfinite(y)) first = 1, last = 0;
}

int ZEVTracking::FindBestMatching(double& dx, double& dy, int i, const ZEVFacePoints& shape, int range, int level,
                                  const cv::Mat& image) {
    int first = 0, last = 0;
    OffsetRange(shape[i].x, shape[i].y, image.cols, image.rows, range, first, last);

    int best = 0;
    double least = 1.7e300;
    const int h = (m_nProfHeight - 1) / 2;
    // With no offset to try (a point outside the level) the line is not sampled at all.
    for (int v = -h; first <= last && v <= h; ++v) {
        ZEVTemplate::PrepareTemplate(image, shape, i, 0, v, m_bBilinear, &dx, &dy);
        for (int j = first; j <= last; ++j) {
            const double d = GetMatchResult(image, i, j, level, shape);
            if (d < least || (d == least && j <= 0)) {
                best = j;
                least = d;
            }
        }
    }
    m_vBestDistance[i] = least;
    return best;
}
