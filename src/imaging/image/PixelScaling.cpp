// Nearest-sample scaling, quarter and half turns, and the reduced planar copy of the backlight
// enhancer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/image/PixelLayouts.h"
#include "imaging/image/QZImage.h"

namespace {

// Source index for a scaled position, clamped into [0, count - 1] so that a ratio that does not
// match the two sizes can never read outside the source.
inline int clampedIndex(double position, int count) {
    if (!(position > 0)) return 0;
    if (position >= double(count - 1)) return count - 1;
    return int(position);
}

// Column table: destination column j takes source column int(j / xRatio).
std::unique_ptr<int[]> columnTable(int dstWidth, int srcWidth, double xRatio) {
    std::unique_ptr<int[]> cols(new (std::nothrow) int[std::size_t(dstWidth)]);
    if (!cols) return cols;
    for (int j = 0; j < dstWidth; ++j) cols[j] = clampedIndex(double(j) / xRatio, srcWidth);
    return cols;
}

bool validScaleArguments(const unsigned char* src, int srcWidth, int srcHeight, const unsigned char* dst,
                         int dstWidth, int dstHeight, double xRatio, double yRatio) {
    return src && dst && srcWidth > 0 && srcHeight > 0 && dstWidth > 0 && dstHeight > 0 && xRatio > 0 &&
           yRatio > 0;
}

inline void copyPixel(unsigned char* dst, const unsigned char* src) { std::memcpy(dst, src, 4); }

}  // namespace

void scalebySampleRGBA(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst,
                       int dstWidth, int dstHeight, double xRatio, double yRatio) {
    if (!validScaleArguments(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, xRatio, yRatio)) return;
    std::unique_ptr<int[]> cols = columnTable(dstWidth, srcWidth, xRatio);
    if (!cols) return;
    const float rowStep = float(1.0 / yRatio);
    const std::size_t srcPitch = std::size_t(srcWidth) * 4, dstPitch = std::size_t(dstWidth) * 4;
    for (int k = 0; k < dstHeight; ++k) {
        const float position = float(k) * rowStep;
        const unsigned char* srcRow = src + std::size_t(clampedIndex(position, srcHeight)) * srcPitch;
        unsigned char* dstRow = dst + std::size_t(k) * dstPitch;
        for (int j = 0; j < dstWidth; ++j)
            copyPixel(dstRow + 4 * std::size_t(j), srcRow + 4 * std::size_t(cols[j]));
    }
}

void scalebySampleRGB(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                      int dstHeight, double xRatio, double yRatio) {
    if (!validScaleArguments(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, xRatio, yRatio)) return;
    std::unique_ptr<int[]> cols = columnTable(dstWidth, srcWidth, xRatio);
    if (!cols) return;
    // A whole number of source rows per destination row.
    const double inverse = 1.0 / yRatio;
    const std::size_t rowStep = inverse >= double(srcHeight) ? std::size_t(srcHeight) : std::size_t(inverse);
    const std::size_t sw = std::size_t(srcWidth), dw = std::size_t(dstWidth);
    std::size_t srcRowIndex = 0;
    for (int k = 0; k < dstHeight; ++k, srcRowIndex += rowStep) {
        const std::size_t row =
            srcRowIndex < std::size_t(srcHeight) ? srcRowIndex : std::size_t(srcHeight) - 1;
        const unsigned char* s = src + row * 3 * sw;
        unsigned char* d = dst + std::size_t(k) * 3 * dw;
        for (int plane = 0; plane < 3; ++plane) {
            const unsigned char* sp = s + plane * sw;
            unsigned char* dp = d + plane * dw;
            for (std::size_t j = 0; j < dw; ++j) dp[j] = sp[cols[j]];
        }
    }
}

void RotateBuffer(const unsigned char* src, int width, int height, int orientation, unsigned char* dst) {
    if (!src || !dst) return;
    const std::size_t size = qzimage::rgbaBufferSize(width, height);
    if (size == 0) return;
    const std::size_t W = std::size_t(width), H = std::size_t(height);
    switch (orientation) {
        case plat::kOrientationDown:  // half turn, W wide
            for (std::size_t y = 0; y < H; ++y) {
                const unsigned char* s = src + (H - 1 - y) * W * 4;
                unsigned char* d = dst + y * W * 4;
                for (std::size_t x = 0; x < W; ++x) copyPixel(d + 4 * x, s + 4 * (W - 1 - x));
            }
            break;
        case plat::kOrientationLeft:  // source (y, x) -> destination row W-1-x, column y; H wide
            for (std::size_t r = 0; r < W; ++r) {
                unsigned char* d = dst + r * H * 4;
                const unsigned char* s = src + (W - 1 - r) * 4;
                for (std::size_t c = 0; c < H; ++c) copyPixel(d + 4 * c, s + c * W * 4);
            }
            break;
        case plat::kOrientationRight:  // source (y, x) -> destination row x, column H-1-y; H wide
            for (std::size_t r = 0; r < W; ++r) {
                unsigned char* d = dst + r * H * 4;
                const unsigned char* s = src + r * 4;
                for (std::size_t c = 0; c < H; ++c) copyPixel(d + 4 * c, s + (H - 1 - c) * W * 4);
            }
            break;
        default:
            std::memcpy(dst, src, size);
            break;
    }
}

unsigned CreateZoomASMImgByBrScalingLib(QZASMImg* in, QZASMImg* out, long box) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!in || !in->red) return 0;
    const unsigned W = std::uint16_t(in->width), H = std::uint16_t(in->height);
    if (W == 0 || H == 0) return 0;  // nothing to reduce (and no division by zero)

    // (long side, short side); an unknown box gets the default 640 x 480.
    unsigned longSide = 640, shortSide = 480;
    if (box == 1) {
        longSide = 320;
        shortSide = 240;
    } else if (box == 2) {
        longSide = 1024;
        shortSide = 768;
    }
    const unsigned boxWidth = W > H ? longSide : shortSide;
    const unsigned boxHeight = W > H ? shortSide : longSide;

    unsigned p = (W * boxHeight >= H * boxWidth) ? (100 * boxWidth) / W : (100 * boxHeight) / H;
    if (p == 0) p = 1;
    if (p > 100) p = 100;

    // A very long, thin image would round one side to 0; it keeps at least one row and column.
    int outWidth = int(std::uint16_t((W * p) / 100));
    int outHeight = int(std::uint16_t((H * p) / 100));
    if (outWidth == 0) outWidth = 1;
    if (outHeight == 0) outHeight = 1;
    auto* buffer =
        static_cast<unsigned char*>(std::malloc(std::size_t(outWidth) * std::size_t(outHeight) * 3));
    if (!buffer) return 0;
    out->width = outWidth;
    out->height = outHeight;
    out->type = 1;
    out->pitch = 3 * outWidth;
    out->red = buffer;
    out->green = buffer + outWidth;
    out->blue = buffer + 2 * outWidth;
    scalebySampleRGB(in->red, int(W), int(H), buffer, outWidth, outHeight, double(outWidth) / double(W),
                     double(outHeight) / double(H));
    return p;
}
