// Span drawers: fill the columns of one row of a triangle from the texture.
#include <cmath>

#include "imaging/raster/KX2SpanSetup.h"

using kx2::Span;
using kx2::Texel;

namespace {

constexpr int kLow = 19660;   // 0.3 in 16.16
constexpr int kHigh = 45874;  // 0.7 in 16.16

inline const unsigned char* texelPtr(const KX2Image* t, int x, int y) {
    return static_cast<const unsigned char*>(t->pixels) + static_cast<std::ptrdiff_t>(y) * t->pitch +
           static_cast<std::ptrdiff_t>(x) * t->pixelBytes;
}

// Unpacks one texel into channels. Format 7 goes byte by byte because the tables stop at format 5.
// Other channels keep their own range, so a full 5-bit blue reads as 31, and the fourth channel is
// 0.
inline void readTexel(const KX2Image* img, int x, int y, Texel& t) {
    const unsigned char* p = texelPtr(img, x, y);
    if (img->format == kQZFormatRGBA8888) {
        for (int i = 0; i < 4; ++i) t.c[i] = p[i];
        return;
    }
    const std::uint32_t w = kx2::readWord(p, img->pixelBytes);
    const int f = img->format;
    for (int i = 0; i < 3; ++i) t.c[i] = (w >> KX2Image_BGR_Shift[f][i]) & KX2Image_BGR_Mask[f][i];
    t.c[3] = 0;
}

// Reads the destination first so that the bits kept by the filter survive, then ors in the masked
// channels at their shifts. For two-byte formats the low 16 bits are cleared whole, so the spare
// top bit of a 5-5-5 pixel ends up 0.
inline void writeTexel(const KX2Image* img, unsigned char* p, const Texel& t) {
    if (img->format == kQZFormatRGBA8888) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(t.c[i]);
        return;
    }
    const int f = img->format, pb = img->pixelBytes;
    std::uint32_t w = kx2::readWord(p, pb) & KX2Image_Color32_Filter[f];
    for (int i = 0; i < 3; ++i) w |= (t.c[i] & KX2Image_BGR_Mask[f][i]) << KX2Image_BGR_Shift[f][i];
    kx2::writeWord(p, pb, w);
}

inline void writeZero(const KX2Image* img, unsigned char* p) {
    Texel z{};
    writeTexel(img, p, z);
}

// Grid pick among one, two or four texels by the 16.16 fractions, byte by byte. The next column
// lies colStep bytes on, the next row rowStep bytes down (both 0 at the texture's last ones).
template <int N>
inline void gridPick(const unsigned char* p, int colStep, int rowStep, int fu, int fv, unsigned char* dst) {
    const unsigned char* a = p;
    // A fraction above 0.7 moves to the next texel, one above 0.3 up to 0.7 averages with it, and
    // a lower one stays. With fu = 32768 (0.5) and fv = 6554 (0.1) the result is the mean of two
    // texels side by side.
    if (fu > kHigh) a += colStep;
    const bool avgCol = fu > kLow && fu <= kHigh;
    if (fv > kHigh) a += rowStep;
    const bool avgRow = fv > kLow && fv <= kHigh;
    if (avgCol && avgRow) {
        for (int i = 0; i < N; ++i)
            dst[i] = static_cast<unsigned char>((a[i] + a[i + colStep] + a[i + rowStep] + a[i + rowStep + colStep]) >> 2);
    } else if (avgCol) {
        for (int i = 0; i < N; ++i) dst[i] = static_cast<unsigned char>((a[i] + a[i + colStep]) >> 1);
    } else if (avgRow) {
        for (int i = 0; i < N; ++i) dst[i] = static_cast<unsigned char>((a[i] + a[i + rowStep]) >> 1);
    } else {
        for (int i = 0; i < N; ++i) dst[i] = a[i];
    }
}

