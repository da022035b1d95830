/*
 * Builds opaque RGBA buffers that are the same on every run, wraps them as platform images and
 * copies an image's bytes back out, so tests can compare plain vectors.
 */
#pragma once
// Small synthetic pictures for the image object's tests.
#include <cstdint>
#include <random>
#include <vector>

#include "platform/graphics/Image.h"

namespace imagetest {

// Opaque pixels whose colour bytes are all different: pixel i = (3i+1, 3i+2, 3i+3, 255).
inline std::vector<std::uint8_t> numberedRGBA(int width, int height) {
    std::vector<std::uint8_t> v(std::size_t(width) * height * 4);
    // Values wrap after 255, so bytes are distinct for up to 85 pixels; pixel 85 starts again at
    // 0.
    for (std::size_t i = 0; i < v.size() / 4; ++i) {
        v[4 * i + 0] = static_cast<std::uint8_t>(3 * i + 1);
        v[4 * i + 1] = static_cast<std::uint8_t>(3 * i + 2);
        v[4 * i + 2] = static_cast<std::uint8_t>(3 * i + 3);
        v[4 * i + 3] = 255;
    }
    return v;
}

inline std::vector<std::uint8_t> randomRGBA(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(std::size_t(width) * height * 4);
    // Alpha takes no random number, so the seed and size alone fix the colours.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng());
    return v;
}

inline plat::ImagePtr makeImage(int width, int height, std::vector<std::uint8_t> rgba,
                                plat::ImageOrientation orientation = plat::kOrientationUp) {
    return plat::Image::fromRGBA(width, height, std::move(rgba), orientation);
}

inline std::vector<std::uint8_t> pixelsOf(const plat::Image& image) {
    // Copies whole rows, including any padding at their ends.
    return {image.pixels(), image.pixels() + image.bytesPerRow() * std::size_t(image.pixelHeight())};
}

}  // namespace imagetest
