// Skin colour from patches on the cheeks and nose, and the skin-likeness masks built from it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "imaging/skinfilter/SkinFilter.h"
#include "imaging/skinfilter/SkinColourSpace.h"
#include "imaging/skinfilter/SkinFilterInternal.h"
#include "imaging/skinfilter/StackBlur.h"

using skinfilter::rowOf;
using skinfilter::truncToInt;
using skinfilter::DivisionTables;
using skinfilter::Lsh;
using skinfilter::hueDistance;
using skinfilter::toLsh;

namespace {

// Samples of one AutoFaceColor call.
struct SkinSamples {
    unsigned char m_kY[CSkinFilter::kSampleCapacity];
    // Cb and Cr are kept without the usual offset of 128. They run from -127 to 127 with grey at
    // 0, which is why they are signed while Y is not.
    signed char m_kCb[CSkinFilter::kSampleCapacity];
    signed char m_kCr[CSkinFilter::kSampleCapacity];
};

// Rows and columns the marked patches cover (empty: max below min).
struct PatchBounds {
    // All four limits are inclusive.
    int minRow, maxRow, minCol, maxCol;
};

// Marks eight square patches on the cheeks and nose, placed along the outer eye corners p6 -> p4,
// in byte 3 of the mask (255), and returns the rectangle they cover.
PatchBounds markSkinPatches(_tmpQZSFImage& mask, const _tmpQZSFPoint& p4, const _tmpQZSFPoint& p6) {
    const int dx = truncToInt(p4.x - p6.x);
    const int dy = truncToInt(p4.y - p6.y);
    const int d = truncToInt(std::sqrt((double)dx * dx + (double)dy * dy));
    // Patches scale with the eye distance: 200 pixels give half = 16 and patches of 32 x 32. Below
    // 13 pixels half is 0, no pixel is marked and the bounds stay empty.
    const int half = truncToInt(0.08 * d);

    const int W = mask.Width, H = mask.Height;
    // The reversed start values let the first marked pixel set all four limits. If nothing is
    // marked, the sampling loops end at once.
    PatchBounds b{H, -1, W, -1};
    // No eye line (coinciding corners) gives no patches and so no samples.
    if (d <= 0) return b;
    // c and s are the direction of the eye line, so the patches turn with a tilted head.
    const float c = (float)dx / (float)d;
    const float s = (float)dy / (float)d;
    static constexpr float kPatch[8][2] = {{0.15f, 0.2f}, {0.12f, 0.35f}, {0.06f, 0.5f}, {0.85f, 0.2f},
                                           {0.88f, 0.35f}, {0.94f, 0.5f}, {0.5f, 0.05f}, {0.5f, 0.2f}};
    for (const auto& p : kPatch) {
        // The first patch number runs along the eye line and the second across it, both as
        // fractions of d. With p6 at (100, 300), a level line and d = 200, the patch {0.5, 0.2} is
        // centred on (200, 340).
        const int cx = truncToInt(p6.x + d * (p[0] * c - p[1] * s));
        const int cy = truncToInt(p6.y + d * (p[0] * s + p[1] * c));
        // The patch clipped to the picture, in 64 bits: a centre far outside is near INT_MIN/MAX.
        const int y0 = int(std::max<std::int64_t>(std::int64_t(cy) - half, 0));
        // The lower clamp of -1 makes the loop empty for a patch wholly above the picture. A patch
        // wholly below it is empty because y0 then lies past H - 1.
        const int y1 = int(std::clamp<std::int64_t>(std::int64_t(cy) + half - 1, -1, H - 1));
        const int x0 = int(std::max<std::int64_t>(std::int64_t(cx) - half, 0));
        const int x1 = int(std::clamp<std::int64_t>(std::int64_t(cx) + half - 1, -1, W - 1));
        for (int y = y0; y <= y1; ++y) {
            unsigned char* mrow = rowOf(mask, y);
            for (int x = x0; x <= x1; ++x) {
                // Only byte 3 is written, so the effect masks in bytes 0 to 2 survive the marking.
                mrow[x * 4 + 3] = 255;
                b.minRow = std::min(b.minRow, y);
                b.maxRow = std::max(b.maxRow, y);
                b.minCol = std::min(b.minCol, x);
                b.maxCol = std::max(b.maxCol, x);
            }
        }
    }
    return b;
}

// Sample count and integer sums of Y, Cb and Cr.
struct SampleSums {
    int count = 0;
    long long Y = 0, Cb = 0, Cr = 0;
};

// Takes every second pixel of every second row inside the marked patches (up to the capacity)
// as Y, Cb, Cr into the samples.
SampleSums sampleSkinPatches(const _tmpQZSFImage& mask, const _tmpQZSFImage& image, const PatchBounds& b,
                             SkinSamples& samples) {
    const QZChannelOrder co = QZChannelOrderOf(image.Format);
    const int pb = image.PixelBytes;
    SampleSums sums;
    int& count = sums.count;
    for (int y = b.minRow; y < b.maxRow && count < CSkinFilter::kSampleCapacity; y += 2) {
        const unsigned char* mrow = rowOf(mask, y);
        const unsigned char* irow = rowOf(image, y);
        for (int x = b.minCol; x < b.maxCol && count < CSkinFilter::kSampleCapacity; x += 2) {
            // The bounding rectangle also covers the gaps between patches, and this test leaves
            // them out. Going through marks instead of patch by patch also counts a pixel once
            // where patches overlap.
            if (mrow[x * 4 + 3] != 255) continue;
            const unsigned char* px = irow + (std::ptrdiff_t)x * pb;
            const int R = px[co.r], G = px[co.g], B = px[co.b];
            // The weights are 16-bit fractions. Those of Y add up to 65510, so white gives 254.
            // Those of Cb and of Cr each add up to 6, so any grey truncates to zero chroma.
            const int Y = (int)((19589 * R + 38450 * G + 7471 * B) * (1.0f / 65536.0f));
            const int Cb = (int)((32768 * B - 11056 * R - 21706 * G) * (1.0f / 65536.0f));
            const int Cr = (int)((32768 * R - 27414 * G - 5348 * B) * (1.0f / 65536.0f));
            samples.m_kY[count] = (unsigned char)Y;
            samples.m_kCb[count] = (signed char)Cb;
            samples.m_kCr[count] = (signed char)Cr;
            sums.Y += Y;
            sums.Cb += Cb;
            sums.Cr += Cr;
            ++count;
        }
    }
    return sums;
}

// Stores the mean colour (YCbCr and blue, green, red) and the spreads of the samples.
void storeSkinStatistics(const SkinSamples& samples, const SampleSums& sums, _tmpSFObject& st) {
    const int count = sums.count;
    // Without samples the means are 0 instead of a division by zero, and the stored colour becomes
    // black.
    const int mY = count ? (int)(sums.Y / count) : 0;
    const int mCb = count ? (int)(sums.Cb / count) : 0;
    const int mCr = count ? (int)(sums.Cr / count) : 0;
    st.m_nSkinColorYCbCr[0] = (short)mY;
    st.m_nSkinColorYCbCr[1] = (short)mCb;
    st.m_nSkinColorYCbCr[2] = (short)mCr;
    auto toByte = [](double v) { return (unsigned char)skinfilter::clampByte(truncToInt(v)); };
    if (count) {
        // This is the inverse of the conversion used for sampling, stored blue first. Means of
        // 180, -20 and 25 give blue 144, green 169 and red 215. Saturated means can leave the byte
        // range, hence the clamp.
        st.m_SkinColorBGR[0] = toByte(mY + 1.772 * mCb);
        st.m_SkinColorBGR[1] = toByte(mY - 0.344 * mCb - 0.714 * mCr);
        st.m_SkinColorBGR[2] = toByte(mY + 1.402 * mCr);
    } else {
        st.m_SkinColorBGR[0] = st.m_SkinColorBGR[1] = st.m_SkinColorBGR[2] = 0;
    }

    // Spreads need two samples at least.
    if (count < 2) {
        st.m_fSkinColorYDev = 0;
        st.m_uSkinColorDev = 0;
        // A single sample still has a valid mean colour, stored above. Only the spreads fall back,
        // with the same 30 degrees that a colourless mean gets below.
        st.m_fSkinColorAngle = 30.0f;
        return;
    }
    double vY = 0, vCb = 0, vCr = 0;
    for (int i = 0; i < count; ++i) {
        const double a = samples.m_kY[i] - mY, b = samples.m_kCb[i] - mCb, c = samples.m_kCr[i] - mCr;
        vY += a * a;
        vCb += b * b;
        vCr += c * c;
    }
    // Dividing by count - 1 gives the sample variance, and the early return above keeps the
    // divisor at 1 or more.
    const int n = count - 1;
    vY /= n;
    vCb /= n;
    vCr /= n;
    st.m_fSkinColorYDev = (float)std::sqrt(vY + 0.5);
    // The added halves keep this above zero: identical samples give 20.
    st.m_uSkinColorDev = (std::uint32_t)(20.0 * (vCb + 0.5 + vCr + 0.5));
    // Angular half-width of the chroma cluster seen from the grey axis.
    const double chroma = std::sqrt((double)mCb * mCb + (double)mCr * mCr);
    // The result is in degrees. A mean chroma of (-30, 40) has length 50, and variances of 9 and
    // 16 give a spread of 5, so the angle is atan(0.1), about 5.7 degrees. A grey mean has no
    // direction and takes the fixed 30.
    st.m_fSkinColorAngle =
        chroma > 0 ? (float)(std::atan(std::sqrt(vCb + vCr) / chroma) * 180.0 / 3.14159265358979) : 30.0f;
}

}  // namespace