// The two format-specific grid drawers: a fixed-point walk when both ends of the span lie on the
// texture (a neighbour is only read under a fraction above 0.3, so a position on the last column
// or row never reaches past it), else each column picks the same way from positions held on the
// texture, so that a span running over the edge reads the edge texels themselves.
template <int N>
void gridSpan(const KX2ScanState* s, const KX2Image* tex, const KX2DrawContext* ctx, unsigned char* row) {
    Span sp;
    // On success c0 and c1 bound the columns to fill, and sp.u and sp.v belong to column c0.
    if (!kx2::spanSetup(s, ctx, &sp)) return;
    const int n = sp.c1 - sp.c0;
    unsigned char* dst = row + static_cast<std::ptrdiff_t>(sp.c0) * N;
    const float maxU = static_cast<float>(tex->width - 1);
    const float maxV = static_cast<float>(tex->height - 1);
    // u and v are linear in the column, so if the first and last positions lie inside the texture,
    // those between do too. That replaces a test for each pixel.
    const float uEnd = sp.u + s->dudx * static_cast<float>(n - 1);
    const float vEnd = sp.v + s->dvdx * static_cast<float>(n - 1);
    const auto inside = [&](float u, float v) { return u >= 0 && v >= 0 && u <= maxU && v <= maxV; };
    const unsigned char* base = static_cast<const unsigned char*>(tex->pixels);
    const int pitch = tex->pitch;
    // Below 32768 texels a 16.16 coordinate still fits an int: 32766 * 65536 = 2147352576. NaN
    // fails the inside test and so takes the clamping loop.
    if (tex->width < 32768 && tex->height < 32768 && inside(sp.u, sp.v) && inside(uEnd, vEnd)) {
        int U = static_cast<int>(sp.u * 65536.0f), V = static_cast<int>(sp.v * 65536.0f);
        // Steps only matter past the first pixel, and there both ends inside bound them; a
        // one-pixel span of a sliver triangle may carry a gradient far beyond the int range.
        const int dU = n > 1 ? static_cast<int>(s->dudx * 65536.0f) : 0;
        const int dV = n > 1 ? static_cast<int>(s->dvdx * 65536.0f) : 0;
        for (int k = 0; k < n; ++k, dst += N, U += dU, V += dV) {
            // The high half is the texel and the low half the fraction: 2.5 is 163840, which
            // splits into 2 and 32768.
            const unsigned char* p = base + static_cast<std::ptrdiff_t>(V >> 16) * pitch + (U >> 16) * N;
            gridPick<N>(p, N, pitch, U & 0xFFFF, V & 0xFFFF, dst);
        }
        return;
    }
    const float hiU = std::fmax(0.0f, maxU), hiV = std::fmax(0.0f, maxV);
    float u = sp.u, v = sp.v;
    // u and v advance unclamped and only copies are held to the texture, so a span that enters it
    // part-way reads the right texels from there on.
    for (int k = 0; k < n; ++k, dst += N, u += s->dudx, v += s->dvdx) {
        // NaN goes to 0 through fmax.
        const float cu = std::fmin(std::fmax(u, 0.0f), hiU), cv = std::fmin(std::fmax(v, 0.0f), hiV);
        const int x = static_cast<int>(cu), y = static_cast<int>(cv);
        const int fu = static_cast<int>((cu - static_cast<float>(x)) * 65536.0f);
        const int fv = static_cast<int>((cv - static_cast<float>(y)) * 65536.0f);
        const unsigned char* p = base + static_cast<std::ptrdiff_t>(y) * pitch + x * N;
        // A zero step at the last column or row makes gridPick use the edge texel itself instead
        // of reading past it.
        gridPick<N>(p, x + 1 < tex->width ? N : 0, y + 1 < tex->height ? pitch : 0, fu, fv, dst);
    }
}

// Uses floor because a plain cast would turn -0.5 into column 0. The negated comparisons also
// reject NaN, and x and y are written only on success.
inline bool floorInside(float u, float v, const KX2Image* t, int* x, int* y) {
    const float fx = std::floor(u), fy = std::floor(v);
    if (!(fx >= 0) || !(fy >= 0) || fx >= static_cast<float>(t->width) || fy >= static_cast<float>(t->height))
        return false;
    *x = static_cast<int>(fx);
    *y = static_cast<int>(fy);
    return true;
}

