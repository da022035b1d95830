#pragma once
// Shared set-up of one span: its clipped columns and the texture position at the first column.
#include <cstdint>
#include <cstring>

#include "imaging/raster/KX2Draw.h"

namespace kx2 {

// ceil as the rasteriser rounds (t + 0.999999 toward zero), limited to lo..hi before any
// conversion so that far-off coordinates never overflow an int.
inline int ceilClamp(float t, int lo, int hi) {
    if (!(t > static_cast<float>(lo))) return lo;
    if (t >= static_cast<float>(hi)) return hi;
    const int c = static_cast<int>(t + 0.999999f);
    return c < lo ? lo : (c > hi ? hi : c);
}

struct Span {
    int c0, c1;   // columns [c0, c1)
    float u, v;   // texels at c0
};

inline bool spanSetup(const KX2ScanState* s, const KX2DrawContext* ctx, Span* out) {
    const int width = ctx->x1 - ctx->x0;
    out->c0 = ceilClamp(s->leftX, 0, width);
    out->c1 = ceilClamp(s->rightX, 0, width);
    if (out->c0 >= out->c1) return false;
    const float d = static_cast<float>(out->c0) - s->leftX;
    out->u = s->u + s->dudx * d;
    out->v = s->v + s->dvdx * d;
    return true;
}

// Channels of a pixel: three table channels (blue, green, red) for formats 0..5, four bytes by
// position for format 7.
struct Texel {
    unsigned c[4];
};

inline std::uint32_t readWord(const unsigned char* p, int bytes) {
    std::uint32_t w = 0;
    for (int i = 0; i < bytes; ++i) w |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return w;
}

// Writes only the pixel's own bytes: the bytes beyond it are what the keep mask preserves.
inline void writeWord(unsigned char* p, int bytes, std::uint32_t w) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(w >> (8 * i));
}

}  // namespace kx2
