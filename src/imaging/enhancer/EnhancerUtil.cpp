/*
 * Supplies the steps of table-based image correction: count pixels per value, derive curves from
 * the counts, chain the curves into tables and map planes through them. A three-channel table
 * holds 256 red, then 256 green, then 256 blue entries. The histogram functions add to the array
 * they are given, so it has to be cleared beforehand; UtilLevelTable does this for its own. Images
 * are planar with a row step of bytesPerPixel * width, and the pixel functions quietly do nothing
 * for other layouts. Curve arithmetic uses 16.16 fixed point.
 */
#include "imaging/enhancer/EnhancerUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imaging/enhancer/FixedPoint.h"

namespace {

bool planarUsable(const KakouImg* img) { return img->colorFormat <= 2 && img->planeLayout == 1; }

// Clips an inclusive rectangle to the image; false when nothing is left.
bool clipRect(const KakouImg* img, QZRect& r) {
    // The caller's rectangle is changed in place so that the pixel loops can use it directly. An
    // image of width 0 gives x1 = -1 and so counts as empty.
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, img->width - 1);
    r.y1 = std::min(r.y1, img->height - 1);
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

inline int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

// The first four bytes alone are compared, and null gives false.
bool UtilSignatureVerify(const void* record) { return record && std::memcmp(record, "QZES", 4) == 0; }

void UtilMemoryCopy(void* dst, const void* src, std::size_t count) { std::memmove(dst, src, count); }

void UtilMemorySet(void* dst, int value, std::size_t count) { std::memset(dst, value, count); }

void UtilKakouImgCopy(KakouImg* dst, const KakouImg* src) {
    if (!planarUsable(src) || dst->red == src->red) return;
    // Moves one block that starts at the red plane. Green and blue come along because they are
    // expected to lie inside that block, and dst needs room for the size of src.
    UtilMemoryCopy(dst->red, src->red,
                   std::size_t(src->bytesPerPixel) * std::size_t(src->width) * std::size_t(src->height));
}

void UtilGetHistogram(const KakouImg* img, const std::uint8_t* table, QZRect rect, QZHistEntry* hist) {
    if (!planarUsable(img) || !clipRect(img, rect)) return;
    const std::size_t stride = std::size_t(img->bytesPerPixel) * std::size_t(img->width);
    for (int y = rect.y0; y <= rect.y1; ++y) {
        const std::uint8_t* r = img->red + std::size_t(y) * stride;
        const std::uint8_t* g = img->green + std::size_t(y) * stride;
        const std::uint8_t* b = img->blue + std::size_t(y) * stride;
        if (table) {
            for (int x = rect.x0; x <= rect.x1; ++x) {
                ++hist[table[r[x]]].r;
                ++hist[table[256 + g[x]]].g;
                ++hist[table[512 + b[x]]].b;
            }
        } else {
            for (int x = rect.x0; x <= rect.x1; ++x) {
                ++hist[r[x]].r;
                ++hist[g[x]].g;
                ++hist[b[x]].b;
            }
        }
    }
}

bool UtilIsSkin(int r, int g, int b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Red must lead green by at least 16. (200, 150, 120) passes, while (200, 190, 120) fails
    // because the lead is 10.
    return r > 95 && g > 40 && b > 20 && mx - mn > 15 && std::abs(r - g) > 15 && r > g && r > b;
}

void UtilGetSkinHistogram(const KakouImg* img, const std::uint8_t* table, QZRect rect, QZHistEntry* hist,
                          int* count) {
    *count = 0;
    if (!planarUsable(img) || !clipRect(img, rect)) return;
    const std::size_t stride = std::size_t(img->bytesPerPixel) * std::size_t(img->width);
    for (int y = rect.y0; y <= rect.y1; ++y) {
        const std::uint8_t* r = img->red + std::size_t(y) * stride;
        const std::uint8_t* g = img->green + std::size_t(y) * stride;
        const std::uint8_t* b = img->blue + std::size_t(y) * stride;
        for (int x = rect.x0; x <= rect.x1; ++x) {
            const int R = table ? table[r[x]] : r[x];
            const int G = table ? table[256 + g[x]] : g[x];
            const int B = table ? table[512 + b[x]] : b[x];
            if (!UtilIsSkin(R, G, B)) continue;
            ++*count;
            ++hist[r[x]].r;
            ++hist[g[x]].g;
            ++hist[b[x]].b;
        }
    }
}

// Moves the bounds inward from the values already in lows and highs, so the caller must start them
// at 0 and 255.
int UtilGetLevelBound(const QZHistEntry* hist, const int lowCounts[3], const int highCounts[3], int lows[3],
                      int highs[3]) {
    for (int c = 0; c < 3; ++c) {
        auto count = [&](int v) -> std::int64_t {
            return c == 0 ? hist[v].r : (c == 1 ? hist[v].g : hist[v].b);
        };
        std::int64_t s = 0;
        for (int v = 0; v < 256; ++v) {
            s += count(v);
            // For a low count of 100 and 40, 50 and 30 pixels at values 0, 1 and 2, the sums are
            // 40, 90 and 120, so the bound stops at 2. A count of 0 stops at once and leaves the
            // bound unmoved.
            if (s >= lowCounts[c]) break;
            ++lows[c];
        }
        std::int64_t t = 0;
        for (int v = 255; v >= 0; --v) {
            t += count(v);
            if (t >= highCounts[c]) break;
            --highs[c];
        }
    }
    return 1;
}

// n must be the number of pixels counted into hist, or the means are scaled wrongly.
int UtilMeanValueOfLuma(const QZHistEntry* hist, std::int64_t n, int means[3]) {
    std::uint64_t sum[3] = {0, 0, 0};
    for (int v = 0; v < 256; ++v) {
        sum[0] += std::uint64_t(v) * std::uint32_t(hist[v].r);
        sum[1] += std::uint64_t(v) * std::uint32_t(hist[v].g);
        sum[2] += std::uint64_t(v) * std::uint32_t(hist[v].b);
    }
    unsigned m[3];
    for (int c = 0; c < 3; ++c) m[c] = n > 0 ? unsigned(sum[c] / std::uint64_t(n)) : 0u;  // no pixels: 0
    if (means)
        for (int c = 0; c < 3; ++c) means[c] = int(m[c]);
    // An unweighted average, rounded down a second time: means of 100, 120 and 141 give 120.
    return int((m[0] + m[1] + m[2]) / 3u);
}

int UtilLevelTable(const KakouImg* in, const std::uint8_t* table, int shift, int spread, QZHistEntry* hist,
                   std::uint8_t* levelTable) {
    std::memset(hist, 0, 256 * sizeof(QZHistEntry));
    // With a table the counts are of mapped values, so the resulting stretch fits behind that
    // table when the two are chained.
    UtilGetHistogram(in, table, QZRect{0, 0, in->width - 1, in->height - 1}, hist);
    // 1000 x 800 pixels with shift 7 give a tail of 6250. Fewer than 128 pixels give 0, which
    // leaves the bounds at 0 and 255 and makes the stretch an identity.
    const int tail = int((std::int64_t(in->width) * in->height) >> std::min(std::max(shift, 0), 31));
    const int counts[3] = {tail, tail, tail};
    int lows[3] = {0, 0, 0}, highs[3] = {255, 255, 255};
    UtilGetLevelBound(hist, counts, counts, lows, highs);
    const int H = std::max({highs[0], highs[1], highs[2]}), L = std::min({lows[0], lows[1], lows[2]});
    for (int c = 0; c < 3; ++c) {
        // Pulling the channels towards common bounds reduces the colour shift of separate
        // stretches. With spread 2, highs of 200, 240 and 220 become 220, 240 and 230, and lows of
        // 20, 8 and 12 become 14, 8 and 10. A spread of 0 to 4 cannot push a bound past the common
        // extreme.
        highs[c] += spread * ((H - highs[c]) >> 2);
        lows[c] -= spread * ((lows[c] - L) >> 2);
    }
    for (int c = 0; c < 3; ++c) {
        // Values inside a range below 4 are kept, which also avoids dividing by zero when the
        // bounds meet. With bounds 14 and 220, value 117 becomes 103 * 255 / 206 = 127.
        const int range = highs[c] - lows[c];
        for (int i = 0; i < 256; ++i) {
            int v;
            if (i < lows[c])
                v = 0;
            else if (i > highs[c])
                v = 255;
            else if (range < 4)
                v = i;
            else
                v = (i - lows[c]) * 255 / range;
            levelTable[c * 256 + i] = std::uint8_t(std::clamp(v, 0, 255));
        }
    }
    return 1;
}

void UtilRGBLUTCopy(const std::uint8_t* src, std::uint8_t* dst) { std::memcpy(dst, src, 3 * 256); }

void UtilRGBLUTIdentity(std::uint8_t* table) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) table[c * 256 + i] = std::uint8_t(i);
}

