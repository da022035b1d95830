// Red-eye correction. The library itself never fills red-eye data; a caller that does gets the
// eyes' pixels pulled from red towards the mean of green and blue, weighted by each eye's mask.
#include <algorithm>
#include <cstring>

#include "imaging/enhancer/SmartPortrait.h"

namespace {
inline int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
}  // namespace

// Clamped coordinates repeat border pixels, so at (0, 0) the corner weight counts four times and
// the sum still has nine terms, 0 to 2295 in total. Both mask sizes must be at least 1, or
// std::clamp gets an upper bound below its lower one; EIPRedEyeCorrect skips such masks first.
int UtilGetMaskRegion(const std::uint8_t* mask, int maskWidth, int maskHeight, int x, int y) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int mx = std::clamp(x + dx, 0, maskWidth - 1), my = std::clamp(y + dy, 0, maskHeight - 1);
            sum += mask[std::size_t(my) * std::size_t(maskWidth) + std::size_t(mx)];
        }
    return sum;
}

void UtilPrintAreaTransform(const QZFaceRect* faceArea, const int* origin, int orientation,
                            const KakouImg* img, QZFaceRect* printArea) {
    int w = faceArea->right - faceArea->left + 1, h = faceArea->bottom - faceArea->top + 1;
    if (orientation == 2 || orientation == 3) std::swap(w, h);
    // A face area of 100 x 50 at origin (10, 20) with orientation 2 becomes 50 x 100 and ends at
    // (59, 119). An area wholly outside the image comes out with right below left or bottom below
    // top, and the loops of EIPRedEyeCorrect then run zero times.
    printArea->left = std::max(origin[0], 0);
    printArea->top = std::max(origin[1], 0);
    printArea->right = std::min(origin[0] + w - 1, img->width - 1);
    printArea->bottom = std::min(origin[1] + h - 1, img->height - 1);
}

void UtilRedEyePosTransform(const QZRedEyeList* src, QZRedEyeList* dst, float scale, int orientation) {
    *dst = *src;
    for (int l = 0; l < 2; ++l) {
        dst->count[l] = std::clamp(src->count[l], 0, kQZMaxRedEyes);
        for (int i = 0; i < dst->count[l]; ++i) {
            const QZRedEyeEntry& s = src->eyes[l][i];
            QZRedEyeEntry& d = dst->eyes[l][i];
            int left = s.left, top = s.top, right = s.right, bottom = s.bottom;
            if (orientation == 2 || orientation == 3) {
                std::swap(left, top);
                std::swap(right, bottom);
            }
            d.left = int(float(left) * scale);
            d.top = int(float(top) * scale);
            d.right = int(float(right) * scale);
            d.bottom = int(float(bottom) * scale);
        }
    }
}

int EIPRedEyeCorrect(QZWorkContext* ctx, QZWorkObject* obj, const KakouImg* in, KakouImg* out,
                     const QZFaceRect* faceArea, const QZFaceRect* printArea, int orientation,
                     const QZRedEyeList* eyes) {
    (void)ctx;
    const std::size_t stride = std::size_t(in->bytesPerPixel) * std::size_t(in->width);
    // One copy starting at red moves all three channels, so the planes must lie in a single block
    // of stride * height bytes beginning there. A shared image needs no copy.
    if (out->red != in->red) std::memcpy(out->red, in->red, stride * std::size_t(in->height));
    const int faceWidth = faceArea->right - faceArea->left + 1;
    if (faceWidth <= 0) return 1;
    // Undoes the eye scaling to get from print pixels back to mask pixels: with a reference width
    // of 300 and a face width of 600, a pixel 10 to the right of the eye's edge maps to int(5.5) =
    // 5.
    const float inverse = float(obj->redEyeReferenceWidth) / float(faceWidth);
    const int w = std::clamp(obj->redEyeStrength, 0, 100);
    const int x0 = std::max(printArea->left, 0), y0 = std::max(printArea->top, 0);
    const int x1 = std::min(printArea->right, in->width - 1),
              y1 = std::min(printArea->bottom, in->height - 1);
    for (int y = y0; y <= y1; ++y) {
        const std::size_t o = std::size_t(y) * stride;
        for (int x = x0; x <= x1; ++x) {
            int g = -1;
            for (int l = 0; l < 2; ++l)
                for (int i = 0; i < std::clamp(eyes->count[l], 0, kQZMaxRedEyes); ++i) {
                    const QZRedEyeEntry& e = eyes->eyes[l][i];
                    if (!e.mask || e.maskWidth <= 0 || e.maskHeight <= 0) continue;
                    if (x < e.left || x > e.right || y < e.top || y > e.bottom) continue;
                    int mx = int(float(x - e.left) * inverse + 0.5f),
                        my = int(float(y - e.top) * inverse + 0.5f);
                    // The mask lies across the print for the quarter turns.
                    if (orientation == 2) {
                        // In a mask 20 wide and 10 high, (3, 4) becomes (4, 3) after the swap and
                        // (4, 6) after the flip.
                        std::swap(mx, my);
                        my = e.maskHeight - 1 - my;
                    } else if (orientation == 3) {
                        std::swap(mx, my);
                        mx = e.maskWidth - 1 - mx;
                    }
                    mx = std::clamp(mx, 0, e.maskWidth - 1);
                    my = std::clamp(my, 0, e.maskHeight - 1);
                    const int sum = UtilGetMaskRegion(e.mask, e.maskWidth, e.maskHeight, mx, my);
                    g = sum >= 2304 ? 255 : sum / 9;  // the last matching eye wins
                }
            if (g < 0) continue;
            std::uint8_t* planes[3] = {out->red + o, out->green + o, out->blue + o};
            // Read before any plane is written, because in and out may be the same image and the
            // blend needs the original values.
            const int src[3] = {in->red[o + x], in->green[o + x], in->blue[o + x]};
            const int a = (src[1] + src[2]) / 2;
            for (int c = 0; c < 3; ++c) {
                // For (200, 60, 40), a is 50; a weight g of 102 takes red to 140, and a strength
                // of 50 percent then goes half way, to 170.
                const int yv = clampByte((a * g + (255 - g) * src[c]) / 255);
                planes[c][x] = std::uint8_t(clampByte((yv * w + (100 - w) * src[c]) / 100));
            }
        }
    }
    return 1;
}
