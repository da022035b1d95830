#pragma once
// How the 320 x 480-point screen lies in the desktop window: scaled to fit the window's pixels
// and centred in them, with a black letterbox on the two sides that are too long. Drawing maps
// points to pixels through it, and mouse positions come back to points through pointAt(), the
// one mapping the input code uses. Mouse positions are in window units, which are not pixels on
// a desktop that scales its windows (a high-density screen): the density says how many pixels
// one unit is.
#include "platform/graphics/Geometry.h"

namespace plat {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class ScreenFit {
public:
    ScreenFit() = default;
    // A window of windowWidth x windowHeight units drawn on pixelWidth x pixelHeight pixels.
    ScreenFit(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight);

    float scale() const { return scale_; }  // pixels per point
    Point origin() const { return origin_; }  // the screen's top-left corner, in pixels (whole)
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

    // A window position as a point on the screen; false in the letterbox, where the screen
    // takes no touches.
    bool pointAt(float x, float y, Point* p) const;
    // The same, held to the screen's edges: where a finger that is already down goes when the
    // mouse leaves the screen.
    Point clampedPointAt(float x, float y) const;
    // The pixels that a rectangle of points touches (rounded outward, within the target).
    PixelRect pixelsFor(Rect points) const;

private:
    float scale_ = 1, densityX_ = 1, densityY_ = 1;
    Point origin_;
    int pixelWidth_ = 0, pixelHeight_ = 0;
};

// The window's first size in window units on a desktop whose usable area (without panels and
// docks) is usableWidth x usableHeight: about 85 % of the usable height, the screen's 2 : 3
// shape, and no wider than 85 % of the usable width.
Size initialWindowSize(int usableWidth, int usableHeight);

}  // namespace plat