// curve must be a different array from table, because entries are overwritten while the curve is
// still being read.
void UtilLUTMultiply(std::uint8_t* table, const std::uint8_t* curve) {
    for (int i = 0; i < 256; ++i) table[i] = curve[table[i]];
}

void UtilRGBLUTMultiply(std::uint8_t* table, const std::uint8_t* curve) {
    for (int c = 0; c < 3; ++c) UtilLUTMultiply(table + c * 256, curve);
}

void UtilApplyRGBTable(const std::uint8_t* table, const KakouImg* in, KakouImg* out) {
    if (!planarUsable(in)) return;
    // The row step of in serves both images, so out must have the same layout and at least the
    // same size; its own fields are not checked.
    const std::size_t stride = std::size_t(in->bytesPerPixel) * std::size_t(in->width);
    const std::uint8_t *tr = table, *tg = table + 256, *tb = table + 512;
    const int w = in->width;
    for (int y = 0; y < in->height; ++y) {
        const std::size_t o = std::size_t(y) * stride;
        const std::uint8_t *sr = in->red + o, *sg = in->green + o, *sb = in->blue + o;
        std::uint8_t *dr = out->red + o, *dg = out->green + o, *db = out->blue + o;
        for (int x = 0; x < w; ++x) dr[x] = tr[sr[x]];
        for (int x = 0; x < w; ++x) dg[x] = tg[sg[x]];
        for (int x = 0; x < w; ++x) db[x] = tb[sb[x]];
    }
}

