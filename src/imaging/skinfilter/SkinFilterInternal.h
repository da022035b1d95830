#pragma once
// Small helpers shared by the skin filter's files.
#include <cmath>
#include <cstdint>
#include <limits>

#include "imaging/image/ImageRecords.h"
#include "imaging/image/PixelFormat.h"

namespace skinfilter {

// Conversion toward zero that stays defined for values outside int and for NaN (0).
inline int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return (int)v;
}

inline int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Rows are at least width x pixel bytes apart, and the pixel size matches the format.
inline bool hasSanePitch(const _tmpQZSFImage& im) {
    const int pb = QZPixelBytes(im.Format);
    return pb > 0 && im.PixelBytes == pb && (std::int64_t)im.MemPitch >= (std::int64_t)im.Width * pb;
}

inline unsigned char* rowOf(const _tmpQZSFImage& im, int y) {
    return reinterpret_cast<unsigned char*>(im.pBuffer) + (std::ptrdiff_t)y * im.MemPitch;
}

}  // namespace skinfilter
