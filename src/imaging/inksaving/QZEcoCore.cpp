/*
 * Implements the pixel steps of a sketch effect: invert the picture, blur the inverse, then
 * colour-dodge the original with it, which turns flat areas white and keeps the darker side of
 * edges. One set of functions filters complete images, with separate horizontal and vertical
 * blurs. The scan-line set does the same row by row, using running column sums in place of a
 * stored image. Colour balance, grey conversion and black lifting are separate in-place steps on
 * the source.
 */
#include "imaging/inksaving/QZEcoCore.h"

#include <algorithm>
#include <cstring>

#include "imaging/inksaving/InkSavingTables.h"

namespace {

// All planes of a colour image share this stride because their rows are interleaved: at width 100,
// row 2 of a plane starts 600 bytes after its row 0.
std::size_t rowStride(const QZEcoImg* img) {
    return img->format == kQZEcoFormatRGB ? std::size_t(img->width) * 3 : std::size_t(img->width);
}

// Plane pointers of one image, green only for grey.
int planesOf(const QZEcoImg* img, std::uint8_t* planes[3]) {
    if (img->format == kQZEcoFormatRGB) {
        planes[0] = img->red;
        planes[1] = img->green;
        planes[2] = img->blue;
        return 3;
    }
    planes[0] = img->green;
    return 1;
}

// Planes that a filter maps from in to out: all three when both are colour, else the green planes.
int pairPlanes(const QZEcoImg* in, const QZEcoImg* out, std::uint8_t* src[3], std::uint8_t* dst[3]) {
    if (in->format == kQZEcoFormatRGB && out->format == kQZEcoFormatRGB) {
        planesOf(in, src);
        planesOf(out, dst);
        return 3;
    }
    src[0] = in->green;
    dst[0] = out->green;
    return 1;
}

inline std::uint8_t clampByte(int v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The multiplier is about 1024 divided by the sample count, which avoids a division. Nine samples
// with 114 and a sum of 900 give 102600 >> 10 = 100. The test against 256 * 1024 keeps a
// multiplier that was rounded up from wrapping the byte.
inline std::uint8_t meanByMultiplier(int sum, int multiplier) {
    const int v = multiplier * sum;
    return v >= 262144 ? 255 : std::uint8_t(v >> 10);
}

}  // namespace

int QZEcoCore_GetKernelSize(int radius) { return radius <= 0 ? 0 : 2 * radius + 1; }

void QZEcoCore_InitCBLUT(std::uint8_t* table) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) table[c * 256 + i] = std::uint8_t(i);
}

// Pulls each channel mean towards the image's luma, by 10 percent at most. Means of 120, 100 and
// 80 give luma 103.7 and gains 0.9, 1.037 and 1.1; green 100 then maps to 103 and blue 240 is
// capped at 255. Starting from identity leaves a usable table on the early return.
void QZEcoCore_CalcCBLUT(const QZEcoImg* image, std::uint8_t* table) {
    QZEcoCore_InitCBLUT(table);
    const std::size_t stride = rowStride(image);
    const std::uint64_t pixels = std::uint64_t(image->width) * std::uint64_t(image->height);
    if (image->format != kQZEcoFormatRGB || pixels == 0) return;  // grey: gain 1
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint8_t* planes[3];
    planesOf(image, planes);
    for (int y = 0; y < image->height; ++y)
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* row = planes[c] + std::size_t(y) * stride;
            std::uint64_t s = 0;
            for (int x = 0; x < image->width; ++x) s += row[x];
            sum[c] += s;
        }
    double mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = double(sum[c]) / double(pixels);
    const double luma = 0.299 * mean[0] + 0.587 * mean[1] + 0.114 * mean[2];
    for (int c = 0; c < 3; ++c) {
        // A channel without any signal keeps gain 1 instead of dividing by zero.
        const double gain = mean[c] > 0 ? std::clamp(luma / mean[c], 0.9, 1.1) : 1.0;
        const float g = float(gain);
        for (int i = 0; i < 256; ++i) table[c * 256 + i] = clampByte(int(float(i) * g));
    }
}

void QZEcoCore_ColorBalance(QZEcoImg* image, const std::uint8_t* table) {
    const std::size_t stride = rowStride(image);
    std::uint8_t* planes[3];
    const int n = planesOf(image, planes);
    for (int c = 0; c < n; ++c) {
        // A grey image is stored in the green plane and therefore uses the green table, the second
        // of the three.
        const std::uint8_t* t = table + (n == 3 ? c : 1) * 256;
        for (int y = 0; y < image->height; ++y) {
            std::uint8_t* row = planes[c] + std::size_t(y) * stride;
            for (int x = 0; x < image->width; ++x) row[x] = t[row[x]];
        }
    }
}

