// AVX2 box-blur kernels, compiled for AVX2 function by function and chosen at run time, so the
// library still runs on processors with SSE2 only. Only intrinsics and local helpers are used
// inside: no inline function shared with other files is ever compiled for AVX2.
#include "imaging/skinfilter/BoxBlurKernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include <cstring>

#define OMBRIX_AVX2 __attribute__((target("avx2")))

namespace {

OMBRIX_AVX2 void addRowAvx2(std::uint16_t* __restrict sums, const unsigned char* __restrict add, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i)));
        auto* s = reinterpret_cast<__m256i*>(sums + i);
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), a));
    }
    for (; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i]);
}

OMBRIX_AVX2 void slideRowAvx2(std::uint16_t* __restrict sums, const unsigned char* __restrict add,
                              const unsigned char* __restrict sub, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i)));
        auto* s = reinterpret_cast<__m256i*>(sums + i);
        _mm256_storeu_si256(s, _mm256_add_epi16(_mm256_loadu_si256(s), _mm256_sub_epi16(a, b)));
    }
    for (; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i] - sub[i]);
}

// Column j of pixels with L = 3 or 4 lanes as four 32-bit values (a fourth lane of a
// three-lane pixel is 0).
template <int L>
OMBRIX_AVX2 inline __m128i column4(const std::uint16_t* sums, int j) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + L * j));
    if constexpr (L == 3) return _mm_cvtepu16_epi32(_mm_and_si128(v, _mm_set_epi32(0, 0, 0xFFFF, -1)));
    else return _mm_cvtepu16_epi32(v);
}
// Columns j and j + 1.
template <int L>
OMBRIX_AVX2 inline __m256i column8(const std::uint16_t* sums, int j) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + L * j));
    if constexpr (L == 3)  // lanes 0 1 2 . 3 4 5 .
        v = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 11, -1, -1));
    return _mm256_cvtepu16_epi32(v);
}

// D(k) = column(k + K - 1) - column(k - 1): window k is window k - 1 plus D(k).
template <int L>
OMBRIX_AVX2 inline __m128i step4(const std::uint16_t* sums, int K, int k) {
    return _mm_sub_epi32(column4<L>(sums, k + K - 1), column4<L>(sums, k - 1));
}
// D(k) and D(k + 1).
template <int L>
OMBRIX_AVX2 inline __m256i step8(const std::uint16_t* sums, int K, int k) {
    return _mm256_sub_epi32(column8<L>(sums, k + K - 1), column8<L>(sums, k - 1));
}

OMBRIX_AVX2 inline void putMean4(unsigned char* out, __m128i h, __m128i f) {
    const __m128i m = _mm_srli_epi32(_mm_mullo_epi32(h, f), 24);
    const __m128i b = _mm_packus_epi16(_mm_packus_epi32(m, m), m);
    const int word = _mm_cvtsi128_si32(b);
    std::memcpy(out, &word, 4);
}

// Sum of window 0: columns 0 .. K - 1.
template <int L>
OMBRIX_AVX2 inline __m128i firstWindow(const std::uint16_t* sums, int K) {
    __m256i acc = _mm256_setzero_si256();
    int j = 0;
    for (; j + 2 <= K; j += 2) acc = _mm256_add_epi32(acc, column8<L>(sums, j));
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    if (j < K) h = _mm_add_epi32(h, column4<L>(sums, j));
    return h;
}

// Four windows a step over four-lane pixels: pa holds the sums of windows k and k + 1, pb those
// of k + 2 and k + 3. Window k + 4 is window k + 2 plus D(k + 3) + D(k + 4), so the two
// registers leapfrog each other by whole pairs and the dependent chain is two additions per
// four windows.
struct WindowPairs {
    __m256i pa, pb;
};

// Windows 0 .. 3 from h = window 0.
template <int L>
OMBRIX_AVX2 inline WindowPairs firstPairs(const std::uint16_t* sums, int K, __m128i h) {
    const __m128i h1 = _mm_add_epi32(h, step4<L>(sums, K, 1));
    const __m128i h2 = _mm_add_epi32(h1, step4<L>(sums, K, 2));
    const __m128i h3 = _mm_add_epi32(h2, step4<L>(sums, K, 3));
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(h), h1, 1),
            _mm256_inserti128_si256(_mm256_castsi128_si256(h2), h3, 1)};
}