// Nearest texel with rounding to the next column or row at a fraction of one half or more.
inline bool nearestTexel(float u, float v, const KX2Image* t, int* x, int* y) {
    if (!floorInside(u, v, t, x, y)) return false;
    // The second condition stops rounding past the edge: on a 64-wide texture 10.5 becomes 11, but
    // 63.6 stays at 63.
    if (u - static_cast<float>(*x) >= 0.5f && u < static_cast<float>(t->width - 1)) ++*x;
    if (v - static_cast<float>(*y) >= 0.5f && v < static_cast<float>(t->height - 1)) ++*y;
    return true;
}

}  // namespace

void KX2Raster_DrawSpanTextureGrid_FBGRA8888_TBGRA8888(const KX2ScanState* s, const KX2Image* tex,
                                                       const KX2DrawContext* ctx, unsigned char* row) {
    gridSpan<4>(s, tex, ctx, row);
}

void KX2Raster_DrawSpanTextureGrid_FBGR888_TBGR888(const KX2ScanState* s, const KX2Image* tex,
                                                   const KX2DrawContext* ctx, unsigned char* row) {
    gridSpan<3>(s, tex, ctx, row);
}

// Grid filter for the other format pairs, working on unpacked channels so that averaging cannot
// carry from one into another. Unlike gridSpan it writes zeros where the position leaves the
// texture.
void KX2Raster_DrawSpanTextureGrid(const KX2ScanState* s, const KX2Image* tex, const KX2DrawContext* ctx,
                                   unsigned char* row) {
    Span sp;
    if (!kx2::spanSetup(s, ctx, &sp)) return;
    const KX2Image* target = ctx->target;
    const int pb = target->pixelBytes;
    unsigned char* dst = row + static_cast<std::ptrdiff_t>(sp.c0) * pb;
    const float lastU = static_cast<float>(tex->width - 1), lastV = static_cast<float>(tex->height - 1);
    const int channels = tex->format == kQZFormatRGBA8888 ? 4 : 3;
    float u = sp.u, v = sp.v;
    for (int k = sp.c0; k < sp.c1; ++k, dst += pb, u += s->dudx, v += s->dvdx) {
        if (!(u >= 0) || !(v >= 0) || u > lastU || v > lastV) {
            writeZero(target, dst);
            continue;
        }
        const int x = static_cast<int>(u), y = static_cast<int>(v);
        const float fu = u - static_cast<float>(x), fv = v - static_cast<float>(y);
        // u < lastU guarantees that column x + 1 exists, and likewise for rows.
        const bool nextCol = u < lastU, nextRow = v < lastV;
        // Per axis: 0 this texel, 1 average with the next, 2 the next.
        const int cu = fu <= 0.3f ? 0 : (fu < 0.7f ? 1 : 2);
        const int cv = fv <= 0.3f ? 0 : (fv < 0.7f ? 1 : 2);
        // x0, y0 is the chosen texel and x1, y1 its partner for averaging, equal when there is
        // none. With fractions 0.5 and 0.8, x0 = x, x1 = x + 1 and y0 = y1 = y + 1, so two texels
        // of the next row are averaged.
        const int x0 = (cu == 2 && nextCol) ? x + 1 : x;
        const int y0 = (cv == 2 && nextRow) ? y + 1 : y;
        const int x1 = (cu == 1 && nextCol) ? x + 1 : x0;
        const int y1 = (cv == 1 && nextRow) ? y + 1 : y0;
        Texel a, b, c, d, out{};
        readTexel(tex, x0, y0, a);
        readTexel(tex, x1, y0, b);
        readTexel(tex, x0, y1, c);
        readTexel(tex, x1, y1, d);
        for (int i = 0; i < channels; ++i) {
            if (x1 != x0 && y1 != y0) out.c[i] = (a.c[i] + b.c[i] + c.c[i] + d.c[i]) >> 2;
            else if (x1 != x0) out.c[i] = (a.c[i] + b.c[i]) >> 1;
            else if (y1 != y0) out.c[i] = (a.c[i] + c.c[i]) >> 1;
            else out.c[i] = a.c[i];
        }
        writeTexel(target, dst, out);
    }
}