// Marks, samples and stores in that order, since each step reads what the one before left. The
// result 1 means the statistics were written, even when no pixel was sampled and the colour is
// black. GetObjMaskChecked, SkinDeGloss and SkinTone read the stored colour.
int CSkinFilter::AutoFaceColor(_tmpQZSFImage* image) {
    _tmpSFObject& st = m_kSFObject;
    _tmpQZSFImage& mask = st.m_FaceMask.MaskImg;
    if (!image || !image->pBuffer || !mask.pBuffer) return 0;
    if (!QZHasColourRoles(image->Format) || !skinfilter::hasSanePitch(*image) || image->Width != mask.Width ||
        image->Height != mask.Height)
        return 0;
    // The arrays start uninitialised, and only the first count entries are read later.
    auto samples = std::unique_ptr<SkinSamples>(new (std::nothrow) SkinSamples);
    if (!samples) return 0;

    const PatchBounds patches = markSkinPatches(mask, m_kFeaturePoint[4], m_kFeaturePoint[6]);
    const SampleSums sums = sampleSkinPatches(mask, *image, patches, *samples);
    storeSkinStatistics(*samples, sums, st);
    return 1;
}

// Drops the result. A caller that must know whether the masks were refined needs the checked form.
void CSkinFilter::GetObjMask(_tmpQZSFImage* image, float scale) { GetObjMaskChecked(image, scale); }

