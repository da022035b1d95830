#pragma once
// Row kernels of the box blur, one set per instruction set. The blur keeps, for every byte lane
// of a row span, the sum of that lane over the K rows of the current window (column sums, 16 bits:
// K x 255 <= 51255), then runs along the row for the K-column window sums and their means.
// Every set computes the same exact integers, so all of them give identical pixels.
#include <cstdint>

#include "imaging/image/ImageRecords.h"
#include "imaging/skinfilter/SFObject.h"

struct BoxBlurKernels {
    const char* name;
    // sums[i] += add[i] for n lanes.
    void (*addRow)(std::uint16_t* sums, const unsigned char* add, int n);
    // sums[i] += add[i] - sub[i] for n lanes.
    void (*slideRow)(std::uint16_t* sums, const unsigned char* add, const unsigned char* sub, int n);
    // Means of n windows K columns wide over pixels of `lanes` lanes: window k covers the
    // columns k .. k + K - 1 of sums; out[k * lanes + c] = (window sum x F) >> 24. sums is
    // readable 8 lanes past its last column and out writable 16 bytes past its last pixel.
    void (*windowMeans)(const std::uint16_t* sums, int lanes, int K, int n, std::uint32_t F, unsigned char* out);
    // Format-1 replace: the three bytes of each of n pixels become its means where byte 0 of its
    // mask pixel is above threshold. means is readable 16 bytes past its last pixel.
    void (*replaceBgr)(unsigned char* p, const unsigned char* means, const unsigned char* mask, int maskStep, int n,
                       int threshold);
    // Format-7 windows fused with their blend: n pixels p (the windows' centres) become
    // p[c] + floor((mean[c] - p[c]) w[c] / 65536), with the alpha mean taken as 255 and
    // w = blendWeights[mask byte 0], each packed as (w & 127) | (w >> 7) << 16 (see
    // packBlendWeights). means is scratch of 4 n + 16 bytes.
    void (*blendWindowsRgba)(const std::uint16_t* sums, int K, int n, std::uint32_t F, unsigned char* means,
                             unsigned char* p, const unsigned char* mask, int maskStep,
                             const std::int32_t (*blendWeights)[4]);
};

// Blend weights per mask value for weights within 0..65536: 0 at or below the threshold (the
// pixel stays as it is), else the colour weight for bytes 0..2 and 65536 for alpha (opaque).
void packBlendWeights(const int* weights, int threshold, std::int32_t (*blendWeights)[4]);

// Byte `channel` of each of n pixels (pixelBytes apart) becomes that byte of its means (same layout).
void replaceChannel(unsigned char* p, const unsigned char* means, int pixelBytes, int channel, int n);

// Plain SSE2 (or scalar) kernels: run everywhere.
const BoxBlurKernels& portableBoxBlurKernels();
// AVX2 kernels, or null when the processor lacks AVX2.
const BoxBlurKernels* avx2BoxBlurKernels();
// The fastest set this processor runs.
const BoxBlurKernels& bestBoxBlurKernels();

// CStackBlur's two operations with a chosen kernel set (the class uses the best one).
void boxBlurWith(const BoxBlurKernels& kernels, _tmpQZSFImage* image, int radius, _tmpQZSFImage* mask,
                 _tmpSFObject* state, const int* weights, int threshold);
void channelBlurWith(const BoxBlurKernels& kernels, _tmpQZSFImage* image, int radius, unsigned char channel);
