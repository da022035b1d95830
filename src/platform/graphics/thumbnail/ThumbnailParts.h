#pragma once
// The pieces of the thumbnail decoder. Internal to platform_graphics.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace plat::thumbnail {

// A picture as stored (before its EXIF orientation is applied), RGBA premultiplied, rows
// tightly packed, usually reduced to a little more than the thumbnail needs.
struct Reduced {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    int exifOrientation = 1;
};

// The centre square of the stored picture, resampled to side x side and turned (or mirrored)
// upright by the EXIF orientation 1..8.
[[nodiscard]] ImagePtr uprightSquare(const Reduced& picture, int side, std::string* error);

// JPEG: the EXIF thumbnail when it is large enough and shows the whole picture, else the
// smallest scaled decode whose shorter side covers side.
[[nodiscard]] bool reduceJPEG(const std::uint8_t* data, std::size_t size, int side, Reduced* out,
                              std::string* error);

// PNG, read row by row from the open file: only a reduced copy (shorter side at least side, under
// twice that) is ever held, whatever the picture's size.
[[nodiscard]] bool reducePNG(int fd, int side, Reduced* out, std::string* error);

}  // namespace plat::thumbnail