// Narrows mask bytes 0 and 1 to pixels resembling the stored skin colour, then stretches and blurs
// them. Every check and allocation comes before the first write, so false leaves the mask as it
// was.
bool CSkinFilter::GetObjMaskChecked(_tmpQZSFImage* image, float scale) {
    _tmpSFObject& st = m_kSFObject;
    _tmpQZSFImage& mask = st.m_FaceMask.MaskImg;
    if (!image || !image->pBuffer || !mask.pBuffer) return false;
    if (!QZHasColourRoles(image->Format) || !skinfilter::hasSanePitch(*image)) return false;
    if (image->Width != mask.Width || image->Height != mask.Height) return false;

    std::unique_ptr<int[]> lTable(new (std::nothrow) int[65536]);
    std::unique_ptr<float[]> fTable(new (std::nothrow) float[131072]);
    if (!lTable || !fTable) return false;
    skinfilter::fillDivisionTables(lTable.get(), fTable.get());
    const DivisionTables tables{lTable.get(), fTable.get()};

    // The stored colour is blue first while toLsh expects red first, hence the reversed indices.
    const Lsh skin = toLsh(QZSFWEIGHT_BYTE_LONG[st.m_SkinColorBGR[2]], QZSFWEIGHT_BYTE_LONG[st.m_SkinColorBGR[1]],
                           QZSFWEIGHT_BYTE_LONG[st.m_SkinColorBGR[0]], tables);
    const int T = truncToInt((double)scale * 65536.0);
    // A scale near zero switches the fade by distance off, so pixels that pass the cut keep their
    // full factor.
    const int f = scale >= 1e-6f ? 1 : 0;

    const QZChannelOrder co = QZChannelOrderOf(image->Format);
    const int pb = image->PixelBytes;
    const int W = mask.Width, H = mask.Height;
    // 256 lies above any byte value and marks a channel in which no pixel was kept.
    int lo0 = 256, hi0 = 0, lo1 = 256, hi1 = 0;
    for (int y = 0; y < H; ++y) {
        unsigned char* m = rowOf(mask, y);
        const unsigned char* px = rowOf(*image, y);
        for (int x = 0; x < W; ++x, m += 4, px += pb) {
            if (!m[0] && !m[1]) continue;
            const Lsh c = toLsh(QZSFWEIGHT_BYTE_LONG[px[co.r]], QZSFWEIGHT_BYTE_LONG[px[co.g]],
                                QZSFWEIGHT_BYTE_LONG[px[co.b]], tables);
            // Hue differences weigh more than lightness or saturation, so a shadow on the skin
            // costs less than another colour. The largest possible sum is about 65.5 million and
            // fits an int.
            const int D = 300 * std::abs(c.L - skin.L) + 300 * std::abs(c.S - skin.S) + 800 * hueDistance(c.H, skin.H);
            if (D > T) {
                m[0] = 0;
                m[1] = 0;
                continue;
            }
            // The factor falls from 255 as the colour moves away from the skin. With scale 100 the
            // cut is 6553600, so a distance of 2000000 is kept with a factor of 224. A large scale
            // can admit distances that make the factor negative, which the max with 0 below
            // absorbs.
            const int keep = (255 * 65536 - f * D) >> 16;
            if (m[0]) {
                const int v = std::max(0, (QZSFWEIGHT_BYTE_LONG[m[0]] * keep) >> 16);
                m[0] = (unsigned char)v;
                lo0 = std::min(lo0, v);
                hi0 = std::max(hi0, v);
            }
            if (m[1]) {
                const int v = std::max(0, (QZSFWEIGHT_BYTE_LONG[m[1]] * keep) >> 16);
                m[1] = (unsigned char)v;
                lo1 = std::min(lo1, v);
                hi1 = std::max(hi1, v);
            }
        }
    }

    // Stretch the kept values to 5..255.
    if (lo0 == 256) lo0 = 0;
    if (lo1 == 256) lo1 = 0;
    // With kept values from 100 to 200 the factor is 2.5 in 16.16, so 100 becomes 5, 150 becomes
    // 130 and 200 becomes 255. If both ends are equal, the factor 0 avoids the division and maps
    // every value to 5.
    const int k0 = hi0 > lo0 ? (int)(250.0f * 65536.0f / (float)(hi0 - lo0)) : 0;
    const int k1 = hi1 > lo1 ? (int)(250.0f * 65536.0f / (float)(hi1 - lo1)) : 0;
    unsigned char lut0[256], lut1[256];
    for (int v = 0; v < 256; ++v) {
        // The product needs 64 bits: a range of one step gives a factor of 16384000, and 255 times
        // that exceeds an int. The clamp catches values outside the kept range, such as the zeros
        // of rejected pixels.
        lut0[v] = (unsigned char)std::clamp(((long long)(v - lo0) * k0 + 5 * 65536) >> 16, 0LL, 255LL);
        lut1[v] = (unsigned char)std::clamp(((long long)(v - lo1) * k1 + 5 * 65536) >> 16, 0LL, 255LL);
    }
    for (int y = 0; y < H; ++y) {
        unsigned char* m = rowOf(mask, y);
        for (int x = 0; x < W; ++x, m += 4) {
            m[0] = lut0[m[0]];
            m[1] = lut1[m[1]];
        }
    }

    // The blur follows the face size: a face box 200 pixels wide gives a radius of 11.
    const int radius = truncToInt(1 + 0.05 * (st.m_nFacePosRight - st.m_nFacePosLeft));
    CStackBlur blur;
    blur.BoxBlurRGBAWithChannel(&mask, radius, 1);
    return true;
}