// Blends the nearest texel over the target using both alpha bytes. Outside the texture the texel
// is all zeros and takes part as fully transparent.
void KX2Raster_DrawSpanTextureNearest_FBGRA8888_TBGRA8888(const KX2ScanState* s, const KX2Image* tex,
                                                          const KX2DrawContext* ctx, unsigned char* row) {
    Span sp;
    if (!kx2::spanSetup(s, ctx, &sp)) return;
    unsigned char* dst = row + static_cast<std::ptrdiff_t>(sp.c0) * 4;
    float u = sp.u, v = sp.v;
    for (int k = sp.c0; k < sp.c1; ++k, dst += 4, u += s->dudx, v += s->dvdx) {
        unsigned char t[4] = {0, 0, 0, 0};
        int x, y;
        if (nearestTexel(u, v, tex, &x, &y)) std::memcpy(t, texelPtr(tex, x, y), 4);
        // A target pixel with zero alpha has nothing to blend with, so the texel is copied along
        // with its alpha.
        if (dst[3] == 0) {
            std::memcpy(dst, t, 4);
            continue;
        }
        // Composite over an opaque or partly covered target pixel.
        const unsigned F = t[3] + 1u, G = dst[3] + 1u;
        // Texel alpha 127 over an opaque pixel gives F = 128, G = 256 and N = 256; a channel of
        // 200 over 100 becomes (25600 + 25600 - 12800) / 256 = 150. N is no smaller than F or G,
        // so the division never meets zero, and no larger than 256, so N - 1 fits a byte.
        const unsigned N = F + G - ((F * G) >> 8);
        for (int i = 0; i < 3; ++i)
            dst[i] = static_cast<unsigned char>((G * dst[i] + F * t[i] - ((F * G * dst[i]) >> 8)) / N);
        dst[3] = static_cast<unsigned char>(N - 1);
    }
}

// Plain copy, as these pixels carry no alpha; positions outside the texture turn black.
void KX2Raster_DrawSpanTextureNearest_FBGR888_TBGR888(const KX2ScanState* s, const KX2Image* tex,
                                                      const KX2DrawContext* ctx, unsigned char* row) {
    Span sp;
    if (!kx2::spanSetup(s, ctx, &sp)) return;
    unsigned char* dst = row + static_cast<std::ptrdiff_t>(sp.c0) * 3;
    float u = sp.u, v = sp.v;
    for (int k = sp.c0; k < sp.c1; ++k, dst += 3, u += s->dudx, v += s->dvdx) {
        int x, y;
        if (nearestTexel(u, v, tex, &x, &y)) std::memcpy(dst, texelPtr(tex, x, y), 3);
        else dst[0] = dst[1] = dst[2] = 0;
    }
}

// Takes the texel the position falls in, without the rounding that nearestTexel does, and writes
// zeros outside the texture.
void KX2Raster_DrawSpanTextureNearest(const KX2ScanState* s, const KX2Image* tex, const KX2DrawContext* ctx,
                                      unsigned char* row) {
    Span sp;
    if (!kx2::spanSetup(s, ctx, &sp)) return;
    const KX2Image* target = ctx->target;
    const int pb = target->pixelBytes;
    // Equal formats are copied as raw bytes, which also keeps bits the channel tables do not
    // cover.
    const bool same = target->format == tex->format;
    unsigned char* dst = row + static_cast<std::ptrdiff_t>(sp.c0) * pb;
    float u = sp.u, v = sp.v;
    for (int k = sp.c0; k < sp.c1; ++k, dst += pb, u += s->dudx, v += s->dvdx) {
        int x, y;
        if (!floorInside(u, v, tex, &x, &y)) {
            writeZero(target, dst);
        } else if (same) {
            std::memcpy(dst, texelPtr(tex, x, y), static_cast<std::size_t>(pb));
        } else {
            Texel t;
            readTexel(tex, x, y, t);
            writeTexel(target, dst, t);
        }
    }
}

