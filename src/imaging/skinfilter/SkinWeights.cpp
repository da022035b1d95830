// Constant weight ramps of the skin masks.
#include "imaging/skinfilter/SkinFilter.h"

#include <array>

namespace {

// i x 240 / (255 x 255), cut (not rounded) to six decimals.
constexpr std::array<float, 256> makeByteWeights() {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // The product needs 64 bits: for i = 255 it is 61,200,000,000. Integer division does the
        // cutting: i = 1 gives 3690 (0.00369) and i = 255 gives 941176 (0.941176).
        long long micro = (long long)i * 240 * 1000000 / (255 * 255);
        t[i] = (float)((double)micro / 1000000.0);
    }
    return t;
}

constexpr std::array<float, 256> kByteWeights = makeByteWeights();

constexpr std::array<int, 256> makeLongWeights() {
    std::array<int, 256> t{};
    // Starts from the cut float and rounds to nearest: 0.00369 x 65536 is about 241.8, so entry 1
    // is 242.
    for (int i = 0; i < 256; ++i) t[i] = (int)((double)kByteWeights[i] * 65536.0 + 0.5);
    return t;
}

constexpr std::array<int, 256> kLongWeights = makeLongWeights();

// Stops the build if a change to either formula shifts these end values.
static_assert(kLongWeights[1] == 242 && kLongWeights[255] == 61681);

}  // namespace

// A built-in array cannot be initialised from a std::array, so the macros spell out all 256
// elements.
#define QZSF_EXPAND16(T, i) T[i], T[i + 1], T[i + 2], T[i + 3], T[i + 4], T[i + 5], T[i + 6], T[i + 7], \
    T[i + 8], T[i + 9], T[i + 10], T[i + 11], T[i + 12], T[i + 13], T[i + 14], T[i + 15]
#define QZSF_EXPAND256(T) QZSF_EXPAND16(T, 0), QZSF_EXPAND16(T, 16), QZSF_EXPAND16(T, 32), \
    QZSF_EXPAND16(T, 48), QZSF_EXPAND16(T, 64), QZSF_EXPAND16(T, 80), QZSF_EXPAND16(T, 96),    \
    QZSF_EXPAND16(T, 112), QZSF_EXPAND16(T, 128), QZSF_EXPAND16(T, 144), QZSF_EXPAND16(T, 160), \
    QZSF_EXPAND16(T, 176), QZSF_EXPAND16(T, 192), QZSF_EXPAND16(T, 208), QZSF_EXPAND16(T, 224), \
    QZSF_EXPAND16(T, 240)

// The extern declarations in SkinFilter.h give these constants external linkage; without that
// include they would be local to this source.
constexpr float QZSFWEIGHT_BYTE[256] = {QZSF_EXPAND256(kByteWeights)};
constexpr int QZSFWEIGHT_BYTE_LONG[256] = {QZSF_EXPAND256(kLongWeights)};
