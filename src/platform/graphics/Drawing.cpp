#include "platform/graphics/Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/graphics/codecs/Codecs.h"

namespace plat {

Interpolation interpolationFromQuality(int quality) {
    if (quality == 1) return Interpolation::Low;
    if (quality == 2) return Interpolation::High;
    return Interpolation::None;
}

AffineTransform orientationTransform(ImageOrientation orientation, float W, float H) {
    // Quarter and half turns written out exactly (sin and cos of pi/2 in float are not), so
    // pixel centres land on pixel centres.
    const AffineTransform quarterLeft{0, 1, -1, 0, 0, 0};   // +pi/2
    const AffineTransform quarterRight{0, -1, 1, 0, 0, 0};  // -pi/2
    const AffineTransform halfTurn{-1, 0, 0, -1, 0, 0};     // -pi
    switch (orientation) {
        case kOrientationLeft: return quarterLeft.translated(0, -W);
        case kOrientationRight: return quarterRight.translated(-H, 0);
        case kOrientationDown: return halfTurn.concat(AffineTransform::translation(W, H));
        default: return AffineTransform::identity();
    }
}

Rect orientationDrawRect(ImageOrientation orientation, float W, float H) {
    if (orientation == kOrientationLeft || orientation == kOrientationRight) return Rect(0, 0, H, W);
    return Rect(0, 0, W, H);
}

namespace {

// Image coordinates (pixels, origin at the top-left corner of the stored bitmap) of the centre
// of target pixel (column i, row r): u = u0 + i*dudi + r*dudr, v likewise.
struct SampleMap {
    double u0, dudi, dudr;
    double v0, dvdi, dvdr;
};

struct Source {
    const std::uint8_t* pixels;
    int width, height;
    std::size_t stride;
};

// Source-over of one premultiplied pixel.
inline void composite(std::uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned a) {
    if (a >= 255) {
        d[0] = static_cast<std::uint8_t>(std::min(r, 255u));
        d[1] = static_cast<std::uint8_t>(std::min(g, 255u));
        d[2] = static_cast<std::uint8_t>(std::min(b, 255u));
        d[3] = 255;
        return;
    }
    if (a == 0 && (r | g | b) == 0) return;
    unsigned k = 255 - a;
    d[0] = static_cast<std::uint8_t>(std::min(255u, r + (d[0] * k + 127) / 255));
    d[1] = static_cast<std::uint8_t>(std::min(255u, g + (d[1] * k + 127) / 255));
    d[2] = static_cast<std::uint8_t>(std::min(255u, b + (d[2] * k + 127) / 255));
    d[3] = static_cast<std::uint8_t>(std::min(255u, a + (d[3] * k + 127) / 255));
}

inline void compositeCopy(std::uint8_t* d, const std::uint8_t* s) {
    if (s[3] == 255)
        std::memcpy(d, s, 4);
    else
        composite(d, s[0], s[1], s[2], s[3]);
}

// Bilinear sample at image position (u, v), pixel centres at half-integers, edges clamped.
inline void bilinear(const Source& src, double u, double v, float* out) {
    // clamped first: the far taps of a supersampled footprint may lie anywhere
    double su = std::clamp(u - 0.5, -1.0, double(src.width)), sv = std::clamp(v - 0.5, -1.0, double(src.height));
    int x0 = static_cast<int>(su + 1.0) - 1, y0 = static_cast<int>(sv + 1.0) - 1;  // floor for su, sv >= -1
    double fx = su - x0, fy = sv - y0;
    int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
    x0 = std::clamp(x0, 0, src.width - 1);
    y0 = std::clamp(y0, 0, src.height - 1);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    const std::uint8_t* r0 = src.pixels + std::size_t(y0) * src.stride;
    const std::uint8_t* r1 = src.pixels + std::size_t(y1) * src.stride;
    const std::uint8_t *p00 = r0 + x0 * 4, *p01 = r0 + x1 * 4, *p10 = r1 + x0 * 4, *p11 = r1 + x1 * 4;
    float w00 = float((1 - fx) * (1 - fy)), w01 = float(fx * (1 - fy)), w10 = float((1 - fx) * fy),
          w11 = float(fx * fy);
    for (int c = 0; c < 4; ++c) out[c] = p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11;
}

inline void compositeFloat(std::uint8_t* d, const float* acc) {
    composite(d, static_cast<unsigned>(acc[0] + 0.5f), static_cast<unsigned>(acc[1] + 0.5f),
              static_cast<unsigned>(acc[2] + 0.5f), static_cast<unsigned>(acc[3] + 0.5f));
}

// Filter taps along one source axis for each target coordinate: a box over the footprint when
// shrinking (area averaging), a linear ramp between the two nearest pixels when enlarging.
struct AxisTaps {
    std::vector<int> start, count, offset;
    std::vector<float> weight;

