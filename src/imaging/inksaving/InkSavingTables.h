#pragma once
// Constant tables of the ink-saving filters. The formula tables are computed at compile time;
// the designed curves come from tools/enhancer_curves.cpp.
#include <array>
#include <cstdint>

#include "imaging/inksaving/InkSavingCurves.h"

// 255 x i: the numerator of the colour dodge.
inline constexpr std::array<std::uint16_t, 256> UCDodgeLUT = [] {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = std::uint16_t(255 * i);
    return t;
}();

// round(65536 / (255 - i)), 0 for 255: the reciprocal of the dodge denominator.
inline constexpr std::array<int, 256> IvtRevLUT = [] {
    std::array<int, 256> t{};
    for (int i = 0; i < 255; ++i) {
        const int d = 255 - i;
        t[i] = (2 * 65536 + d) / (2 * d);
    }
    t[255] = 0;
    return t;
}();

// 255 - i, with 0 mapped to 254 so that no inverted sample is pure white.
inline constexpr std::array<std::uint8_t, 256> IvtLUT = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = std::uint8_t(255 - i);
    t[0] = 254;
    return t;
}();

// floor(s / 19) for every sum of 19 bytes.
inline constexpr std::array<std::uint8_t, 4864> FastDivMaskLUT = [] {
    std::array<std::uint8_t, 4864> t{};
    for (int s = 0; s < 4864; ++s) t[s] = std::uint8_t(s / 19);
    return t;
}();

// Colour dodge of base b with blend v: about 255 x b / (255 - v).
inline int QZEcoDodge(int b, int v) {
    if (b + v >= 255) return 255;
    const int d = int((std::uint32_t(UCDodgeLUT[b]) * std::uint32_t(IvtRevLUT[v])) >> 16);
    return d < 255 ? d : 255;
}