// The row stride comes from the width argument, not from the image record, so it must be the width
// the rows were laid out with. Grey images are already done.
void QZEcoCore_GrayScale(QZEcoImg* image, int width) {
    if (image->format != kQZEcoFormatRGB) return;
    const std::size_t stride = std::size_t(width) * 3;
    for (int y = 0; y < image->height; ++y) {
        std::uint8_t* r = image->red + std::size_t(y) * stride;
        std::uint8_t* g = image->green + std::size_t(y) * stride;
        std::uint8_t* b = image->blue + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const float v = 0.299f * r[x] + 0.587f * g[x] + 0.114f * b[x];
            const std::uint8_t grey = v >= 255.0f ? 255 : (v <= 0.0f ? 0 : std::uint8_t(v));
            r[x] = g[x] = b[x] = grey;
        }
    }
}

// A base of 0 dodges to 0 for any blend below 255, so it could not be lightened. A base of 1 can:
// with blend 200 it becomes 4.
void QZEcoCore_PreFixDark(QZEcoImg* image) {
    const std::size_t stride = rowStride(image);
    std::uint8_t* planes[3];
    const int n = planesOf(image, planes);
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < image->height; ++y) {
            std::uint8_t* row = planes[c] + std::size_t(y) * stride;
            for (int x = 0; x < image->width; ++x) row[x] = row[x] == 0 ? 1 : row[x];
        }
}

// Rows of the mask are kQZEcoMaskSide apart whatever n is. Cells outside the n x n corner keep
// their old values.
void QZEcoCore_InitMeanFilterMask(float* mask, int n) {
    n = std::clamp(n, 0, kQZEcoMaskSide);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) mask[y * kQZEcoMaskSide + x] = 1.0f;
}

void QZEcoCore_Invert(const QZEcoImg* in, QZEcoImg* out) {
    if (out->format == kQZEcoFormatNoOutput) return;
    const std::size_t inStride = rowStride(in), outStride = rowStride(out);
    std::uint8_t *src[3], *dst[3];
    const int n = pairPlanes(in, out, src, dst);
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < in->height; ++y) {
            const std::uint8_t* s = src[c] + std::size_t(y) * inStride;
            std::uint8_t* d = dst[c] + std::size_t(y) * outStride;
            for (int x = 0; x < in->width; ++x) d[x] = IvtLUT[s[x]];
        }
}

// Keeps a running sum, so the cost per pixel does not grow with the radius. Input and output must
// be different buffers, because samples left of x are read again when they leave the window.
void QZEcoCore_HMeanFilter(const QZEcoImg* in, QZEcoImg* out, int radius, int multiplier) {
    const std::size_t inStride = rowStride(in), outStride = rowStride(out);
    std::uint8_t *src[3], *dst[3];
    const int n = pairPlanes(in, out, src, dst);
    const int w = in->width;
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < in->height; ++y) {
            const std::uint8_t* s = src[c] + std::size_t(y) * inStride;
            std::uint8_t* d = dst[c] + std::size_t(y) * outStride;
            // Samples outside the row count as 255. On an inverted image this raises the blend
            // near the borders, so the dodge turns lighter there.
            auto at = [&](int x) { return (x < 0 || x >= w) ? 255 : int(s[x]); };
            int sum = 0;
            for (int k = -radius; k <= radius; ++k) sum += at(k);
            for (int x = 0; x < w; ++x) {
                d[x] = meanByMultiplier(sum, multiplier);
                // With radius 1 and the row 10, 20, 30 the sums are 285, 60 and 305: the sample
                // entering on the right is added and the leftmost one dropped.
                sum += at(x + radius + 1) - at(x - radius);
            }
        }
}

// Same sliding window down each column; run after the horizontal pass it completes a square box
// blur. It too needs separate input and output buffers.
void QZEcoCore_VMeanFilter(const QZEcoImg* in, QZEcoImg* out, int radius, int multiplier) {
    const std::size_t inStride = rowStride(in), outStride = rowStride(out);
    std::uint8_t *src[3], *dst[3];
    const int n = pairPlanes(in, out, src, dst);
    const int w = in->width, h = in->height;
    for (int c = 0; c < n; ++c)
        for (int x = 0; x < w; ++x) {
            auto at = [&](int y) {
                return (y < 0 || y >= h) ? 255 : int(src[c][std::size_t(y) * inStride + x]);
            };
            int sum = 0;
            for (int k = -radius; k <= radius; ++k) sum += at(k);
            for (int y = 0; y < h; ++y) {
                dst[c][std::size_t(y) * outStride + x] = meanByMultiplier(sum, multiplier);
                sum += at(y + radius + 1) - at(y - radius);
            }
        }
}