    void build(int n, double c0, double step, int axisLength) {
        double f = std::fabs(step);
        start.resize(n);
        count.resize(n);
        offset.resize(n);
        weight.clear();
        weight.reserve(std::size_t(n) * (static_cast<std::size_t>(std::ceil(std::max(f, 1.0))) + 2));
        for (int k = 0; k < n; ++k) {
            double c = c0 + k * step;
            offset[k] = static_cast<int>(weight.size());
            if (f <= 1.0) {
                double s = std::clamp(c - 0.5, -1.0, double(axisLength));  // columns far off the image
                int i0 = static_cast<int>(std::floor(s));
                double t = s - i0;
                if (i0 < 0 || i0 + 1 > axisLength - 1) {
                    start[k] = std::clamp(i0 < 0 ? 0 : axisLength - 1, 0, axisLength - 1);
                    count[k] = 1;
                    weight.push_back(1.0f);
                } else {
                    start[k] = i0;
                    count[k] = 2;
                    weight.push_back(float(1 - t));
                    weight.push_back(float(t));
                }
                continue;
            }
            double lo = std::clamp(c - f / 2, 0.0, double(axisLength));
            double hi = std::clamp(c + f / 2, 0.0, double(axisLength));
            int first = std::clamp(static_cast<int>(std::floor(lo)), 0, axisLength - 1);
            int last = std::clamp(static_cast<int>(std::ceil(hi)) - 1, first, axisLength - 1);
            double total = 0;
            std::size_t begin = weight.size();
            for (int i = first; i <= last; ++i) {
                double w = std::min(hi, double(i + 1)) - std::max(lo, double(i));
                w = std::max(w, 0.0);
                weight.push_back(float(w));
                total += w;
            }
            if (total <= 0) {  // degenerate footprint at the very edge: nearest pixel
                weight.resize(begin);
                weight.push_back(1.0f);
                last = first;
                total = 1;
            }
            for (std::size_t i = begin; i < weight.size(); ++i) weight[i] = float(weight[i] / total);
            start[k] = first;
            count[k] = last - first + 1;
        }
    }
};

struct Span {
    int begin, end;
};

// Target columns of row r whose centres fall inside the image.
Span rowSpan(const SampleMap& m, const Source& src, int targetWidth, int r) {
    double ub = m.u0 + r * m.dudr, vb = m.v0 + r * m.dvdr;
    auto inside = [&](int i) {
        double u = ub + i * m.dudi, v = vb + i * m.dvdi;
        return u >= 0 && u < src.width && v >= 0 && v < src.height;
    };
    double lo = 0, hi = targetWidth;
    auto clip = [&](double base, double step, double limit) {
        if (step == 0) {
            if (!(base >= 0 && base < limit)) hi = lo - 1;
            return;
        }
        double t0 = -base / step, t1 = (limit - base) / step;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    };
    clip(ub, m.dudi, src.width);
    clip(vb, m.dvdi, src.height);
    if (!(hi >= lo)) return {0, 0};
    int b = static_cast<int>(std::clamp(std::floor(lo) - 1, 0.0, double(targetWidth)));
    int e = static_cast<int>(std::clamp(std::ceil(hi) + 1, 0.0, double(targetWidth)));
    while (b < e && !inside(b)) ++b;
    while (e > b && !inside(e - 1)) --e;
    return {b, e};
}

// Calls pixel(d, u, v) for every target pixel whose centre falls inside the image: d is the
// target pixel, (u, v) its centre in image coordinates. For maps that turn by any angle.
template <class Pixel>
void forEachCoveredPixel(const BitmapTarget& t, const Source& src, const SampleMap& m, Pixel&& pixel) {
    for (int r = 0; r < t.height; ++r) {
        Span s = rowSpan(m, src, t.width, r);
        std::uint8_t* d = t.data + std::size_t(r) * t.bytesPerRow + std::size_t(s.begin) * 4;
        const double ub = m.u0 + r * m.dudr, vb = m.v0 + r * m.dvdr;
        for (int i = s.begin; i < s.end; ++i, d += 4) pixel(d, ub + i * m.dudi, vb + i * m.dvdi);
    }
}

void drawNearest(const BitmapTarget& t, const Source& src, const SampleMap& m) {
    forEachCoveredPixel(t, src, m, [&](std::uint8_t* d, double u, double v) {
        const int x = static_cast<int>(u), y = static_cast<int>(v);
        compositeCopy(d, src.pixels + std::size_t(y) * src.stride + std::size_t(x) * 4);
    });
}

void drawBilinear(const BitmapTarget& t, const Source& src, const SampleMap& m) {
    forEachCoveredPixel(t, src, m, [&](std::uint8_t* d, double u, double v) {
        float acc[4];
        bilinear(src, u, v, acc);
        compositeFloat(d, acc);
    });
}

// Calls draw(row, begin, end) for the covered columns of every target row. When the axes are
// exchanged, a target row walks down a source column; the target is then done in bands of
// columns so that the source lines a band reads stay in cache from one row to the next.
template <class Draw>
void forEachSpan(const BitmapTarget& t, const Source& src, const SampleMap& m, bool swapped, Draw&& draw) {
    const int band = swapped ? 16 : t.width;
    std::vector<Span> spans(std::size_t(t.height));
    for (int r = 0; r < t.height; ++r) spans[r] = rowSpan(m, src, t.width, r);
    for (int b0 = 0; b0 < t.width; b0 += band) {
        const int b1 = std::min(t.width, b0 + band);
        for (int r = 0; r < t.height; ++r) {
            const int begin = std::max(spans[r].begin, b0), end = std::min(spans[r].end, b1);
            if (begin < end) draw(r, begin, end);
        }
    }
}

// Per-coordinate source offsets for maps that keep the axes (or exchange them): the target
// column picks along one source axis, the row along the other.
struct NearestTable {
    std::vector<std::size_t> offset;
    void build(int n, double c0, double step, int axisLength, std::size_t stride) {
        offset.resize(n);
        for (int k = 0; k < n; ++k) {
            int i = static_cast<int>(std::clamp(std::floor(c0 + k * step), 0.0, double(axisLength - 1)));
            offset[k] = std::size_t(i) * stride;
        }
    }
};

// Two neighbours and the weight of the second, in 1/256.
struct LinearTable {
    std::vector<std::size_t> first, second;
    std::vector<int> weight;
    void build(int n, double c0, double step, int axisLength, std::size_t stride) {
        first.resize(n);
        second.resize(n);
        weight.resize(n);
        for (int k = 0; k < n; ++k) {
            double s = std::clamp(c0 + k * step - 0.5, -1.0, double(axisLength));
            int i0 = static_cast<int>(std::floor(s));
            int w = static_cast<int>(std::lround((s - i0) * 256));
            int i1 = i0 + 1;
            if (w == 256) i0 = i1, w = 0;
            i0 = std::clamp(i0, 0, axisLength - 1);
            i1 = std::clamp(i1, 0, axisLength - 1);
            first[k] = std::size_t(i0) * stride;
            second[k] = std::size_t(i1) * stride;
            weight[k] = w;
        }
    }
};

struct AxisMap {
    // c0 + k * step for the target column (cols) and row (rows) along their source axes
    double colStart, colStep, rowStart, rowStep;
    int colLength, rowLength;
    std::size_t colStride, rowStride;
};

AxisMap axisMap(const Source& src, const SampleMap& m, bool swapped) {
    if (!swapped) return {m.u0, m.dudi, m.v0, m.dvdr, src.width, src.height, 4, src.stride};
    return {m.v0, m.dvdi, m.u0, m.dudr, src.height, src.width, src.stride, 4};
}

void drawNearestTable(const BitmapTarget& t, const Source& src, const SampleMap& m, bool swapped) {
    const AxisMap a = axisMap(src, m, swapped);
    NearestTable cols, rows;
    cols.build(t.width, a.colStart, a.colStep, a.colLength, a.colStride);
    rows.build(t.height, a.rowStart, a.rowStep, a.rowLength, a.rowStride);
    forEachSpan(t, src, m, swapped, [&](int r, int begin, int end) {
        std::uint8_t* d = t.data + std::size_t(r) * t.bytesPerRow + std::size_t(begin) * 4;
        const std::uint8_t* line = src.pixels + rows.offset[r];
        const std::size_t* off = cols.offset.data();
        for (int i = begin; i < end; ++i, d += 4) compositeCopy(d, line + off[i]);
    });
}

// Linear blend of two RGBA words with weight w/256 for b, two channels at a time in 16-bit lanes
// (255 * 256 plus rounding stays below 65536, so lanes never carry into each other).
inline std::uint32_t lerpPixel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    std::uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    std::uint32_t ga = ((((a >> 8) & 0xFF00FFu) * v + ((b >> 8) & 0xFF00FFu) * w + 0x800080u)) & 0xFF00FF00u;
    return rb | ga;
}

inline std::uint32_t loadPixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void drawBilinearTable(const BitmapTarget& t, const Source& src, const SampleMap& m, bool swapped) {
    const AxisMap a = axisMap(src, m, swapped);
    LinearTable cols, rows;
    cols.build(t.width, a.colStart, a.colStep, a.colLength, a.colStride);
    rows.build(t.height, a.rowStart, a.rowStep, a.rowLength, a.rowStride);
    forEachSpan(t, src, m, swapped, [&](int r, int begin, int end) {
        std::uint8_t* d = t.data + std::size_t(r) * t.bytesPerRow + std::size_t(begin) * 4;
        const std::uint8_t* top = src.pixels + rows.first[r];
        const std::uint8_t* bottom = src.pixels + rows.second[r];
        const std::uint32_t wy = std::uint32_t(rows.weight[r]);
        for (int i = begin; i < end; ++i, d += 4) {
            const std::size_t o0 = cols.first[i], o1 = cols.second[i];
            const std::uint32_t wx = std::uint32_t(cols.weight[i]);
            std::uint32_t upper = lerpPixel(loadPixel(top + o0), loadPixel(top + o1), wx);
            std::uint32_t lower = lerpPixel(loadPixel(bottom + o0), loadPixel(bottom + o1), wx);
            std::uint32_t v = lerpPixel(upper, lower, wy);
            if ((v >> 24) == 255) {
                std::memcpy(d, &v, 4);
            } else {
                std::uint8_t px[4];
                std::memcpy(px, &v, 4);
                composite(d, px[0], px[1], px[2], px[3]);
            }
        }
    });
}

// Separable area averaging for maps that keep the axes (or exchange them, as the quarter turns
// do). columnTaps run along the source axis that follows the target column.
void drawSeparable(const BitmapTarget& t, const Source& src, const SampleMap& m, bool swapped) {
    const AxisMap axes = axisMap(src, m, swapped);
    AxisTaps cols, rows;
    cols.build(t.width, axes.colStart, axes.colStep, axes.colLength);
    rows.build(t.height, axes.rowStart, axes.rowStep, axes.rowLength);
    const std::size_t colStep = axes.colStride, rowStep = axes.rowStride;
    forEachSpan(t, src, m, swapped, [&](int r, int begin, int end) {
        std::uint8_t* d = t.data + std::size_t(r) * t.bytesPerRow + std::size_t(begin) * 4;
        const int rs = rows.start[r], rc = rows.count[r];
        const float* rw = rows.weight.data() + rows.offset[r];
        for (int i = begin; i < end; ++i, d += 4) {
            const int cs = cols.start[i], cc = cols.count[i];
            const float* cw = cols.weight.data() + cols.offset[i];
            float acc[4] = {0, 0, 0, 0};
            const std::uint8_t* line = src.pixels + std::size_t(rs) * rowStep + std::size_t(cs) * colStep;
            for (int a = 0; a < rc; ++a, line += rowStep) {
                float sum[4] = {0, 0, 0, 0};
                const std::uint8_t* p = line;
                for (int b = 0; b < cc; ++b, p += colStep) {
                    float w = cw[b];
                    sum[0] += p[0] * w;
                    sum[1] += p[1] * w;
                    sum[2] += p[2] * w;
                    sum[3] += p[3] * w;
                }
                float w = rw[a];
                acc[0] += sum[0] * w;
                acc[1] += sum[1] * w;
                acc[2] += sum[2] * w;
                acc[3] += sum[3] * w;
            }
            compositeFloat(d, acc);
        }
    });
}

// Shrinking under a turn by any other angle: the average of a grid of bilinear samples over the
// pixel's footprint.
void drawSupersampled(const BitmapTarget& t, const Source& src, const SampleMap& m, int na, int nb) {
    const float norm = 1.0f / float(na * nb);
    forEachCoveredPixel(t, src, m, [&](std::uint8_t* d, double u, double v) {
        float acc[4] = {0, 0, 0, 0}, one[4];
        for (int b = 0; b < nb; ++b) {
            double ob = (b + 0.5) / nb - 0.5;
            for (int a = 0; a < na; ++a) {
                double oa = (a + 0.5) / na - 0.5;
                bilinear(src, u + oa * m.dudi + ob * m.dudr, v + oa * m.dvdi + ob * m.dvdr, one);
                for (int c = 0; c < 4; ++c) acc[c] += one[c];
            }
        }
        for (float& c : acc) c *= norm;
        compositeFloat(d, acc);
    });
}

}  // namespace

