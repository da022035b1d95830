#pragma once
// Drawing a platform image into a caller's RGBA premultiplied bitmap, the way the phone
// platform's bitmap contexts do it.
//
// Coordinates of a bitmap context: the origin is the bottom-left corner of the bitmap and y
// grows upwards; the bitmap's first row in memory is its top row (y from height-1 to height).
// An image drawn into a rectangle shows its first row along the rectangle's top edge (max y),
// so with an identity transform the pixels land in memory in the order they have in the image.
// The orientation steps below are written for this coordinate system.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace plat {

// Interpolation quality of a draw: nearest sample, bilinear, and area averaging when shrinking
// (bilinear when enlarging).
enum class Interpolation : int { None = 0, Low = 1, High = 2 };

// The image object's scale quality number: 1 low, 2 high, any other value none.
Interpolation interpolationFromQuality(int quality);

// A caller-owned RGBA premultiplied buffer: 4 bytes a pixel, rows of bytesPerRow bytes.
struct BitmapTarget {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

// Context transform that undoes an image orientation in a bitmap of W x H pixels (the size the
// upright picture gets): left rotates by +pi/2 then translates by (0, -W); right rotates by
// -pi/2 then translates by (-H, 0); down translates by (W, H) then rotates by -pi; up (and any
// other value) is the identity.
AffineTransform orientationTransform(ImageOrientation orientation, float W, float H);

// Rectangle the image's stored bitmap is drawn into under orientationTransform: (0, 0, H, W)
// for left and right (the stored bitmap lies across), (0, 0, W, H) otherwise.
Rect orientationDrawRect(ImageOrientation orientation, float W, float H);

// Draws the image's stored pixels (its orientation is not looked at) into rect, in the user
// space that ctm maps onto the target. Every target pixel whose centre falls inside the drawn
// image is composited source-over; no antialiasing of the edges. Returns false (and leaves the
// target untouched) for an empty image, target or rectangle, or a transform that cannot be
// inverted.
bool drawImage(const BitmapTarget& target, const AffineTransform& ctm, const Rect& rect, const Image& image,
               Interpolation interpolation);

// Draws the image upright to fill a target of W x H pixels: orientationTransform and
// orientationDrawRect with the target's size, then drawImage. Given the image's point size as
// the target, this is the image object's drawing constructor; the caller zero-fills the buffer
// first when it wants transparent black where nothing is drawn.
bool drawImageUpright(const BitmapTarget& target, const Image& image, Interpolation interpolation);

// The one shared resize: a new upright image of int(target.width) x int(target.height) pixels
// (sizes truncated), drawn with the orientation undone at the given quality. Null when the
// image is null or the size is empty or too large.
ImagePtr resizeImage(const Image& image, Size target, Interpolation interpolation);
ImagePtr resizeImage(const ImagePtr& image, Size target, Interpolation interpolation);

}  // namespace plat