void UtilApplyLUTToImage(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out) {
    (void)ctx;
    UtilApplyRGBTable(obj->colorTable, in, out);
}

void UtilCreateCurveLUT(std::uint8_t* table, int x0, int y0) {
    // An x0 of 0 or 255 would make this divisor zero.
    const int c = F16p16_Div((y0 - x0) * kF16One, x0 * (x0 - 255) * kF16One);
    const int d = F16p16_Div(y0 * kF16One, x0 * kF16One);
    const int e = F16p16_Mult(c, x0 * kF16One);
    for (int i = 0; i < 256; ++i) {
        // This is i * (d + c * (i - x0)), which gives 0 at 0, y0 at x0 and 255 at 255, apart from
        // rounding. For the point (128, 138), i = 64 gives 71. Steep curves leave the byte range
        // between those points, hence the clamp.
        const int f = F16p16_Mult(i * kF16One, d + F16p16_Mult(c, i * kF16One) - e);
        table[i] = std::uint8_t(f < 0 ? 0 : (f >= 256 * kF16One ? 255 : f >> 16));
    }
}

void UtilInitColorBalanceTransfer(int transfer[6][256]) {
    for (int i = 0; i < 256; ++i) {
        // a falls from 1.0 at i = 0 to about 0.06 at 255, so row 0 rises from about 0.075 to 1.016
        // and weighs bright values most. Row 5 is its mirror image and weighs dark values most.
        const int a = F16p16_Div(kF16One, F16p16_Div(i * kF16One, 16 * kF16One) + kF16One);
        transfer[0][i] = 70451 - a;
        transfer[5][255 - i] = 70451 - a;
        // r goes from -1 at 0 through 0 at 127, which makes m a hump: 0 at 0, about 0.667 at 127
        // and just below 0 at 255.
        const int r = F16p16_Div(i * kF16One, 127 * kF16One) - kF16One;
        const int m = 43713 - F16p16_Mult(43713, F16p16_Mult(r, r));
        transfer[1][i] = transfer[2][i] = transfer[3][i] = transfer[4][i] = m;
    }
}

