#include "imaging/skinfilter/StackBlur.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/image/PixelFormat.h"
#include "imaging/skinfilter/BoxBlurKernels.h"

namespace {

int clampRadius(int radius) { return std::clamp(radius, 1, 100); }

// Multiplier of the window mean, (sum x F) >> 24. Rounded up so that a uniform window gives its
// own value back (for K <= 201 the excess stays below one level); sum x F still fits 32 bits.
std::uint32_t meanFactor(int K) {
    const std::uint32_t k2 = static_cast<std::uint32_t>(K * K);
    return ((1u << 24) + k2 - 1) / k2;
}

bool hasPixels(const _tmpQZSFImage* img) {
    return img && img->pBuffer && img->Width > 0 && img->Height > 0 && img->PixelBytes > 0 &&
           img->MemPitch >= img->Width * img->PixelBytes;
}

unsigned char* rowOf(const _tmpQZSFImage* img, int y) {
    return reinterpret_cast<unsigned char*>(img->pBuffer) + static_cast<std::ptrdiff_t>(y) * img->MemPitch;
}

// The windows to process, by their lower-right corners (x, y): y0 <= y <= y1, x0 <= x < x1, with
// x0 and y0 at least K so that every window lies inside the image.
struct WindowRange {
    int r, y0, y1, x0, x1;
};

// Runs down the image and hands writeRow(cy, sums, scratch) the column sums of the windows
// centred on row cy, columns x0 - r .. x1 - r - 1 (`lanes` = PixelBytes lanes a column, the first
// window starting at column 0 of sums; see BoxBlurKernels), and a scratch row for their means.
// The sums are slid one row at a time: add the window's new bottom row, take away the row that
// leaves at the top. writeRow may change row cy; the rows it changes are copied first (a ring of
// r + 2 rows), so every mean comes from the pixels as they were before the call. Returns false,
// changing nothing, when the scratch cannot be allocated.
template <class WriteRow>
bool forEachWindowRow(const BoxBlurKernels& kern, const _tmpQZSFImage* image, const WindowRange& w, WriteRow&& writeRow) {
    const int lanes = image->PixelBytes, r = w.r, K = 2 * r + 1;
    const int n = w.x1 - w.x0;
    const std::size_t spanLanes = static_cast<std::size_t>(n + 2 * r) * static_cast<std::size_t>(lanes);
    const int ringRows = r + 2;
    // Column sums (readable 8 lanes past the span), a row of means (writable 16 bytes past), the ring.
    const std::size_t sumsBytes = (spanLanes + 8) * sizeof(std::uint16_t);
    const std::size_t meansBytes = (static_cast<std::size_t>(n) * lanes + 16 + 15) & ~std::size_t{15};
    std::unique_ptr<unsigned char[]> scratch(
        new (std::nothrow) unsigned char[sumsBytes + meansBytes + static_cast<std::size_t>(ringRows) * spanLanes]);
    if (!scratch) return false;
    auto* sums = reinterpret_cast<std::uint16_t*>(scratch.get());
    unsigned char* means = scratch.get() + sumsBytes;
    unsigned char* ring = means + meansBytes;
    std::memset(scratch.get(), 0, sumsBytes + meansBytes);

    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(w.x0 - 2 * r) * lanes;
    auto span = [&](int y) { return rowOf(image, y) + first; };
    auto saved = [&](int y) { return ring + static_cast<std::size_t>(y % ringRows) * spanLanes; };
    const int n32 = static_cast<int>(spanLanes);

    for (int y = w.y0 - K; y < w.y0; ++y) kern.addRow(sums, span(y), n32);
    for (int y = w.y0; y <= w.y1; ++y) {
        const int top = y - K;  // leaves the window; changed by writeRow when it was a centre row
        kern.slideRow(sums, span(y), top >= w.y0 - r ? saved(top) : span(top), n32);
        const int cy = y - r;
        if (cy + K <= w.y1) std::memcpy(saved(cy), span(cy), spanLanes);
        writeRow(cy, static_cast<const std::uint16_t*>(sums), means);
    }
    return true;
}

}  // namespace