// From windows k - 4 .. k - 1 to k .. k + 3.
template <int L>
OMBRIX_AVX2 inline void nextPairs(const std::uint16_t* sums, int K, int k, WindowPairs& w) {
    const __m256i ea = _mm256_add_epi32(step8<L>(sums, K, k - 1), step8<L>(sums, K, k));
    const __m256i eb = _mm256_add_epi32(step8<L>(sums, K, k + 1), step8<L>(sums, K, k + 2));
    w.pa = _mm256_add_epi32(w.pb, ea);
    w.pb = _mm256_add_epi32(w.pa, eb);
}

// The sixteen means of the four windows in order, sixteen-bit lanes.
OMBRIX_AVX2 inline __m256i pairMeans(const WindowPairs& w, __m256i f8) {
    const __m256i ma = _mm256_srli_epi32(_mm256_mullo_epi32(w.pa, f8), 24);
    const __m256i mb = _mm256_srli_epi32(_mm256_mullo_epi32(w.pb, f8), 24);
    // packus gives the lane halves windows (k, k + 2) and (k + 1, k + 3): put them in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(ma, mb), 0xD8);
}

OMBRIX_AVX2 inline __m128i bytesOf(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}

// Means of n windows over pixels of L = 3 or 4 lanes; the last n mod 4 one at a time.
template <int L>
OMBRIX_AVX2 void windowMeansOf(const std::uint16_t* sums, int K, int n, std::uint32_t F, unsigned char* out) {
    const __m128i f4 = _mm_set1_epi32(static_cast<int>(F));
    __m128i h = firstWindow<L>(sums, K);
    int k = 0;
    if (n >= 4) {
        WindowPairs w = firstPairs<L>(sums, K, h);
        const __m256i f8 = _mm256_set1_epi32(static_cast<int>(F));
        for (;;) {
            __m128i b = bytesOf(pairMeans(w, f8));
            if constexpr (L == 3)  // drop every fourth byte; the store's last four bytes are rewritten next
                b = _mm_shuffle_epi8(b, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + L * k), b);
            k += 4;
            if (k + 4 > n) break;
            nextPairs<L>(sums, K, k, w);
        }
        h = _mm256_extracti128_si256(w.pb, 1);  // window k - 1
    } else {
        putMean4(out, h, f4);
        k = 1;
    }
    for (; k < n; ++k) {
        h = _mm_add_epi32(h, step4<L>(sums, K, k));
        putMean4(out + L * k, h, f4);
    }
}

OMBRIX_AVX2 void windowMeansAvx2(const std::uint16_t* sums, int lanes, int K, int n, std::uint32_t F,
                                 unsigned char* out) {
    if (lanes == 4) windowMeansOf<4>(sums, K, n, F, out);
    else if (lanes == 3) windowMeansOf<3>(sums, K, n, F, out);
    else portableBoxBlurKernels().windowMeans(sums, lanes, K, n, F, out);
}

// Eight pixels (24 bytes) a step: the mask bytes above the threshold, spread to their pixels'
// three bytes, pick the means over the old bytes.
OMBRIX_AVX2 void replaceBgrAvx2(unsigned char* __restrict p, const unsigned char* __restrict means,
                                const unsigned char* __restrict mp, int mstep, int n, int threshold) {
    if (threshold >= 255) return;
    const __m128i least = _mm_set1_epi8(static_cast<char>(threshold < 0 ? 0 : threshold + 1));
    const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i spreadLo = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i spreadHi = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    auto maskBytes = [mp, mstep](int i) {  // byte 0 of mask pixels i .. i + 3 at bytes 0, 4, 8, 12
        const unsigned char* m = mp + i * mstep;
        return mstep == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(m))
                          : _mm_setr_epi32(m[0], m[mstep], m[2 * mstep], m[3 * mstep]);
    };
    int k = 0;
    for (; k + 8 <= n; k += 8, p += 24, means += 24) {
        const __m128i m = _mm_unpacklo_epi32(_mm_shuffle_epi8(maskBytes(k), gather),
                                             _mm_shuffle_epi8(maskBytes(k + 4), gather));
        const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(m, least), m);  // m >= threshold + 1
        const __m128i lo = _mm_blendv_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(means)),
                                           _mm_shuffle_epi8(above, spreadLo));
        const __m128i hi = _mm_blendv_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(means + 16)),
                                           _mm_shuffle_epi8(above, spreadHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), hi);
    }
    if (k < n) portableBoxBlurKernels().replaceBgr(p, means, mp + k * mstep, mstep, n - k, threshold);
}