// On entry out holds the blurred inverse of in, and it is overwritten with the result. A flat area
// of 100 has an inverse of 155; the two add up to 255, so the dodge gives white. At an edge where
// the blend is 80, it gives 145.
void QZEcoCore_ColorDodge(const QZEcoImg* in, QZEcoImg* out) {
    const std::size_t inStride = rowStride(in), outStride = rowStride(out);
    // Mixed formats also come here; the red and blue planes of a colour output then keep their
    // contents.
    if (in->format != kQZEcoFormatRGB || out->format != kQZEcoFormatRGB) {
        // Grey: the green planes only.
        for (int y = 0; y < in->height; ++y) {
            const std::uint8_t* s = in->green + std::size_t(y) * inStride;
            std::uint8_t* d = out->green + std::size_t(y) * outStride;
            for (int x = 0; x < in->width; ++x) {
                const int e = EdgeEnhanceLUT[QZEcoDodge(s[x], d[x])];
                d[x] = (e == 255 && e > s[x]) ? 255 : LighterLUT[std::max<int>(s[x], e)];
            }
        }
        return;
    }
    for (int y = 0; y < in->height; ++y) {
        const std::size_t io = std::size_t(y) * inStride, oo = std::size_t(y) * outStride;
        const std::uint8_t *sr = in->red + io, *sg = in->green + io, *sb = in->blue + io;
        std::uint8_t *dr = out->red + oo, *dg = out->green + oo, *db = out->blue + oo;
        for (int x = 0; x < in->width; ++x) {
            const int er = EdgeEnhanceLUT[QZEcoDodge(sr[x], dr[x])];
            const int eg = EdgeEnhanceLUT[QZEcoDodge(sg[x], dg[x])];
            const int eb = EdgeEnhanceLUT[QZEcoDodge(sb[x], db[x])];
            // Averages the lightening over the channels, 338 / 1024 being just under a third, and
            // adds one amount to all three so that their differences survive. Sources 100, 120,
            // 140 with edges 200, 210, 220 give 270 * 338 >> 10 = 89. The later test against 255
            // also keeps the index inside the table.
            const int a = (((er + eg + eb) - (sr[x] + sg[x] + sb[x])) * 338) >> 10;
            auto lighten = [a](int v) {
                return a > 0 ? (v + a >= 255 ? 255 : LighterLUT[v + a]) : LighterLUT[v];
            };
            dr[x] = std::uint8_t(lighten(sr[x]));
            dg[x] = std::uint8_t(lighten(sg[x]));
            db[x] = std::uint8_t(lighten(sb[x]));
        }
    }
}

// Inverts and blurs a row in one go, without an intermediate buffer. The division table is made
// for 19 samples, so the radius must be 9; the largest sum, 19 * 255 = 4845, stays inside its 4864
// entries.
void QZEcoCore_IvtHMeanFilter(const std::uint8_t* mapped, std::uint8_t* filtered, int width) {
    constexpr int r = kQZEcoPrintRadius;
    auto at = [&](int x) { return (x < 0 || x >= width) ? 255 : int(IvtLUT[mapped[x]]); };
    int sum = 0;
    for (int k = -r; k <= r; ++k) sum += at(k);
    for (int x = 0; x < width; ++x) {
        filtered[x] = FastDivMaskLUT[sum];
        sum += at(x + r + 1) - at(x - r);
    }
}

// columnSums must equal the column totals of the rows held in the ring. Swapping the oldest row
// for the new one preserves that: a sum of 1900 losing 80 and gaining 137 becomes 1957, and the
// mean is 103. The old sample has to be subtracted before its slot is overwritten.
void QZEcoCore_ScanLineVMeanFilter(std::uint8_t* oldestRow, const std::uint8_t* newRow,
                                   std::uint16_t* columnSums, std::uint8_t* blurred, int width) {
    for (int x = 0; x < width; ++x) {
        const int s = columnSums[x] - oldestRow[x] + newRow[x];
        columnSums[x] = std::uint16_t(s);
        oldestRow[x] = newRow[x];
        blurred[x] = FastDivMaskLUT[s];
    }
}

// Measures the edge on the green row alone, unlike the averaged whole-image dodge. In grey mode r
// and b are not read, and outR and outB may be null in either mode; outG is required.
void QZEcoCore_ScanLineColorDodge(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                                  const std::uint8_t* blurred, std::uint8_t* outR, std::uint8_t* outG,
                                  std::uint8_t* outB, int width, bool grey) {
    for (int x = 0; x < width; ++x) {
        const int m = g[x];
        const int d = EdgeEnhanceLUT[QZEcoDodge(m, blurred[x])];
        if (grey) {
            const std::uint8_t v = (d == 255 && d > m) ? 255 : LighterLUT[std::max(m, d)];
            outG[x] = v;
            if (outR) outR[x] = v;
            if (outB) outB[x] = v;
            continue;
        }
        // The green lightening serves all three channels: with r 120, g 100, b 90 and an edge
        // value of 150, 50 is added to each before the LighterLUT lookup. Without a gain the
        // samples just pass through that table.
        const int a = d - m;
        auto lighten = [a](int v) {
            return a < 1 ? LighterLUT[v] : (v + a >= 255 ? std::uint8_t(255) : LighterLUT[v + a]);
        };
        outG[x] = lighten(m);
        if (outR) outR[x] = lighten(r[x]);
        if (outB) outB[x] = lighten(b[x]);
    }
}
