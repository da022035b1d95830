// The three skin effects: de-gloss, tone and smoothing, all in place inside the prepared masks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "imaging/skinfilter/SkinFilter.h"
#include "imaging/skinfilter/SkinFilterInternal.h"
#include "imaging/skinfilter/StackBlur.h"

using skinfilter::clampByte;
using skinfilter::rowOf;
using skinfilter::truncToInt;

// Fills out with one highlight weight per pixel: how far its lightness, the mean of the largest
// and smallest channel, rises above a cut-off, scaled by mask byte 2. A second pass stretches the
// result. The clamp of threshold writes through the reference, so the caller sees the limited
// value even when a later check returns early.
void CSkinFilter::GetHighLightMask(const _tmpQZSFImage* image, float& threshold, const int& mode,
                                   _tmpQZSFImage* out) {
    (void)mode;
    threshold = std::clamp(threshold, 0.0f, 100.0f);
    const _tmpQZSFImage& mask = m_kSFObject.m_FaceMask.MaskImg;
    if (!image || !image->pBuffer || !out || !out->pBuffer || !mask.pBuffer) return;
    if (!QZHasColourRoles(image->Format) || !skinfilter::hasSanePitch(*image) ||
        out->Width != mask.Width || out->Height != mask.Height || out->MemPitch < out->Width ||
        image->Width != mask.Width || image->Height != mask.Height)
        return;
    // A higher threshold lowers the cut-off and so marks more skin as gloss: 0 gives 200, 40 gives
    // 120, 100 gives 0.
    const int b = (int)((100.0f - threshold) * 2.0f);
    const int W = mask.Width, H = mask.Height, pb = image->PixelBytes;
    int E = 0;
    for (int y = 0; y < H; ++y) {
        const unsigned char* m = rowOf(mask, y);
        const unsigned char* px = rowOf(*image, y);
        unsigned char* o = rowOf(*out, y);
        for (int x = 0; x < W; ++x, m += 4, px += pb) {
            const int w = m[2];
            if (!w) {
                o[x] = 0;
                continue;
            }
            const int mx = std::max({px[0], px[1], px[2]});
            const int mn = std::min({px[0], px[1], px[2]});
            const int e = std::max(0, ((mx + mn) >> 1) - b);
            o[x] = (unsigned char)((QZSFWEIGHT_BYTE_LONG[w] * e) >> 16);
            // The peak is taken before mask weighting, so after the stretch a highlight under a
            // weak mask stays proportionally weak instead of being raised to full weight.
            E = std::max(E, e);
        }
    }
    // With no lightness above the cut-off, each weight written so far is already 0, and the
    // stretch below would divide by zero.
    if (!E) return;
    // Stretch so that the brightest highlight reaches full weight.
    unsigned char lut[256];
    // With threshold 40, a pixel with channels from 200 to 240 has lightness 220 and excess 100.
    // If that is the peak, k is 2.55, so a stored 100 becomes 255 and a stored 40 becomes 102.
    const float k = 255.0f / (float)E;
    for (int v = 0; v < 256; ++v) lut[v] = (unsigned char)std::min(255, (int)(0.5f + v * k));
    lut[0] = 0;
    for (int y = 0; y < H; ++y) {
        unsigned char* o = rowOf(*out, y);
        for (int x = 0; x < W; ++x) o[x] = lut[o[x]];
    }
}

// Pulls glossy pixels toward the measured skin colour, each by its highlight weight times strength
// in percent. A negligible strength, a missing mask, an image that doesn't match or a failed
// allocation gives 0; a format without colour roles gives 1 with the image unchanged.
int CSkinFilter::SkinDeGloss(_tmpQZSFImage* image, float& threshold, float& strength, int& mode) {
    if (strength < 1e-6f) return 0;
    if (!hasMask() || !matchesInitImage(image)) return 0;
    if (!QZHasColourRoles(image->Format)) return 1;

    const int W = m_nWidth, H = m_nHeight;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[(size_t)W * (size_t)H]);
    if (!buf) return 0;
    _tmpQZSFImage hl = {};
    QZImageWrapQZImage(&hl, W, H, kQZFormatGrey8, buf.get());
    GetHighLightMask(image, threshold, mode, &hl);

    const float s = strength * 0.01f;
    const unsigned char* skin = m_kSFObject.m_SkinColorBGR;  // blue, green, red
    for (int y = 0; y < H; ++y) {
        const unsigned char* c = rowOf(hl, y);
        unsigned char* px = rowOf(*image, y);
        if (image->Format == kQZFormatBGR888) {
            for (int x = 0; x < W; ++x, px += image->PixelBytes) {
                if (!c[x]) continue;
                const float f = s * QZSFWEIGHT_BYTE[c[x]];
                for (int k = 0; k < 3; ++k)
                    px[k] = (unsigned char)clampByte(truncToInt(px[k] + (skin[k] - px[k]) * f + 0.5f));
            }
        } else {
            constexpr QZChannelOrder co = QZChannelOrderOf(kQZFormatRGBA8888);
            for (int x = 0; x < W; ++x, px += 4) {
                if (!c[x]) continue;
                const float f = s * QZSFWEIGHT_BYTE[c[x]];
                // Here the step is rounded before it is added, whereas the branch above rounds the
                // finished value. With f = 0.5, going from 200 toward 150 gives -24.5, cut to -24,
                // so 176 here and 175 there.
                px[co.r] = (unsigned char)clampByte(px[co.r] + truncToInt(0.5f + (skin[2] - px[co.r]) * f));
                px[co.g] = (unsigned char)clampByte(px[co.g] + truncToInt(0.5f + (skin[1] - px[co.g]) * f));
                px[co.b] = (unsigned char)clampByte(px[co.b] + truncToInt(0.5f + (skin[0] - px[co.b]) * f));
                // Reached only by pixels with a highlight weight; the skipped ones keep their
                // alpha.
                px[3] = 255;
            }
        }
    }
    return 1;
}

