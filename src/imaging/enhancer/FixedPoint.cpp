/*
 * Multiplies and divides 16.16 numbers on unsigned magnitudes and restores the sign last, so
 * negative operands follow the same path as positive ones.
 */
#include "imaging/enhancer/FixedPoint.h"

namespace {
// Subtracting in unsigned arithmetic gives INT_MIN a magnitude, 2147483648, where -v would
// overflow.
std::uint32_t magnitude(int v) { return v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v); }
int withSign(std::uint32_t mag, bool negative) { return negative ? int(0u - mag) : int(mag); }
}  // namespace

int F16p16_Mult(int a, int b) {
    const std::uint64_t product = std::uint64_t(magnitude(a)) * magnitude(b);
    const auto mag = std::uint32_t(product >> 16);
    return withSign(mag, (a < 0) != (b < 0));
}

int F16p16_Div(int a, int b) {
    if (b == 0) return 0;
    const std::uint32_t A = magnitude(a), B = magnitude(b);
    const std::uint32_t q = A / B;
    std::uint32_t r = A - q * B;
    std::uint32_t fraction = 0;
    std::uint32_t d = B;
    // For 1.0 / 2.0, r = 65536 first equals d at k = 15, which gives 32768, or 0.5.
    for (int k = 16; k >= 0; --k, d >>= 1) {
        if (r > d) {
            fraction |= 1u << k;
            r -= d;
        } else if (r == d) {
            fraction |= 1u << k;
            break;
        }
    }
    return withSign(q * 65536u + fraction, (a < 0) != (b < 0));
}
