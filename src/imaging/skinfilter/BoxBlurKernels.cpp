// Portable box-blur kernels: SSE2 where the build has it, plain C++ otherwise and for tails.
#include "imaging/skinfilter/BoxBlurKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Sixteen bytes a step are widened to 16 bits by interleaving them with zeros, and the closing
// loop takes the n mod 16 lanes left over, or the whole row in a build without SSE2. Nothing
// saturates, so a sum past 65535 would wrap.
void addRowPortable(std::uint16_t* __restrict sums, const unsigned char* __restrict add, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
        auto* s = reinterpret_cast<__m128i*>(sums + i);
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(a, zero)));
        _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(a, zero)));
    }
#endif
    for (; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i]);
}

// The row in sub must already be part of sums. The difference may be negative and is then added
// modulo 65536, which still ends right: 300 with add 10 and sub 250 gains 65296, and 65596 wraps
// to 60.
void slideRowPortable(std::uint16_t* __restrict sums, const unsigned char* __restrict add,
                      const unsigned char* __restrict sub, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
        auto* s = reinterpret_cast<__m128i*>(sums + i);
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), lo));
        _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), hi));
    }
#endif
    for (; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i] - sub[i]);
}

// Any lane count, one lane at a time.
void windowMeansScalar(const std::uint16_t* sums, int lanes, int K, int n, std::uint32_t F, unsigned char* out) {
    for (int c = 0; c < lanes; ++c) {
        std::uint32_t h = 0;
        for (int j = 0; j < K; ++j) h += sums[j * lanes + c];
        // The product has to fit 32 bits, and F, about 2^24 / (K x K), decides the rounding: nine
        // values of 100 sum to 900, which gives 100 with F = 1864136 but 99 with F = 1864135.
        out[c] = static_cast<unsigned char>((h * F) >> 24);
        for (int k = 1; k < n; ++k) {
            // The entering column is added and the leaving one taken off, so the cost per window
            // does not depend on K.
            h += sums[(k + K - 1) * lanes + c];
            h -= sums[(k - 1) * lanes + c];
            out[k * lanes + c] = static_cast<unsigned char>((h * F) >> 24);
        }
    }
}

void windowMeansPortable(const std::uint16_t* sums, int lanes, int K, int n, std::uint32_t F, unsigned char* out) {
#if defined(__SSE2__)
    if (lanes <= 4) {
        // One pixel a vector: four lanes from its first sum (lanes beyond the pixel's own are
        // carried along and their bytes overwritten by the next pixel or left in the padding).
        const __m128i zero = _mm_setzero_si128();
        const __m128i f = _mm_set1_epi32(static_cast<int>(F));
        // Keeps the low 32 bits of each 64-bit half, making room for the odd lanes that are
        // shifted in above them.
        const __m128i low = _mm_set_epi32(0, -1, 0, -1);
        auto column = [&](int j) {
            return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + j * lanes)), zero);
        };
        auto put = [&](int k, __m128i h) {
            // SSE2 has no 32-bit low multiply, so lanes 0 and 2 are multiplied to 64-bit products
            // here and lanes 1 and 3 after a shift down.
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(h, f), 24);
            const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(h, 32), f), 24);
            const __m128i m = _mm_or_si128(_mm_and_si128(even, low), _mm_slli_epi64(odd, 32));
            const __m128i b = _mm_packus_epi16(_mm_packs_epi32(m, m), zero);
            const int word = _mm_cvtsi128_si32(b);
            // Four bytes are stored even for narrower pixels, so k must rise: with three lanes,
            // pixel k + 1 overwrites the stray byte of pixel k.
            std::memcpy(out + k * lanes, &word, 4);
        };
        __m128i h = zero;
        for (int j = 0; j < K; ++j) h = _mm_add_epi32(h, column(j));
        put(0, h);
        for (int k = 1; k < n; ++k) {
            h = _mm_add_epi32(h, _mm_sub_epi32(column(k + K - 1), column(k - 1)));
            put(k, h);
        }
        return;
    }
#endif
    windowMeansScalar(sums, lanes, K, n, F, out);
}

void replaceBgrPortable(unsigned char* __restrict p, const unsigned char* __restrict means,
                        const unsigned char* __restrict mp, int mstep, int n, int threshold) {
    // The comparison is strict: a threshold of 255 or more replaces nothing, a negative one
    // replaces each pixel.
    for (int k = 0; k < n; ++k, p += 3, mp += mstep, means += 3)
        if (*mp > threshold) std::memcpy(p, means, 3);
}

// One format-7 pixel from its means (alpha taken as 255), as the vector steps compute it.
void blendPixel(unsigned char* p, const unsigned char* mean, const std::int32_t* w) {
    for (int c = 0; c < 4; ++c) {
        const int m = c == 3 ? 255 : mean[c];
        // Rebuilds the weight from its two halves: 40000 is packed as 64 and 312, and 64 + 128 x
        // 312 = 40000.
        const int wc = (w[c] & 0xFFFF) + 128 * (w[c] >> 16);
        // The shift rounds down, not toward zero: at weight 32768 a difference of 1 adds 0, while
        // a difference of -1 subtracts 1.
        p[c] = static_cast<unsigned char>(p[c] + (((m - p[c]) * wc) >> 16));
    }
}

