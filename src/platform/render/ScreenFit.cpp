/*
 * Works out one scale and one whole-pixel offset that place the fixed-size screen in a window of
 * another shape, then uses them in both directions. The constructor derives them; pointAt() and
 * clampedPointAt() turn window units into pixels by the density and then undo offset and scale,
 * while pixelsFor() applies them forwards. initialWindowSize() needs none of this state and works
 * from the desktop's size alone.
 */
#include "platform/render/ScreenFit.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Window.h"

namespace plat {

namespace {
constexpr float kW = Window::kScreenWidth, kH = Window::kScreenHeight;
constexpr float kShareOfScreen = 0.85f;
}  // namespace

ScreenFit::ScreenFit(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight)
    : pixelWidth_(std::max(1, pixelWidth)), pixelHeight_(std::max(1, pixelHeight)) {
    densityX_ = float(pixelWidth_) / float(std::max(1, windowWidth));
    densityY_ = float(pixelHeight_) / float(std::max(1, windowHeight));
    // The tighter axis decides: 960 x 960 pixels for 320 x 480 points gives min(3, 2) = 2 and an
    // origin of (160, 0).
    scale_ = std::min(float(pixelWidth_) / kW, float(pixelHeight_) / kH);
    // On whole pixels, so the screen's edges are sharp.
    origin_ = {std::floor((float(pixelWidth_) - kW * scale_) / 2), std::floor((float(pixelHeight_) - kH * scale_) / 2)};
}

bool ScreenFit::pointAt(float x, float y, Point* p) const {
    Point q{(x * densityX_ - origin_.x) / scale_, (y * densityY_ - origin_.y) / scale_};
    // Negated as a whole so that a NaN coordinate also counts as outside.
    if (!(q.x >= 0 && q.x < kW && q.y >= 0 && q.y < kH)) return false;
    *p = q;
    return true;
}

Point ScreenFit::clampedPointAt(float x, float y) const {
    Point q{(x * densityX_ - origin_.x) / scale_, (y * densityY_ - origin_.y) / scale_};
    // The largest float below each edge, so the result still passes pointAt()'s exclusive upper
    // bounds.
    return {std::clamp(q.x, 0.f, std::nextafter(kW, 0.f)), std::clamp(q.y, 0.f, std::nextafter(kH, 0.f))};
}

PixelRect ScreenFit::pixelsFor(Rect r) const {
    int x0 = int(std::floor(origin_.x + r.minX() * scale_)), y0 = int(std::floor(origin_.y + r.minY() * scale_));
    int x1 = int(std::ceil(origin_.x + r.maxX() * scale_)), y1 = int(std::ceil(origin_.y + r.maxY() * scale_));
    x0 = std::clamp(x0, 0, pixelWidth_), x1 = std::clamp(x1, 0, pixelWidth_);
    y0 = std::clamp(y0, 0, pixelHeight_), y1 = std::clamp(y1, 0, pixelHeight_);
    return {x0, y0, x1 - x0, y1 - y0};
}

Size initialWindowSize(int usableWidth, int usableHeight) {
    float h = std::round(kShareOfScreen * float(usableHeight));
    float w = std::round(h * kW / kH);
    // A usable area of 600 x 1000 gives h = 850 and w = 567, above the 510 allowed, so the size
    // becomes 510 x 765.
    if (w > kShareOfScreen * float(usableWidth)) {
        w = std::round(kShareOfScreen * float(usableWidth));
        h = std::round(w * kH / kW);
    }
    // Never smaller than half the screen's points, however small the desktop says it is.
    return {std::max(w, kW / 2), std::max(h, kH / 2)};
}

}  // namespace plat