// Works out the colour that the tone curves aim for, in blue, green, red order. Only the last
// branch reads colour; the other two derive the target from the measured skin alone.
void GetSkinToneTarget(const unsigned char* skinBGR, ESkinToneMode mode, const unsigned char* colour,
                       unsigned char* target) {
    const unsigned char* S = skinBGR;
    int T[3];
    if (mode == kSkinToneDarker) {
        // Removing the smallest channel leaves only the tint, which is halved when its spread
        // passes 80: skin (120, 150, 210) becomes (0, 30, 90), then (0, 15, 45).
        const int m = std::min({S[0], S[1], S[2]});
        for (int k = 0; k < 3; ++k) T[k] = S[k] - m;
        if (std::max({T[0], T[1], T[2]}) - std::min({T[0], T[1], T[2]}) > 80)
            for (int& t : T) t = (int)(t * 0.5);
    } else if (mode == kSkinToneLighter) {
        // Lifts the largest channel to 300, so it clips at 255 and the others catch up. The spread
        // is measured after clipping: skin (60, 120, 200) gives (160, 220, 255), spread 95, then
        // (240, 255, 255).
        const int d = 300 - std::max({S[0], S[1], S[2]});
        for (int k = 0; k < 3; ++k) T[k] = std::min(255, S[k] + d);
        if (std::max({T[0], T[1], T[2]}) - std::min({T[0], T[1], T[2]}) > 80)
            for (int& t : T) t = std::min(255, (int)(t * 1.5));
    } else {
        for (int k = 0; k < 3; ++k) T[k] = colour[k];
    }
    for (int k = 0; k < 3; ++k) target[k] = (unsigned char)clampByte(T[k]);
}

namespace {

// Tone curves per target channel (blue, green, red): through (0, 0), (knee, 128), (255, 255).
void makeToneCurves(const unsigned char* target, unsigned char (&nSkinToneMap)[3][256]) {
    for (int k = 0; k < 3; ++k) {
        // A target byte of 0 to 255 puts the knee between 192 and 64.5, so neither division below
        // can meet a zero. Target 128 leaves values unchanged; a brighter target lowers the knee
        // and lifts the curve.
        const float knee = 192.0f - 0.5f * (float)target[k];
        int j = 0;
        for (; (float)j <= knee; ++j) nSkinToneMap[k][j] = (unsigned char)(int)(j * (128.0f / knee));
        // Resumes at the first whole number above the knee, exactly where the first loop stopped,
        // so each entry is filled once. At j = 255 the formula can reach 256, hence the cap.
        for (j = (int)(knee + 1.0f); j < 256; ++j)
            nSkinToneMap[k][j] =
                (unsigned char)(int)std::min(255.0f, 128.0f + (j - knee) * (128.0f / (255.0f - knee)));
    }
}

// The step toward the curve for distance d (-255..255) and mask byte m, at (d + 255) x 256 + m.
void makeToneWeights(float strength, int* nSkinToneWeightMap) {
    for (int d = -255; d <= 255; ++d) {
        int* row = nSkinToneWeightMap + (d + 255) * 256;
        for (int m = 0; m < 256; ++m)
            row[m] = truncToInt(0.5f + strength * 0.00999999f * QZSFWEIGHT_BYTE[m] * (float)d);
    }
}

// Per curve k, mask byte m and channel value v, the finished value (clamped to 0..255) at
// (k x 256 + m) x 256 + v: one byte lookup per channel in the pixel loop.
void makeToneTable(const unsigned char (&nSkinToneMap)[3][256], const int* nSkinToneWeightMap,
                   unsigned char* table) {
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 256; ++m) {
            unsigned char* lut = table + ((size_t)k * 256 + m) * 256;
            for (int v = 0; v < 256; ++v) {
                // Both terms are bytes, so d stays within -255..255 and the index within the 511
                // rows of the weight map.
                const int d = nSkinToneMap[k][v] - v;
                lut[v] = (unsigned char)clampByte(v + nSkinToneWeightMap[(d + 255) * 256 + m]);
            }
        }
}