void UtilCreateColorBalanceLUT(const int transfer[6][256], QZColorBalance* cb) {
    for (int ch = 0; ch < 3; ++ch) {
        const int s = cb->amount[3 * ch], m = cb->amount[3 * ch + 1], h = cb->amount[3 * ch + 2];
        for (int i = 0; i < 256; ++i) {
            int v = i;
            // The sign of each amount selects its transfer row. The stages run in sequence, each
            // looking up the value the previous one produced, so the clamp also keeps the next
            // index within the row.
            if (s != 0) v = clampByte(v + (F16p16_Mult(s, transfer[s > 0 ? 2 : 5][v]) >> 16));
            if (m != 0) v = clampByte(v + (F16p16_Mult(m, transfer[m > 0 ? 1 : 4][v]) >> 16));
            if (h != 0) v = clampByte(v + (F16p16_Mult(h, transfer[h > 0 ? 0 : 3][v]) >> 16));
            cb->lut[ch][i] = std::uint8_t(v);
        }
    }
}

int UtilSaturatingInt(float v) {
    if (!(v == v)) return 0;
    // The limit is 2 to the power 31 because the largest int has no exact float form. Converting a
    // float beyond the int range is undefined, so these tests must come before the cast.
    if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return int(v);
}

void UtilFacePosTransform(const QZFaceList* src, QZFaceList* dst, float scale) {
    // Limits the loop to the working face count; a negative count becomes an empty list.
    const int n = std::clamp(src->count, 0, kQZMaxWorkingFaces);
    dst->count = n;
    for (int i = 0; i < n; ++i) {
        dst->rects[i].left = UtilSaturatingInt(float(src->rects[i].left) * scale);
        dst->rects[i].top = UtilSaturatingInt(float(src->rects[i].top) * scale);
        dst->rects[i].right = UtilSaturatingInt(float(src->rects[i].right) * scale);
        dst->rects[i].bottom = UtilSaturatingInt(float(src->rects[i].bottom) * scale);
    }
}

namespace {
bool imageOk(const KakouImg* img, int large) {
    const int maxW = large ? 4096 : 1280, maxH = large ? 8192 : 1280;
    return img->width >= 1 && img->width <= maxW && img->height >= 1 && img->height <= maxH &&
           img->bytesPerPixel == 3 && img->colorFormat == 0 && img->planeLayout == 1 && img->red &&
           img->green && img->blue;
}
}  // namespace

int UtilVerifyInOutImg(const KakouImg* in, const KakouImg* out, int ignored, int aspect, int sameSize,
                       int large) {
    (void)ignored;
    if (!in || !imageOk(in, large)) return -1;
    // A missing output is accepted, for callers that only analyse the input.
    if (!out) return 1;
    if (sameSize && (out->width != in->width || out->height != in->height)) return -2;
    if (!imageOk(out, large)) return -2;
    // Ratios are compared as whole hundredths: 640 x 480 and 320 x 240 both give 133, while 410 x
    // 300 gives 136 and is refused. The image checks above have already excluded a height of 0.
    if (aspect && int(100.0f * float(in->width) / float(in->height)) !=
                      int(100.0f * float(out->width) / float(out->height)))
        return -2;
    return 1;
}

void QZInitTimer(QZWorkContext* ctx) { ctx->timer[0] = ctx->timer[1] = ctx->timer[2] = 0; }

// Records nothing and reports success.
int QZLogTimer(QZWorkContext* ctx) {
    (void)ctx;
    return 1;
}
