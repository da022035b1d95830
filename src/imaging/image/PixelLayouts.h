#pragma once
// In-place conversions between the RGBA and the row-planar (SpecRGB) layouts, reporting
// whether they ran. The free functions of QZImage.h forward here.
#include <cstddef>

namespace qzimage {

// false (buffer untouched) for a bad size or when the temporary row cannot be allocated.
bool rgbaToSpecRGB(unsigned char* buffer, int width, int height);
bool specRGBToRGBA(unsigned char* buffer, int width, int height);

// Bytes of an RGBA buffer of width x height pixels, or 0 when a side is not positive or the
// size is beyond what a platform image may hold.
std::size_t rgbaBufferSize(int width, int height);

}  // namespace qzimage
