/*
 * Turns the grey levels along a shape point's normal into differences and cuts normalised profiles
 * out of them. PrepareTemplate must run first: it fills the shared gProf for one line, after which
 * GetTemplate can serve several offsets without reading the image again, using whichever line was
 * prepared last.
 */
#include "fitting/profile/ZEVTemplate.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

#include "fitting/shape/ZEVFacePoints.h"

int gHalfWidth = 11;
double gProf[23];

namespace {
// Samples from -12 to 11 steps along the normal give the 23 differences of gProf.
constexpr int kFirstSample = -12;
constexpr int kSampleCount = 24;

inline int roundHalfAway(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }
}  // namespace

int GetPixel(const cv::Mat& image, int x, int y, int w, int h) {
    if (x < 0) x = 0;
    if (x > w - 1) x = w - 1;
    if (y < 0) y = 0;
    if (y > h - 1) y = h - 1;
    return image.ptr<unsigned char>(y)[x];
}

double GetBilearPixel(const cv::Mat& image, double x, double y, int w, int h) {
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    auto clampTo = [](int v, int n) { return v < 0 ? 0 : (v > n - 1 ? n - 1 : v); };
    // At x = 2.25 column 3 weighs 0.25 and column 2 weighs 0.75. Beyond the right edge both
    // columns clamp to the last one, so its grey level simply repeats.
    const int c0 = clampTo(ix, w), c1 = clampTo(ix + 1, w);
    const int r0 = clampTo(iy, h), r1 = clampTo(iy + 1, h);
    const double fx = x - ix, fy = y - iy;
    const unsigned char* row0 = image.ptr<unsigned char>(r0);
    const unsigned char* row1 = image.ptr<unsigned char>(r1);
    return fx * (fy * row1[c1] + (1 - fy) * row0[c1]) + (1 - fx) * (fy * row1[c0] + (1 - fy) * row0[c0]);
}

void ZEVTemplate::PrepareTemplate(const cv::Mat& image, const ZEVFacePoints& shape, int i, int ox, int oy,
                                  bool bilinear, double* dx, double* dy) {
    const double px = static_cast<float>(shape[i].x + static_cast<float>(ox));
    const double py = static_cast<float>(shape[i].y + static_cast<float>(oy));
    double sx = 0, sy = 0;
    shape.GetTemplateStepSize(sx, sy, i);
    const int w = image.cols, h = image.rows;
    double sample[kSampleCount];
    if (bilinear) {
        for (int n = 0; n < kSampleCount; ++n) {
            const int k = kFirstSample + n;
            sample[n] = GetBilearPixel(image, px + k * sx, py + k * sy, w, h);
        }
    } else {
        // Makes the larger component one whole pixel, so successive samples never hit the same
        // pixel: (0.6, 0.8) becomes (0.75, 1). A zero normal is divided by 1 and stays zero.
        double m = std::fabs(sx) >= std::fabs(sy) ? std::fabs(sx) : std::fabs(sy);
        if (m < 1e-6) m = 1.0;
        sx /= m;
        sy /= m;
        for (int n = 0; n < kSampleCount; ++n) {
            const int k = kFirstSample + n;
            sample[n] = GetPixel(image, roundHalfAway(px + k * sx), roundHalfAway(py + k * sy), w, h);
        }
    }
    for (int m = 0; m < kSampleCount - 1; ++m) gProf[m] = sample[m + 1] - sample[m];
    if (dx && dy) {
        *dx = sx;
        *dy = sy;
    }
}

void ZEVTemplate::GetTemplate(const cv::Mat&, const ZEVFacePoints&, int j) {
    // The 23 differences hold the windows of the offsets -3 to 3 and no more.
    assert(j >= -3 && j <= 3);
    // Equals 3 + j: offset -3 reads entries 0 to 16 and offset 3 reads 6 to 22, the last one.
    const int first = gHalfWidth + j - 8;
    for (int t = 0; t < kLength; ++t) m_vValue[t] = gProf[first + t];
    Normalize();
}

// The differences already cancel a constant brightness; this division cancels contrast as well. A
// flat line has mean 0 and stays all zeros.
void ZEVTemplate::Normalize() {
    double m = 0;
    for (int t = 0; t < kLength; ++t) m += std::fabs(m_vValue[t]);
    m /= kLength;
    if (m < 1e-8) m = 1.0;
    for (int t = 0; t < kLength; ++t) m_vValue[t] /= m;
}

// The row needs at least 17 columns; shapeModelFromFile refuses shorter profiles before it calls
// this.
void ZEVTemplate::Mat2PTemplate(const cv::Mat& row) {
    const double* d = row.ptr<double>(0);
    for (int t = 0; t < kLength; ++t) m_vValue[t] = d[t];
}

// The result is not normalised again, because CalcDistance measures the size of this difference.
ZEVTemplate& ZEVTemplate::operator-=(const ZEVTemplate& other) {
    for (int t = 0; t < kLength; ++t) m_vValue[t] -= other.m_vValue[t];
    return *this;
}
