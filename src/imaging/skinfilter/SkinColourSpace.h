#pragma once
// Fixed-point lightness, saturation and hue of the skin-likeness mask.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace skinfilter {

// Lightness, saturation and hue (fraction of a turn), all 16.16, of a colour whose channels have
// already been taken through QZSFWEIGHT_BYTE_LONG.
struct Lsh {
    int L, S, H;
};

// Division tables of one GetObjMask call.
struct DivisionTables {
    int* lWeight_Test;     // 2^24 / i, entry 0 is 0
    float* fWeight_Test2;  // i / 65536
};

inline Lsh toLsh(int r, int g, int b, const DivisionTables& t) {
    // The largest is picked testing red first, then green.
    int mx, mn;
    if (r >= g && r >= b) {
        mx = r;
        mn = std::min(g, b);
    } else if (g >= b) {
        mx = g;
        mn = std::min(r, b);
    } else {
        mx = b;
        mn = std::min(r, g);
    }
    const int d = mx - mn;
    const int s = mx + mn;
    Lsh out;
    out.L = s >> 1;
    if (d <= 0) {
        out.S = 0;
        out.H = 0;
        return out;
    }
    const int inv = t.lWeight_Test[d];
    const float fd = t.fWeight_Test2[d];
    const float fs = t.fWeight_Test2[s];
    const float sat = out.L <= 32768 ? fd / fs : fd / (2.0f - fs);
    out.S = (int)(sat * 65536.0f);
    std::int64_t h;  // sixths of a turn, 24 fraction bits
    if (mx == r) {
        h = g < b ? (5LL << 24) + (std::int64_t)(r - b) * inv : (1LL << 24) - (std::int64_t)(r - g) * inv;
    } else if (mx == g) {
        h = b < r ? (1LL << 24) + (std::int64_t)(g - r) * inv : (3LL << 24) - (std::int64_t)(g - b) * inv;
    } else {
        h = r < g ? (3LL << 24) + (std::int64_t)(b - g) * inv : (5LL << 24) - (std::int64_t)(b - r) * inv;
    }
    // One sixth is 10923 / 65536 of a turn; the product needs 64 bits past half a turn.
    out.H = (int)(((h >> 8) * 10923) >> 16);
    return out;
}

inline int hueDistance(int a, int b) {
    int d = std::abs(a - b);
    if (d > 32768) d = 65536 - d;
    return d;
}


// Fills the division tables (lWeight 65,536 ints, fWeight 131,072 floats).
inline void fillDivisionTables(int* lWeight, float* fWeight) {
    lWeight[0] = 0;  // 0 instead of a division by zero; d is never 0 where it is read
    for (int i = 1; i < 65536; ++i) lWeight[i] = (1 << 24) / i;
    for (int i = 0; i < 131072; ++i) fWeight[i] = (float)i / 65536.0f;
    fWeight[65536] = 1.0f;
}

}  // namespace skinfilter