// Weighs the four texels around the position by its fractions. Target pixels outside the texture
// keep their old contents, whereas the generic grid and nearest drawers write zeros there.
void KX2Raster_DrawSpanTexture(const KX2ScanState* s, const KX2Image* tex, const KX2DrawContext* ctx,
                               unsigned char* row) {
    Span sp;
    if (!kx2::spanSetup(s, ctx, &sp)) return;
    const KX2Image* target = ctx->target;
    const int pb = target->pixelBytes;
    const int channels = tex->format == kQZFormatRGBA8888 ? 4 : 3;
    unsigned char* dst = row + static_cast<std::ptrdiff_t>(sp.c0) * pb;
    float u = sp.u, v = sp.v;
    for (int k = sp.c0; k < sp.c1; ++k, dst += pb, u += s->dudx, v += s->dvdx) {
        int x, y;
        if (!floorInside(u, v, tex, &x, &y)) continue;  // nothing written outside the texture
        const float fu = u - static_cast<float>(x), fv = v - static_cast<float>(y);
        // The last column or row serves as its own neighbour, so the reads stay inside the
        // texture.
        const int xn = x + 1 < tex->width ? x + 1 : x, yn = y + 1 < tex->height ? y + 1 : y;
        Texel c00, c10, c01, c11, out{};
        readTexel(tex, x, y, c00);
        readTexel(tex, xn, y, c10);
        readTexel(tex, x, yn, c01);
        readTexel(tex, xn, yn, c11);
        for (int i = 0; i < channels; ++i) {
            const float a = static_cast<float>(c00.c[i]), b = static_cast<float>(c10.c[i]),
                        c = static_cast<float>(c01.c[i]), d = static_cast<float>(c11.c[i]);
            // The bilinear weights in expanded form. With a = 0, b = 100, c = 100, d = 200 and
            // both fractions 0.5 it is 0 + 50 + 50 + 0 = 100.
            const float r = a + (b - a) * fu + (c - a) * fv + (a + d - b - c) * fu * fv;
            out.c[i] = r > 0 ? static_cast<unsigned>(r) : 0u;
        }
        writeTexel(target, dst, out);
    }
}

// Fixed-format drawers exist only for the pairs 1 to 1 and 7 to 7. Anything else, a null texture
// included, gets the generic drawer, and DrawBuffer then refuses a mix with format 7.
KX2SpanFun KX2Raster_GetDrawSpanTextureGridFun(int targetFormat, const KX2Image* texture) {
    if (texture && targetFormat == kQZFormatBGR888 && texture->format == kQZFormatBGR888)
        return KX2Raster_DrawSpanTextureGrid_FBGR888_TBGR888;
    if (texture && targetFormat == kQZFormatRGBA8888 && texture->format == kQZFormatRGBA8888)
        return KX2Raster_DrawSpanTextureGrid_FBGRA8888_TBGRA8888;
    return KX2Raster_DrawSpanTextureGrid;
}

// Same selection rule as for the grid drawers. The choice also affects the result, since the
// fixed-format drawers round to the nearest texel and the generic one does not.
KX2SpanFun KX2Raster_GetDrawSpanTextureNearestFun(int targetFormat, const KX2Image* texture) {
    if (texture && targetFormat == kQZFormatBGR888 && texture->format == kQZFormatBGR888)
        return KX2Raster_DrawSpanTextureNearest_FBGR888_TBGR888;
    if (texture && targetFormat == kQZFormatRGBA8888 && texture->format == kQZFormatRGBA8888)
        return KX2Raster_DrawSpanTextureNearest_FBGRA8888_TBGRA8888;
    return KX2Raster_DrawSpanTextureNearest;
}