void boxBlurWith(const BoxBlurKernels& kern, _tmpQZSFImage* image, int radius, _tmpQZSFImage* mask,
                 _tmpSFObject* state, const int* weights, int threshold) {
    if (!state || !hasPixels(image)) return;
    const bool rgba = image->Format == kQZFormatRGBA8888 && image->PixelBytes == QZPixelBytes(kQZFormatRGBA8888);
    const bool bgr = image->Format == kQZFormatBGR888 && image->PixelBytes == QZPixelBytes(kQZFormatBGR888);
    if (!rgba && !bgr) return;  // other formats are left unchanged
    // The mask decides every pixel: without one of the image's size there is nothing to blend.
    if (!hasPixels(mask) || mask->Width != image->Width || mask->Height != image->Height) return;
    if (rgba && !weights) return;

    const int r = clampRadius(radius), K = 2 * r + 1;
    const int W = image->Width, H = image->Height;
    const WindowRange range{r, std::max(state->m_nFacePosTop, K), H - 2, std::max(state->m_nFacePosLeft, K),
                            std::min(state->m_nFacePosRight, W)};
    if (range.y0 > range.y1 || range.x0 >= range.x1) return;
    const int n = range.x1 - range.x0, mstep = mask->PixelBytes;
    const std::uint32_t F = meanFactor(K);
    const std::ptrdiff_t firstCentre = range.x0 - r;
    auto centres = [&](const _tmpQZSFImage* img, int cy) { return rowOf(img, cy) + firstCentre * img->PixelBytes; };

    if (bgr) {  // replaced by the mean where the mask allows
        forEachWindowRow(kern, image, range, [&](int cy, const std::uint16_t* sums, unsigned char* mean) {
            kern.windowMeans(sums, 3, K, n, F, mean);
            kern.replaceBgr(centres(image, cy), mean, centres(mask, cy), mstep, n, threshold);
        });
        return;
    }

    // Weights within 0..65536 blend without limiting: old + floor((mean - old) w / 65536), which
    // equals (old (65536 - w) + mean w) >> 16 and stays within 0..255.
    bool blendable = true;
    for (int i = 0; i < 256 && blendable; ++i) blendable = static_cast<unsigned>(weights[i]) <= 65536u;
    if (blendable) {
        alignas(16) std::int32_t blendWeights[256][4];
        packBlendWeights(weights, threshold, blendWeights);
        forEachWindowRow(kern, image, range, [&](int cy, const std::uint16_t* sums, unsigned char* means) {
            kern.blendWindowsRgba(sums, K, n, F, means, centres(image, cy), centres(mask, cy), mstep,
                                  blendWeights);
        });
        return;
    }
    forEachWindowRow(kern, image, range, [&](int cy, const std::uint16_t* sums, unsigned char* mean) {
        kern.windowMeans(sums, 4, K, n, F, mean);
        unsigned char* p = centres(image, cy);
        const unsigned char* mp = centres(mask, cy);
        for (int k = 0; k < n; ++k, p += 4, mp += mstep, mean += 4) {
            const int mv = *mp;
            if (mv <= threshold) continue;
            const std::int64_t w = weights[mv];
            for (int c = 0; c < 3; ++c) {
                const std::int64_t v = (p[c] * (65536 - w) + static_cast<std::int64_t>(mean[c]) * w) >> 16;
                p[c] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
            p[3] = 255;
        }
    });
}

void channelBlurWith(const BoxBlurKernels& kern, _tmpQZSFImage* image, int radius, unsigned char channel) {
    if (!hasPixels(image) || channel >= image->PixelBytes) return;
    const int r = clampRadius(radius), K = 2 * r + 1;
    const int W = image->Width, H = image->Height;
    const WindowRange range{r, K, H - 2, K, W - K};
    if (range.y0 > range.y1 || range.x0 >= range.x1) return;  // no window fits
    const int n = range.x1 - range.x0, step = image->PixelBytes;
    // All lanes of the pixel are summed (contiguous bytes); only the channel's mean is written.
    const std::uint32_t F = meanFactor(K);
    forEachWindowRow(kern, image, range, [&](int cy, const std::uint16_t* sums, unsigned char* mean) {
        kern.windowMeans(sums, step, K, n, F, mean);
        replaceChannel(rowOf(image, cy) + static_cast<std::ptrdiff_t>(range.x0 - r) * step, mean, step, channel, n);
    });
}

void CStackBlur::BoxBlur(_tmpQZSFImage* image, int radius, _tmpQZSFImage* mask, _tmpSFObject* state,
                         const int* weights, int threshold) {
    boxBlurWith(bestBoxBlurKernels(), image, radius, mask, state, weights, threshold);
}

void CStackBlur::BoxBlurRGBAWithChannel(_tmpQZSFImage* image, int radius, unsigned char channel) {
    channelBlurWith(bestBoxBlurKernels(), image, radius, channel);
}