// Window means and blend in one pass, four pixels a step. The means stay in sixteen-bit lanes;
// each pixel's four packed weights are one table row, and the pairs (d, 128 d) . (wl, wh) give
// d w exactly. The last n mod 4 pixels go through the means row.
OMBRIX_AVX2 void blendWindowsRgbaAvx2(const std::uint16_t* sums, int K, int n, std::uint32_t F,
                                      unsigned char* __restrict means, unsigned char* __restrict p,
                                      const unsigned char* __restrict mp, int mstep,
                                      const std::int32_t (*blendWeights)[4]) {
    auto weightRow = [blendWeights](const unsigned char* m) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(blendWeights[*m]));
    };
    const __m128i f4 = _mm_set1_epi32(static_cast<int>(F));
    __m128i h = firstWindow<4>(sums, K);
    int k = 0;     // windows whose means are known
    int tail = 0;  // first window blended from the means row (p and mp point at it)
    if (n >= 4) {
        WindowPairs w = firstPairs<4>(sums, K, h);
        const __m256i f8 = _mm256_set1_epi32(static_cast<int>(F));
        const __m256i opaque = _mm256_set1_epi64x(static_cast<long long>(0x00FF000000000000ull));
        for (;;) {
            const __m256i mn = _mm256_or_si256(pairMeans(w, f8), opaque);
            const __m256i old = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            const __m256i d = _mm256_sub_epi16(mn, old);
            const __m256i d128 = _mm256_slli_epi16(d, 7);
            // unpacklo takes pixels k and k + 2, unpackhi k + 1 and k + 3.
            const __m256i w02 = _mm256_inserti128_si256(_mm256_castsi128_si256(weightRow(mp)), weightRow(mp + 2 * mstep), 1);
            const __m256i w13 =
                _mm256_inserti128_si256(_mm256_castsi128_si256(weightRow(mp + mstep)), weightRow(mp + 3 * mstep), 1);
            const __m256i t0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, d128), w02), 16);
            const __m256i t1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, d128), w13), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytesOf(_mm256_add_epi16(old, _mm256_packs_epi32(t0, t1))));
            k += 4;
            p += 16;
            mp += 4 * mstep;
            if (k + 4 > n) break;
            nextPairs<4>(sums, K, k, w);
        }
        h = _mm256_extracti128_si256(w.pb, 1);  // window k - 1
        tail = k;
    } else {
        putMean4(means, h, f4);
        k = 1;
    }
    for (; k < n; ++k) {
        h = _mm_add_epi32(h, step4<4>(sums, K, k));
        putMean4(means + 4 * k, h, f4);
    }
    const unsigned char* mean = means + 4 * tail;
    for (int i = tail; i < n; ++i, p += 4, mp += mstep, mean += 4) {
        const std::int32_t* w = blendWeights[*mp];
        for (int c = 0; c < 4; ++c) {
            const int m = c == 3 ? 255 : mean[c];
            const int wc = (w[c] & 0xFFFF) + 128 * (w[c] >> 16);
            p[c] = static_cast<unsigned char>(p[c] + (((m - p[c]) * wc) >> 16));
        }
    }
}

const BoxBlurKernels kAvx2{"avx2", addRowAvx2, slideRowAvx2, windowMeansAvx2, replaceBgrAvx2, blendWindowsRgbaAvx2};

}  // namespace

const BoxBlurKernels* avx2BoxBlurKernels() {
    __builtin_cpu_init();  // safe to repeat; needed when called before the constructors have run
    return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

#endif