// Takes every pixel through the table row of its mask byte 1; format 7 gets alpha 255.
void applyToneTable(_tmpQZSFImage& image, const _tmpQZSFImage& mask, const unsigned char* table) {
    // Curves are blue first: the byte holding blue takes curve 0, green curve 1, red curve 2.
    const QZChannelOrder co = QZChannelOrderOf(image.Format);
    // The three role offsets must be 0, 1 and 2 in some order, or an entry stays unset; SkinTone
    // checks the format for colour roles before calling.
    const unsigned char* lutOfByte[3];
    lutOfByte[co.b] = table;
    lutOfByte[co.g] = table + 65536;
    lutOfByte[co.r] = table + 2 * 65536;
    const unsigned char *lut0 = lutOfByte[0], *lut1 = lutOfByte[1], *lut2 = lutOfByte[2];
    const bool alpha = image.Format == kQZFormatRGBA8888;
    const int pb = alpha ? QZPixelBytes(kQZFormatRGBA8888) : image.PixelBytes;
    const int W = image.Width, H = image.Height;
    for (int y = 0; y < H; ++y) {
        const unsigned char* m = rowOf(mask, y);
        unsigned char* px = rowOf(image, y);
        for (int x = 0; x < W; ++x, px += pb, m += mask.PixelBytes) {
            const size_t row = (size_t)m[1] * 256;
            px[0] = lut0[row + px[0]];
            px[1] = lut1[row + px[1]];
            px[2] = lut2[row + px[2]];
            // Unlike SkinDeGloss, this makes each pixel opaque, whatever its mask byte.
            if (alpha) px[3] = 255;
        }
    }
}

}  // namespace

// Here colour is both input and output: the darker and lighter modes overwrite it with the
// computed target, and do so before the format check and the allocations, so it can change
// although the image does not. A negligible strength counts as success and leaves both alone.
int CSkinFilter::SkinTone(_tmpQZSFImage* image, unsigned char* colour, float& strength, ESkinToneMode mode) {
    if (strength < 1e-6f) return 1;
    if (!hasMask() || !matchesInitImage(image) || !colour) return 0;

    unsigned char T[3];
    GetSkinToneTarget(m_kSFObject.m_SkinColorBGR, mode, colour, T);
    if (mode == kSkinToneDarker || mode == kSkinToneLighter)
        for (int k = 0; k < 3; ++k) colour[k] = T[k];
    if (!QZHasColourRoles(image->Format)) return 1;

    unsigned char nSkinToneMap[3][256];
    makeToneCurves(T, nSkinToneMap);
    std::unique_ptr<int[]> nSkinToneWeightMap(new (std::nothrow) int[511 * 256]);
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[3 * 256 * 256]);
    if (!nSkinToneWeightMap || !table) return 0;
    makeToneWeights(strength, nSkinToneWeightMap.get());
    makeToneTable(nSkinToneMap, nSkinToneWeightMap.get(), table.get());
    applyToneTable(*image, m_kSFObject.m_FaceMask.MaskImg, table.get());
    return 1;
}

// Blurs through the mask with a weight table built from radius and strength. Strength runs from 0
// to 1 here, not in percent, and is capped on a local copy. Radius 0 is refused because the factor
// below divides by it, and NaN needs its own test because it passes ordinary comparisons.
int CSkinFilter::SkinSmooth(_tmpQZSFImage* image, float radius, float strength) {
    if (radius == 0.0f || strength < 0.0f || std::isnan(radius) || std::isnan(strength)) return 0;
    if (!hasMask() || !matchesInitImage(image)) return 0;
    strength = std::min(strength, 1.0f);
    // Grows toward 1 with the radius: 5 gives 0.9, 0.5 gives 0, and a smaller positive radius
    // turns it negative, which pushes pixels away from the blurred value.
    const float a = 1.0f - 1.0f / (2.0f * radius);
    // A tiny radius makes a huge negative factor; beyond this bound every changed channel is
    // already pushed to 0 or 255, and the blend stays inside 32 bits.
    constexpr double kLimit = 32.0 * 65536.0;
    int weights[256];
    weights[0] = 0;
    for (int i = 1; i < 256; ++i) {
        // Squaring the mask weight makes the effect fall off faster at soft mask edges than a
        // linear weight would. The result is 16.16 fixed point.
        const float w = QZSFWEIGHT_BYTE[i] * QZSFWEIGHT_BYTE[i] * a * strength * 65536.0f;
        // The limit is 2^21, and times the largest channel difference, 255, that is about 535
        // million, well inside a signed 32-bit integer.
        weights[i] = (int)std::clamp((double)w, -kLimit, kLimit);
    }
    CStackBlur blur;
    blur.BoxBlur(image, truncToInt((double)radius + (double)radius), &m_kSFObject.m_FaceMask.MaskImg, &m_kSFObject,
                 weights, 40);
    return 1;
}