void blendWindowsRgbaPortable(const std::uint16_t* sums, int K, int n, std::uint32_t F, unsigned char* __restrict means,
                              unsigned char* __restrict p, const unsigned char* __restrict mp, int mstep,
                              const std::int32_t (*blendWeights)[4]) {
#if defined(__SSE2__)
    // Two pixels a step, the means kept in sixteen-bit lanes: the pairs (d, 128 d) . (wl, wh)
    // give d w exactly in 32 bits, and >> 16 is its floor.
    const __m128i zero = _mm_setzero_si128();
    const __m128i f = _mm_set1_epi32(static_cast<int>(F));
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    // ORs 255 into lanes 3 and 7, the alpha means, whatever their computed value.
    const __m128i opaque = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    auto column = [&](int j) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + 4 * j)), zero);
    };
    auto next = [&](__m128i h, int k) { return _mm_add_epi32(h, _mm_sub_epi32(column(k + K - 1), column(k - 1))); };
    auto mean = [&](__m128i h) {
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(h, f), 24);
        const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(h, 32), f), 24);
        return _mm_or_si128(_mm_and_si128(even, low), _mm_slli_epi64(odd, 32));
    };
    __m128i h = zero;  // the sum of the last window taken
    for (int j = 0; j < K; ++j) h = _mm_add_epi32(h, column(j));
    int k = 0;
    for (; k + 2 <= n; k += 2, mp += 2 * mstep, p += 8) {
        // At k = 0, h already holds window 0. Later it holds window k - 1, left by the second half
        // of the previous step, so exactly one advance is due.
        if (k > 0) h = next(h, k);
        const __m128i m0 = mean(h);
        h = next(h, k + 1);
        const __m128i mn = _mm_or_si128(_mm_packs_epi32(m0, mean(h)), opaque);
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blendWeights[mp[0]]));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blendWeights[mp[mstep]]));
        const __m128i old = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        const __m128i d = _mm_sub_epi16(mn, old);
        // d lies in -255..255, so 128 d reaches at most 32640 and still fits a signed 16-bit lane;
        // a shift of 8 would overflow.
        const __m128i d128 = _mm_slli_epi16(d, 7);
        const __m128i t0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, d128), w0), 16);
        const __m128i t1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, d128), w1), 16);
        // With weights in 0..65536 the result lies between the old value and the mean, so the
        // packing to bytes below has nothing to clamp.
        const __m128i v = _mm_add_epi16(old, _mm_packs_epi32(t0, t1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, zero));
    }
    // When n is 1 the loop above has not run and h is still window 0, hence the test on k. This is
    // the one place where the SSE2 path writes to means.
    if (k < n) {  // the last pixel of an odd row
        if (k > 0) h = next(h, k);
        const __m128i m = mean(h);
        const int word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(m, m), zero));
        std::memcpy(means, &word, 4);
        blendPixel(p, means, blendWeights[*mp]);
    }
#else
    windowMeansPortable(sums, 4, K, n, F, means);
    for (int k = 0; k < n; ++k, mp += mstep, p += 4, means += 4) blendPixel(p, means, blendWeights[*mp]);
#endif
}

const BoxBlurKernels kPortable{"portable", addRowPortable, slideRowPortable, windowMeansPortable, replaceBgrPortable,
                                 blendWindowsRgbaPortable};

}  // namespace

// Fills 256 rows, one per mask value. The AVX2 blend reads them with aligned loads, so the table
// must start on a 16-byte boundary.
void packBlendWeights(const int* weights, int threshold, std::int32_t (*blendWeights)[4]) {
    for (int i = 0; i < 256; ++i) {
        const bool blended = i > threshold;
        // The 16-bit multiply-add takes signed factors, which 65536 would not fit. Split at bit 7,
        // the halves are at most 127 and 512.
        const std::int32_t w = blended ? (weights[i] & 127) | ((weights[i] >> 7) << 16) : 0;
        blendWeights[i][0] = blendWeights[i][1] = blendWeights[i][2] = w;
        // Full weight towards the alpha mean of 255 gives p + (255 - p) = 255; at or below the
        // threshold the old alpha stays.
        blendWeights[i][3] = blended ? (65536 >> 7) << 16 : 0;
    }
}

void replaceChannel(unsigned char* __restrict p, const unsigned char* __restrict means, int pixelBytes, int channel,
                    int n) {
    int k = 0;
#if defined(__SSE2__)
    if (pixelBytes == 4) {  // four pixels a step: the channel's bytes from the means, the rest kept
        // Selects one byte in each 32-bit pixel: channel 1 gives 0x0000FF00, which is bytes 1, 5,
        // 9 and 13 of the vector.
        const __m128i pick = _mm_set1_epi32(0xFF << (8 * channel));
        for (; k + 4 <= n; k += 4) {
            auto* q = reinterpret_cast<__m128i*>(p + 4 * k);
            const __m128i mean = _mm_loadu_si128(reinterpret_cast<const __m128i*>(means + 4 * k));
            _mm_storeu_si128(q, _mm_or_si128(_mm_andnot_si128(pick, _mm_loadu_si128(q)), _mm_and_si128(pick, mean)));
        }
    }
#endif
    // Takes the last n mod 4 four-byte pixels, and whole rows for other pixel sizes.
    for (; k < n; ++k) p[k * pixelBytes + channel] = means[k * pixelBytes + channel];
}

const BoxBlurKernels& portableBoxBlurKernels() { return kPortable; }

#if !(defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)))
// The guard must stay the exact opposite of the one around the AVX2 kernels, or the function ends
// up defined twice or not at all.
const BoxBlurKernels* avx2BoxBlurKernels() { return nullptr; }
#endif

const BoxBlurKernels& bestBoxBlurKernels() {
    // The processor is asked on each call, and null selects the portable set. Both sets are static
    // objects, so the returned reference stays valid.
    const BoxBlurKernels* avx2 = avx2BoxBlurKernels();
    return avx2 ? *avx2 : kPortable;
}
