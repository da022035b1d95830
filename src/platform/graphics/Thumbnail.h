#pragma once
// Thumbnails: the centre square of the upright picture at a given pixel size, decoded at a
// reduced size wherever the format allows (a JPEG's EXIF thumbnail or its scaled decode, a PNG
// read row by row into a reduced copy), so a thumbnail costs a fraction of a whole decode.
#include <string>

#include "platform/graphics/Image.h"

namespace plat {

// Largest thumbnail side accepted (pixels); larger requests are clamped to it.
inline constexpr int kMaxThumbnailSide = 1024;

// Decodes the file's picture as a side x side upright square (orientation up): the picture's
// centre square, never squashed. Null with *error set when the file cannot be read.
[[nodiscard]] ImagePtr decodeThumbnail(const std::string& path, int side, std::string* error = nullptr);

}  // namespace plat
