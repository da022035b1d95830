#include "imaging/image/PixelLayouts.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/image/QZImage.h"

namespace qzimage {

std::size_t rgbaBufferSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // The platform image's limits: nothing larger can come from a file, and a request beyond
    // them is refused rather than left to fail half-way through an allocation.
    if (width > plat::Image::kMaxSide || height > plat::Image::kMaxSide) return 0;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    if (w * h > plat::Image::kMaxPixels) return 0;
    return w * h * 4;
}

bool rgbaToSpecRGB(unsigned char* buffer, int width, int height) {
    if (!buffer || rgbaBufferSize(width, height) == 0) return false;
    const std::size_t w = std::size_t(width);
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[3 * w]);
    if (!row) return false;
    unsigned char* red = row.get();
    unsigned char* green = red + w;
    unsigned char* blue = green + w;
    // Row r lands at 3*w*r, never past its own unread RGBA bytes at 4*w*r, so going forwards is safe.
    for (std::size_t r = 0; r < std::size_t(height); ++r) {
        const unsigned char* src = buffer + 4 * w * r;
        for (std::size_t x = 0; x < w; ++x) {
            red[x] = src[4 * x + 0];
            green[x] = src[4 * x + 1];
            blue[x] = src[4 * x + 2];
        }
        std::memcpy(buffer + 3 * w * r, red, 3 * w);
    }
    return true;
}

bool specRGBToRGBA(unsigned char* buffer, int width, int height) {
    if (!buffer || rgbaBufferSize(width, height) == 0) return false;
    const std::size_t w = std::size_t(width);
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[4 * w]);
    if (!row) return false;
    unsigned char* out = row.get();
    // Row r grows from 3*w*r to 4*w*r; going backwards only overwrites rows already expanded.
    for (std::size_t r = std::size_t(height); r-- > 0;) {
        const unsigned char* red = buffer + 3 * w * r;
        const unsigned char* green = red + w;
        const unsigned char* blue = green + w;
        if constexpr (std::endian::native == std::endian::little) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t v = std::uint32_t(red[x]) | (std::uint32_t(green[x]) << 8) |
                                        (std::uint32_t(blue[x]) << 16) | 0xff000000u;
                std::memcpy(out + 4 * x, &v, 4);
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                out[4 * x + 0] = red[x];
                out[4 * x + 1] = green[x];
                out[4 * x + 2] = blue[x];
                out[4 * x + 3] = 255;
            }
        }
        std::memcpy(buffer + 4 * w * r, out, 4 * w);
    }
    return true;
}

}  // namespace qzimage

void ConvertRGBAToSpecRGB(unsigned char* buffer, int width, int height) {
    qzimage::rgbaToSpecRGB(buffer, width, height);
}

void ConvertSpecRGBToRGBA(unsigned char* buffer, int width, int height) {
    qzimage::specRGBToRGBA(buffer, width, height);
}