bool drawImage(const BitmapTarget& target, const AffineTransform& ctm, const Rect& rect, const Image& image,
               Interpolation interpolation) {
    if (!target.data || target.width <= 0 || target.height <= 0 ||
        target.bytesPerRow < std::size_t(target.width) * 4)
        return false;
    if (!image.pixels() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return false;
    const double rx = rect.minX(), ry = rect.minY();
    const double rw = std::fabs(double(rect.size.width)), rh = std::fabs(double(rect.size.height));
    if (!(rw > 0) || !(rh > 0) || !std::isfinite(rw) || !std::isfinite(rh) || !std::isfinite(rx) || !std::isfinite(ry))
        return false;

    // Inverse of the context transform, in double.
    const double a = ctm.a, b = ctm.b, c = ctm.c, d = ctm.d, tx = ctm.tx, ty = ctm.ty;
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det) || !std::isfinite(tx) || !std::isfinite(ty)) return false;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    const double itx = -(tx * ia + ty * ic), ity = -(tx * ib + ty * id);
    if (!std::isfinite(ia) || !std::isfinite(ib) || !std::isfinite(ic) || !std::isfinite(id) || !std::isfinite(itx) ||
        !std::isfinite(ity))
        return false;

    // Target pixel (i, r) has its centre at device (i + 0.5, height - r - 0.5) (y up); the
    // image's first row lies along the rectangle's top edge.
    const double sx = image.pixelWidth() / rw, sy = image.pixelHeight() / rh;
    const double H = target.height;
    SampleMap m;
    m.dudi = sx * ia;
    m.dudr = -sx * ic;
    m.u0 = sx * (ia * 0.5 + ic * (H - 0.5) + itx - rx);
    m.dvdi = -sy * ib;
    m.dvdr = sy * id;
    m.v0 = sy * (ry + rh - ib * 0.5 - id * (H - 0.5) - ity);
    if (!std::isfinite(m.u0) || !std::isfinite(m.v0) || !std::isfinite(m.dudi) || !std::isfinite(m.dudr) ||
        !std::isfinite(m.dvdi) || !std::isfinite(m.dvdr))
        return false;

    Source src{image.pixels(), image.pixelWidth(), image.pixelHeight(), image.bytesPerRow()};
    // Maps that keep the axes or exchange them (scaling, the orientation turns) run from
    // per-column and per-row tables; any other turn samples pixel by pixel.
    const double scale = std::fabs(m.dudi) + std::fabs(m.dudr) + std::fabs(m.dvdi) + std::fabs(m.dvdr);
    const double eps = 1e-9 * scale;
    const bool aligned = std::fabs(m.dudr) <= eps && std::fabs(m.dvdi) <= eps;
    const bool swapped = !aligned && std::fabs(m.dudi) <= eps && std::fabs(m.dvdr) <= eps;
    const bool separable = aligned || swapped;
    try {
        switch (interpolation) {
            case Interpolation::None:
                if (separable)
                    drawNearestTable(target, src, m, swapped);
                else
                    drawNearest(target, src, m);
                break;
            case Interpolation::Low:
                if (separable)
                    drawBilinearTable(target, src, m, swapped);
                else
                    drawBilinear(target, src, m);
                break;
            case Interpolation::High: {
                const double alongI = std::hypot(m.dudi, m.dvdi), alongR = std::hypot(m.dudr, m.dvdr);
                if (alongI <= 1.0 && alongR <= 1.0) {
                    if (separable)
                        drawBilinearTable(target, src, m, swapped);
                    else
                        drawBilinear(target, src, m);
                } else if (separable) {
                    drawSeparable(target, src, m, swapped);
                } else {
                    int na = static_cast<int>(std::clamp(std::ceil(alongI), 1.0, 8.0));
                    int nb = static_cast<int>(std::clamp(std::ceil(alongR), 1.0, 8.0));
                    drawSupersampled(target, src, m, na, nb);
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;  // the filter tables; the target is untouched, they are built first
    }
    return true;
}

bool drawImageUpright(const BitmapTarget& target, const Image& image, Interpolation interpolation) {
    const float W = float(target.width), H = float(target.height);
    return drawImage(target, orientationTransform(image.orientation(), W, H),
                     orientationDrawRect(image.orientation(), W, H), image, interpolation);
}

ImagePtr resizeImage(const Image& image, Size target, Interpolation interpolation) {
    if (!std::isfinite(target.width) || !std::isfinite(target.height) || target.width < 1 || target.height < 1 ||
        target.width > Image::kMaxSide + 1.0f || target.height > Image::kMaxSide + 1.0f)
        return nullptr;
    const int w = static_cast<int>(target.width), h = static_cast<int>(target.height);
    if (!codecs::checkDimensions(w, h, nullptr)) return nullptr;
    std::vector<std::uint8_t> pixels;
    try {
        pixels.assign(codecs::rgbaBytes(w, h), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    BitmapTarget t{pixels.data(), w, h, std::size_t(w) * 4};
    if (!drawImageUpright(t, image, interpolation)) return nullptr;
    return Image::fromRGBA(w, h, std::move(pixels), kOrientationUp, 1.0f);
}

ImagePtr resizeImage(const ImagePtr& image, Size target, Interpolation interpolation) {
    if (!image) return nullptr;
    return resizeImage(*image, target, interpolation);
}

}  // namespace plat
